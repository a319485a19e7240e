#pragma once
// Process environment and the per-user folders the reporter keeps its files in.
#include <functional>
#include <optional>
#include <string>

namespace platform {

// Replaces every %NAME% whose variable is set by its value; unknown references stay as written.
std::string ExpandEnvironmentRefs(const std::string &text);
// The same with the values lookup gives (none: not set).
std::string ExpandEnvironmentRefs(const std::string &text,
                                  const std::function<std::optional<std::string>(const std::string &)> &lookup);

// ${XDG_CONFIG_HOME:-$HOME/.config} and ${XDG_DATA_HOME:-$HOME/.local/share}, without a trailing slash.
std::string UserConfigFolder();
std::string UserDataFolder();

// The host name cut to 15 characters.
std::string ComputerName();

}  // namespace platform
