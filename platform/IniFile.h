#pragma once
// Private profile files: "[section]" headers and "key=value" lines, section and key names compared
// without regard to case, as the settings file of the reporter is written.
#include <optional>
#include <string>

namespace platform {

std::optional<std::string> IniRead(const std::string &fileName, const std::string &section,
                                   const std::string &key);
// Rewrites the file with the key set; false when the file cannot be written.
bool IniWrite(const std::string &fileName, const std::string &section, const std::string &key,
              const std::string &value);

// File tests used before touching a settings file.
bool FileCanBeRead(const std::string &fileName);
// Opens for read and write, creating it when missing and removing it again when it was created.
bool FileCanBeWritten(const std::string &fileName);
bool FileExists(const std::string &fileName);
// Creates the folder and its parents; true when it exists afterwards.
bool ForceFolder(const std::string &folder);

}  // namespace platform
