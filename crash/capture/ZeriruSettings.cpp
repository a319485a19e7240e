/*
 * Reads and writes single keys of INI settings files, using the reporter's settings folder when
 * the requested file cannot be used. A bare file name is placed in that folder. A path is tried as
 * given; if it cannot be used, its file part is tried in the folder, which is forced first. Both
 * directions cut values to kMaxSettingLength characters.
 */
#include "crash/capture/ZeriruSettings.h"

#include <optional>

#include "platform/Environment.h"
#include "platform/IniFile.h"

std::string ZeriruSettingsFolder() { return platform::UserConfigFolder() + "/ZeriruVuv"; }

namespace {
std::string FilePart(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file to use, or none when neither the given place nor the reporter folder can be used.
std::optional<std::string> UsableSettingsFile(const std::string &fileName, bool forWriting) {
  auto usable = [&](const std::string &f) {
    return forWriting ? platform::FileCanBeWritten(f) : platform::FileCanBeRead(f);
  };
  // Example: "ZeriruVuv.ini" has no slash and becomes <folder>/ZeriruVuv.ini, while
  // "/opt/app/x.ini" is first tried as given.
  std::string file = fileName.find('/') == std::string::npos ? ZeriruSettingsFolder() + "/" + fileName : fileName;
  if (usable(file)) return file;
  const std::string folder = ZeriruSettingsFolder();
  // When ForceFolder fails, no fallback is tried: reading returns the default and writing does
  // nothing.
  if (!platform::ForceFolder(folder)) return std::nullopt;
  file = folder + "/" + FilePart(fileName);
  if (usable(file)) return file;
  return std::nullopt;
}
}  // namespace

std::string ReadSetting(const std::string &fileName, const std::string &section, const std::string &key,
                        const std::string &defaultValue) {
  const auto file = UsableSettingsFile(fileName, false);
  if (!file) return defaultValue;
  auto value = platform::IniRead(*file, section, key);
  if (!value) return defaultValue;
  // A stored value longer than 2048 characters is cut to 2048, the same limit WriteSetting
  // applies.
  if (value->size() > kMaxSettingLength) value->resize(kMaxSettingLength);
  return *value;
}

void WriteSetting(const std::string &fileName, const std::string &section, const std::string &key,
                  const std::string &value) {
  const auto file = UsableSettingsFile(fileName, true);
  if (!file) return;
  platform::IniWrite(*file, section, key, value.substr(0, kMaxSettingLength));
}
