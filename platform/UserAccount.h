#pragma once
// The user the process runs as, and the privileges (capabilities) it holds.
#include <string>
#include <vector>

namespace platform {

// Login name of the effective user; empty when the account database has no entry.
std::string LoginName();
// The full name of the effective user: the first field of the GECOS entry; empty when not set.
std::string UserFullName();

struct Capability {
  std::string name;  // "CAP_CHOWN"
  bool enabled;      // in the effective set
};
// The capabilities in the process's permitted set, in number order, from /proc/self/status.
// Numbers that this table does not name are written "CAP_<n>".
std::vector<Capability> ProcessCapabilities(const std::string &status = "/proc/self/status");

}  // namespace platform
