#pragma once
// The suite's fixed-width configuration file VELTRANO.INI, read once at start-up.
#include <QString>

#include <cstdint>

struct TAppConfig {
  QString ProgramFolder;     // folder of the executable, with its trailing separator
  QString CentralServerIp;   // at most 60 characters
  QString StationIp;         // at most 40
  QString LocalBackupIp;     // at most 40
  QString CentralBackupIp;   // at most 40
  QString ManualBackupPath;  // unbounded
  std::int32_t ScreenColor = 0;
};

// The process-wide record, empty until LoadAppConfig.
TAppConfig &AppConfig();

// Parses the file line by line into config: columns 1-48 the key, 50-109 the value trimmed of spaces,
// the last occurrence of a key wins. Throws EInOutError when the file cannot be read and EConvertError
// for a colour that is not a decimal integer; what was read before stays in config.
void ReadAppConfigFile(const QString &path, TAppConfig &config);

// Folder of the running executable with a trailing '/'.
QString ExecutableFolder();

// Reads programFolder + "VELTRANO.INI" into AppConfig(). A missing file shows the suite's message and
// throws EHalt{0}; read and conversion errors propagate as ReadAppConfigFile raises them.
void LoadAppConfig(const QString &programFolder = ExecutableFolder());
