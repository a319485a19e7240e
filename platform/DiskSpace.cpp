/*
 * Reads a file system's total and caller-available bytes through statvfs, each block count times
 * the fragment size; an empty path or failure gives none.
 */
#include "platform/DiskSpace.h"

#include <sys/statvfs.h>

namespace platform {

std::optional<DiskSpace> ReadDiskSpace(const std::string &path) {
  struct statvfs st;
  if (path.empty() || ::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return DiskSpace{static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize,
                   static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize};
}

}  // namespace platform
