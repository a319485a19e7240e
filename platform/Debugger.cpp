/*
 * Scans /proc/self/status for the TracerPid line; strtol reads past the 10-character key and its
 * whitespace, and the result is 0 when the line is absent or unreadable.
 */
#include "platform/Debugger.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {

pid_t TracerProcessId() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("TracerPid:", 0) == 0) return static_cast<pid_t>(std::strtol(line.c_str() + 10, nullptr, 10));
  return 0;
}

}  // namespace platform
