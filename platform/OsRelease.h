#pragma once
// The operating system: its distribution name (os-release) and the running kernel (uname).
#include <string>

namespace platform {

struct OsFacts {
  std::string prettyName;     // PRETTY_NAME of os-release, e.g. "Debian GNU/Linux 12 (bookworm)"
  std::string sysName;        // uname -s, e.g. "Linux"
  std::string kernelRelease;  // uname -r
  std::string kernelVersion;  // uname -v: the kernel's build text
  std::string machine;        // uname -m
};
// os-release is read from /etc/os-release, else /usr/lib/os-release.
OsFacts ReadOsFacts(const std::string &osRelease = {});

// The value of KEY in an os-release file, its quotes and escapes undone; empty when missing.
std::string OsReleaseValue(const std::string &file, const std::string &key);

}  // namespace platform
