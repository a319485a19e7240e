#pragma once
// Size and free space of the file system that holds a path.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct DiskSpace {
  std::uint64_t totalBytes = 0;
  std::uint64_t availableBytes = 0;  // free to this (unprivileged) caller
};
std::optional<DiskSpace> ReadDiskSpace(const std::string &path);

}  // namespace platform
