#pragma once
// The reporter's settings file (ZeriruVuv.ini): dialog geometry and the user's last e-mail address.
#include <string>

inline constexpr std::size_t kMaxSettingLength = 2048;

// The reporter folder for settings: ${XDG_CONFIG_HOME:-$HOME/.config}/ZeriruVuv.
std::string ZeriruSettingsFolder();

std::string ReadSetting(const std::string &fileName, const std::string &section, const std::string &key,
                        const std::string &defaultValue);
void WriteSetting(const std::string &fileName, const std::string &section, const std::string &key,
                  const std::string &value);
