#pragma once
// The first display adapter the kernel's DRM subsystem lists (/sys/class/drm/cardN).
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct VideoAdapter {
  std::string name;               // from the PCI id database when installed, else "[vendor:device]"
  std::string driver;             // the kernel driver bound to it ("i915", "amdgpu")
  std::string driverVersion;      // the driver module's version, when it declares one
  std::uint64_t memoryBytes = 0;  // dedicated video memory when the driver reports it, else 0
};

// `sysfs` and `pciIds` are for tests; empty `pciIds` searches the usual places.
std::optional<VideoAdapter> ReadVideoAdapter(const std::string &sysfs = "/sys",
                                             const std::string &pciIds = {});

}  // namespace platform
