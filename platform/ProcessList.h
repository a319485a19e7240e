#pragma once
// The running processes as /proc shows them.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessFacts {
  std::uint32_t pid = 0;
  std::string exePath;  // the executable's full path; empty when it cannot be read
  std::string name;     // the kernel's short name of the process (comm)
  int nice = 0;
  bool realTime = false;  // scheduled FIFO or round-robin
  std::uint64_t residentBytes = 0;
  std::uint32_t threads = 0;
};

// Every process that could be read, sorted by id. A process that ends while it is read is left out.
std::vector<ProcessFacts> ReadProcesses(const std::string &proc = "/proc");
// One process; false when it cannot be read.
bool ReadProcess(std::uint32_t pid, ProcessFacts &facts, const std::string &proc = "/proc");

}  // namespace platform
