/*
 * Turns SIGTERM and SIGINT into single bytes on a pipe. The handler writes the signal number to
 * the write end. The event loop watches the read end and calls TakeTerminationSignal for each
 * byte. The pipe is made only once; later calls only reinstall the handlers.
 */
#include "platform/TerminationPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
int pipeEnds[2] = {-1, -1};

void WriteSignal(int signal) {
  // errno is saved and restored because write may change it under the interrupted code.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // The write end is non-blocking, so when the pipe is full the byte is dropped instead of
  // blocking the handler.
  [[maybe_unused]] const ssize_t n = write(pipeEnds[1], &number, 1);
  errno = saved;
}
}  // namespace

int CatchTerminationSignals() {
  if (pipeEnds[0] < 0) {
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
      pipeEnds[0] = pipeEnds[1] = -1;
      return -1;
    }
  }
  struct sigaction action {};
  action.sa_handler = WriteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return pipeEnds[0];
}

int TakeTerminationSignal() {
  if (pipeEnds[0] < 0) return 0;
  unsigned char number = 0;
  // An empty non-blocking pipe makes read return -1, and that gives 0.
  return read(pipeEnds[0], &number, 1) == 1 ? number : 0;
}

void ReleaseTerminationSignals() {
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

}  // namespace platform
