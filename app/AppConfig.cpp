/*
 * Reads the suite's fixed-width configuration file into one process-wide record. LoadAppConfig
 * builds the file's path from the program folder, shows a message and throws EHalt when the file
 * is absent, and otherwise calls ReadAppConfigFile. ReadAppConfigFile reads the file in 4096-byte
 * chunks, splits it at '\n', drops a trailing '\r', converts each line with data::FromWin1252 and
 * passes it to ApplyLine. ApplyLine compares the line's key columns with a fixed table of keys and
 * stores the trimmed value, cut to that key's limit, in the matching field. The colour value is
 * stored as a 32-bit integer, and lines with any other key change nothing.
 */
#include "app/AppConfig.h"

#include "data/Win1252.h"
#include "app/Halt.h"
#include "app/Messages.h"
#include "platform/Exception.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {

// The key is characters 1-48 and the value is the 60 characters from column 50, so columns 50-109;
// a shorter line gives a shorter or empty value.
constexpr int kKeyWidth = 48;
constexpr int kValueColumn = 50;  // 1-based; column 49 is not looked at
constexpr int kValueWidth = 60;

// Only U+0020 is stripped, not tabs; an all-space string returns empty because b reaches e.
QString TrimSpaces(const QString &s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  return s.mid(b, e - b);
}

std::int32_t StrToInt32(const QString &s) {
  bool ok = false;
  qint64 v = 0;
  // Accepts an optional sign followed by at least one digit, so "", "+" and "1.5" all fail before
  // toLongLong is tried.
  const bool shape = !s.isEmpty() && [&] {
    qsizetype i = (s[0] == u'+' || s[0] == u'-') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
      if (s[i] < u'0' || s[i] > u'9') return false;
    return true;
  }();
  if (shape) v = s.toLongLong(&ok);
  // toLongLong reports overflow past 64 bits through ok; values that fit 64 bits but not 32 are
  // rejected here, e.g. "2147483648".
  if (!shape || !ok || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max())
    throw EConvertError(("'" + s + "' is not a valid integer value").toStdString());
  return static_cast<std::int32_t>(v);
}

void ApplyLine(const QString &line, TAppConfig &config) {
  struct Key {
    const char *text;
    QString TAppConfig::*field;
    int limit;  // -1: unbounded
  };
  static const Key keys[] = {
      {"IP DO SERVIDOR CENTRAL.........................:", &TAppConfig::CentralServerIp, 60},
      {"IP DA ESTACAO DO USUARIO.......................:", &TAppConfig::StationIp, 40},
      {"IP DO BACKUP DO BD LOCAL (BKPPED)..............:", &TAppConfig::LocalBackupIp, 40},
      {"IP DO BACKUP DO BD CENTRAL.....................:", &TAppConfig::CentralBackupIp, 40},
      {"CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:", &TAppConfig::ManualBackupPath, -1},
  };
  static const QString colorKey = QStringLiteral("COR DE FUNDO DAS TELAS.........................:");

  // A line shorter than a table key yields a shorter key, so it matches nothing and is ignored.
  const QString key = line.left(kKeyWidth);
  // Index 49 is column 50 counted from 1; a line of 49 characters or fewer gives an empty value.
  const QString value = TrimSpaces(line.mid(kValueColumn - 1, kValueWidth));
  for (const Key &k : keys) {
    if (key == QLatin1String(k.text)) {
      // The cut happens after trimming: a 45-character station IP keeps its first 40 characters.
      config.*k.field = k.limit < 0 ? value : value.left(k.limit);
      return;
    }
  }
  // An empty colour value throws EConvertError because the shape check needs a digit; fields
  // assigned by earlier lines keep their values.
  if (key == colorKey) config.ScreenColor = StrToInt32(value);
}

[[noreturn]] void RaiseInOut(const QString &path, const QFile &file) {
  throw EInOutError(("I/O error: " + path + ": " + file.errorString()).toStdString());
}

}  // namespace

TAppConfig &AppConfig() {
  static TAppConfig config;
  return config;
}

void ReadAppConfigFile(const QString &path, TAppConfig &config) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) RaiseInOut(path, file);
  QByteArray pending;
  // Takes the bytes by value so that the '\r' of a CRLF line can be chopped without touching
  // pending.
  auto flush = [&](QByteArray bytes) {
    if (bytes.endsWith('\r')) bytes.chop(1);
    ApplyLine(data::FromWin1252(bytes), config);
  };
  for (;;) {
    char chunk[4096];
    const qint64 n = file.read(chunk, sizeof chunk);
    if (n < 0) RaiseInOut(path, file);
    if (n == 0) break;
    pending.append(chunk, n);
    qsizetype start = 0;
    // Bytes after the last '\n' stay in pending, so a line split across two reads is joined before
    // it is decoded.
    for (qsizetype i = 0; i < pending.size(); ++i) {
      if (pending[i] == '\n') {
        flush(pending.mid(start, i - start));
        start = i + 1;
      }
    }
    pending.remove(0, start);
  }
  // A last line with no '\n' is still applied.
  if (!pending.isEmpty()) flush(pending);
}

QString ExecutableFolder() {
  QString dir = QCoreApplication::applicationDirPath();
  // The trailing '/' lets LoadAppConfig append the file name directly.
  if (!dir.endsWith(u'/')) dir += u'/';
  return dir;
}

void LoadAppConfig(const QString &programFolder) {
  TAppConfig &config = AppConfig();
  // Assigned before the existence check, so ProgramFolder is set even when the file is missing.
  config.ProgramFolder = programFolder;
  const QString path = programFolder + QStringLiteral("VELTRANO.INI");
  const QFileInfo info(path);
  // A directory with that name counts as a missing file.
  if (!info.exists() || info.isDir()) {
    ShowMessage(QStringLiteral(
        "Arquivo VELTRANO.INI não encontrado. Execute o programa Quendrix.exe para criá-lo."));
    throw EHalt{0};
  }
  ReadAppConfigFile(path, config);
}
