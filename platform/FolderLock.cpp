/*
 * Serializes the writers of a folder's files with a bounded flock on the folder's directory
 * descriptor, and clears the temporaries that ReplaceFileContents leaves when it is killed. The
 * lock lasts as long as the object, and RemoveLeftoverTemporaries belongs inside that span.
 */
#include "platform/FolderLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/FileContents.h"

namespace platform {

namespace {

std::string FolderOfFile(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

FolderLock::FolderLock(const std::string &file, int timeoutMs) {
  // A failed open leaves fd_ at -1 and Held() false.
  fd_ = ::open(FolderOfFile(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return;
    }
    // Errors other than contention or interruption give up at once instead of waiting out the
    // timeout.
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    // Polls every 5 ms; a timeout of 0 still gets one attempt.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

void RemoveLeftoverTemporaries(const std::string &file) {
  const std::string folder = FolderOfFile(file);
  const std::string prefix = TemporaryPrefixFor(file);
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent *entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The prefix and mkostemp's six characters, nothing else.
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
      ::unlinkat(::dirfd(dir), name.c_str(), 0);
  }
  ::closedir(dir);
}

}  // namespace platform
