#pragma once
// Process environment and the per-user folders the reporter keeps its files in.
#include <string>

namespace platform {

// Replaces every %NAME% whose variable is set by its value; unknown references stay as written.
std::string ExpandEnvironmentRefs(const std::string &text);

// ${XDG_CONFIG_HOME:-$HOME/.config} and ${XDG_DATA_HOME:-$HOME/.local/share}, without a trailing slash.
std::string UserConfigFolder();
std::string UserDataFolder();

// The host name cut to 15 characters.
std::string ComputerName();

}  // namespace platform
