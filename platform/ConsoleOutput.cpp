/*
 * Writes the reporter's texts straight to descriptors 1 and 2, flushing stdio first only when its
 * lock is free at once.
 */
#include "platform/ConsoleOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

namespace {

void FlushIfFree(FILE *stream) {
  // ftrylockfile returns nonzero when another thread holds the lock; that stream's buffer is then
  // left untouched.
  if (ftrylockfile(stream) != 0) return;
  fflush_unlocked(stream);
  funlockfile(stream);
}

}  // namespace

void FlushStandardStreamsIfFree() {
  FlushIfFree(stdout);
  FlushIfFree(stderr);
}

bool WriteToConsole(int fd, const std::string &text) {
  FlushIfFree(fd == 1 ? stdout : stderr);
  const char *bytes = text.data();
  std::size_t count = text.size();
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
