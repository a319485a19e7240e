/*
 * Expands %NAME% references against the environment or a caller's lookup, and reads the per-user
 * XDG folders and the host name. The getenv overload only wraps the general one with a lookup that
 * answers none for unset variables.
 */
#include "platform/Environment.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

std::string ExpandEnvironmentRefs(const std::string &text) {
  return ExpandEnvironmentRefs(text, [](const std::string &name) -> std::optional<std::string> {
    const char *value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
}

std::string ExpandEnvironmentRefs(const std::string &text,
                                  const std::function<std::optional<std::string>(const std::string &)> &lookup) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto open = text.find('%', i);
    if (open == std::string::npos) break;
    const auto close = text.find('%', open + 1);
    // An unmatched percent ends the scan; the append after the loop copies everything from i
    // unchanged.
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    const std::string name = text.substr(open + 1, close - open - 1);
    const std::optional<std::string> value = name.empty() ? std::nullopt : lookup(name);
    if (value) {
      out += *value;
      i = close + 1;
    } else {
      // Not a reference: keep the percent sign and look for a reference starting at the next one.
      out += '%';
      // E.g. "5%a%HOME%" with a unset keeps "5%a" and then replaces %HOME%, since the second
      // percent is retried as an opening one.
      i = open + 1;
    }
  }
  out.append(text, i, std::string::npos);
  return out;
}

static std::string XdgFolder(const char *variable, const char *fallback) {
  // A relative XDG value is ignored; with HOME unset or empty only the fallback remains, e.g.
  // "/.config".
  if (const char *v = std::getenv(variable); v && *v == '/') return v;
  const char *home = std::getenv("HOME");
  std::string base = home && *home ? home : "";
  return base + fallback;
}

std::string UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }
std::string UserDataFolder() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

std::string ComputerName() {
  char buffer[256] = {};
  // The buffer's last byte is never handed to gethostname and stays zero, so the name is
  // terminated even when gethostname truncates it.
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  std::string name = buffer;
  if (name.size() > 15) name.resize(15);
  return name;
}

}  // namespace platform
