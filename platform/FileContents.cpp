/*
 * Reads whole files and replaces their contents by writing a temporary in the same folder and
 * renaming it over the target, with in-place and write-through fallbacks. ErrorText formats each
 * failure with strerror, and TemporaryPrefixFor names the temporaries so RemoveLeftoverTemporaries
 * can find them.
 */
#include "platform/FileContents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

std::string ErrorText(const std::string &what, const std::string &path, int err) {
  return what + " \"" + path + "\": " + std::strerror(err);
}

bool WriteAll(int fd, const std::string &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Short writes continue from where they stopped; EINTR retries, and any other error stops.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool RewriteInPlace(const std::string &path, const std::string &bytes, std::string &error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = ErrorText("Cannot create file", path, errno);
    return false;
  }
  // No O_TRUNC at open: ftruncate after writing cuts the tail left when the old contents were
  // longer than the new.
  const bool ok = WriteAll(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  // errno is saved before close, which may change it.
  const int err = errno;
  ::close(fd);
  if (!ok) error = ErrorText("Cannot write file", path, err);
  return ok;
}

}  // namespace

std::string ReadWholeFile(const std::string &path, ReadStatus &status, std::string &error) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is not an error: status is Missing and error is left untouched.
    status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    if (status == ReadStatus::Failed) error = ErrorText("Cannot open file", path, errno);
    return bytes;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ErrorText("Cannot read file", path, errno);
      ::close(fd);
      status = ReadStatus::Failed;
      // Bytes read before the failure are discarded.
      return {};
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  status = ReadStatus::Read;
  return bytes;
}

std::string TemporaryPrefixFor(const std::string &path) {
  const auto slash = path.rfind('/');
  // E.g. "/var/log/faults.txt" gives ".zeriru-faults.txt-".
  return ".zeriru-" + (slash == std::string::npos ? path : path.substr(slash + 1)) + "-";
}

bool ReplaceFileContents(const std::string &path, const std::string &bytes, std::string &error) {
  std::string target = path;
  char resolved[PATH_MAX];
  struct stat lst;
  // A symlink is resolved so the rename below replaces its target rather than the link itself.
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) &&
      ::realpath(path.c_str(), resolved))
    target = resolved;

  struct stat old;
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) {
    // A device, a FIFO, a terminal (/dev/stdout): written straight through, never replaced by a file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      error = ErrorText("Cannot open file", path, errno);
      return false;
    }
    const bool ok = WriteAll(fd, bytes);
    const int err = errno;
    ::close(fd);
    if (!ok) error = ErrorText("Cannot write file", path, err);
    return ok;
  }
  // The temporary sits beside the target so the rename stays within one file system.
  std::string temp = FolderOf(target) + "/" + TemporaryPrefixFor(target) + "XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    // No new file allowed in the folder: the file itself may still be writable.
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      return RewriteInPlace(target, bytes, error);
    error = ErrorText("Cannot create file", path, errno);
    return false;
  }
  bool ok = WriteAll(fd, bytes);
  int err = errno;
  // A new log holds user and machine facts: readable by its owner only.
  if (ok && ::fchmod(fd, existed ? (old.st_mode & 07777) : 0600) != 0) ok = false, err = errno;
  // fsync before rename so that after a crash the renamed file holds the written data.
  if (ok && ::fsync(fd) != 0) ok = false, err = errno;
  ::close(fd);
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false, err = errno;
  // On any failure the temporary is removed and the old file stays in place.
  if (!ok) {
    ::unlink(temp.c_str());
    error = ErrorText("Cannot write file", path, err);
  }
  return ok;
}

}  // namespace platform
