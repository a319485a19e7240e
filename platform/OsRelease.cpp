/*
 * Reads one key from an os-release file with its shell-style quoting undone. ReadOsFacts combines
 * that file's PRETTY_NAME with the kernel's uname fields.
 */
#include "platform/OsRelease.h"

#include <sys/utsname.h>

#include <fstream>

namespace platform {

std::string OsReleaseValue(const std::string &file, const std::string &key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Only lines that start with KEY= match, and the first such line is returned.
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string raw = line.substr(key.size() + 1), value;
    // Shell-style: one pair of quotes, backslash escapes inside double quotes.
    const char quote = !raw.empty() && (raw[0] == '"' || raw[0] == '\'') ? raw[0] : 0;
    // PRETTY_NAME="A \"B\" x" gives A "B" x. Reading stops at the closing quote, and an unquoted
    // value is taken as it stands.
    for (std::size_t i = quote ? 1 : 0; i < raw.size(); ++i) {
      if (quote && raw[i] == quote) break;
      if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
      value += raw[i];
    }
    return value;
  }
  return {};
}

OsFacts ReadOsFacts(const std::string &osRelease) {
  OsFacts facts;
  std::string file = osRelease;
  // /etc/os-release is used whenever it can be opened.
  if (file.empty())
    file = std::ifstream("/etc/os-release") ? "/etc/os-release" : "/usr/lib/os-release";
  facts.prettyName = OsReleaseValue(file, "PRETTY_NAME");
  struct utsname u;
  // When uname fails, the kernel fields stay empty.
  if (::uname(&u) == 0) {
    facts.sysName = u.sysname;
    facts.kernelRelease = u.release;
    facts.kernelVersion = u.version;
    facts.machine = u.machine;
  }
  return facts;
}

}  // namespace platform
