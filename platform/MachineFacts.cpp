/*
 * Parses kernel text files into memory totals, uptime and the first processor's identity. Each
 * parser reads from a path argument, so it can parse other files too.
 */
#include "platform/MachineFacts.h"

#include <fstream>
#include <sstream>

namespace platform {

namespace {

// Strips spaces, tabs and line ends from both ends; an all-blank string gives an empty one.
std::string Trim(const std::string &s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

std::optional<MemoryStatus> ReadMemoryStatus(const std::string &meminfo) {
  std::ifstream in(meminfo);
  std::string key;
  std::uint64_t kb = 0;
  std::string unit;
  std::optional<std::uint64_t> total, available;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // Lines that do not begin with a key and a number are skipped. The unit is never read and
    // values are taken as kB, so "MemTotal: 16318412 kB" gives 16710053888 bytes.
    if (!(fields >> key >> kb)) continue;
    if (key == "MemTotal:") total = kb * 1024;
    if (key == "MemAvailable:") available = kb * 1024;
  }
  // Both lines must be present; a file without a MemAvailable line gives nullopt.
  if (!total || !available) return std::nullopt;
  return MemoryStatus{*total, *available};
}

std::optional<double> SystemUpTimeSeconds(const std::string &uptime) {
  std::ifstream in(uptime);
  double seconds = 0;
  // Only the first number is read. A negative number, or a file that cannot be read, gives
  // nullopt.
  if (!(in >> seconds) || seconds < 0) return std::nullopt;
  return seconds;
}

ProcessorFacts ReadProcessorFacts(const std::string &cpuinfo) {
  ProcessorFacts facts;
  std::ifstream in(cpuinfo);
  std::string line;
  while (std::getline(in, line)) {
    if (Trim(line).empty()) break;  // the end of the first processor's block
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Each line is split at its first colon and both sides are trimmed, so "model name\t: X" gives
    // the key "model name" and the value "X".
    const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    if (key == "model name")
      facts.modelName = value;
    else if (key == "vendor_id")
      facts.vendorId = value;
    else if (key == "cpu family")
      facts.family = value;
    else if (key == "model")
      facts.model = value;
    else if (key == "stepping")
      facts.stepping = value;
  }
  return facts;
}

}  // namespace platform
