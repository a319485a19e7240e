#pragma once
// Facts of the machine as the kernel reports them: physical memory, time since start, processor.
// Each is empty (std::nullopt or "") when its source cannot be read.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct MemoryStatus {
  std::uint64_t totalBytes = 0;
  std::uint64_t availableBytes = 0;  // what can be allocated without swapping ("MemAvailable")
};
// From /proc/meminfo (the "MemTotal" and "MemAvailable" lines).
std::optional<MemoryStatus> ReadMemoryStatus(const std::string &meminfo = "/proc/meminfo");

// Seconds since the system started, counting suspended time (/proc/uptime, first number).
std::optional<double> SystemUpTimeSeconds(const std::string &uptime = "/proc/uptime");

// The first processor's lines of /proc/cpuinfo.
struct ProcessorFacts {
  std::string modelName;  // "model name"
  std::string vendorId;   // "vendor_id"
  std::string family, model, stepping;
};
ProcessorFacts ReadProcessorFacts(const std::string &cpuinfo = "/proc/cpuinfo");

}  // namespace platform
