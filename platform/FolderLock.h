#pragma once
// An advisory lock (flock) on a folder, taken with a bound: the processes that rewrite a file of that
// folder (the fault log) take turns, so that each read-modify-write sees the one before it.
#include <string>

namespace platform {

class FolderLock {
 public:
  // Locks the folder that holds file, waiting at most timeoutMs; Held() tells whether it got it.
  FolderLock(const std::string &file, int timeoutMs);
  ~FolderLock();
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Removes the temporaries that a replacement of file killed half-way left beside it (see
// ReplaceFileContents). Only safe while the folder's lock is held by every writer of file.
void RemoveLeftoverTemporaries(const std::string &file);

}  // namespace platform
