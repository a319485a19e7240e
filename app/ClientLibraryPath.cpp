/*
 * Finds the database client library through a one-line text file in the suite folder. SuiteFolder
 * takes the folder from VELTRANO_DIR, with a default, and always ends it with '/'.
 * ReadClientLibraryPathFile reads the first line of CaminhoGDS.txt there and appends the library's
 * file name.
 */
#include "app/ClientLibraryPath.h"

#include "platform/Exception.h"

#include <QFile>
#include <QFileInfo>

namespace {
constexpr int kLineLimit = 100;
const QString kClientLibraryName = QStringLiteral("libfbclient.so.2");
}  // namespace

QString SuiteFolder() {
  QString dir = qEnvironmentVariable("VELTRANO_DIR");
  if (dir.isEmpty()) dir = QStringLiteral("/opt/veltrano");
  if (!dir.endsWith(u'/')) dir += u'/';
  return dir;
}

QString ReadClientLibraryPathFile(const QString &suiteFolder) {
  const QString path = suiteFolder + QStringLiteral("CaminhoGDS.txt");
  // A missing file, or a directory with that name, gives an empty path rather than an error.
  if (!QFileInfo(path).isFile()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(("I/O error: " + path + ": " + file.errorString()).toStdString());
  QByteArray bytes = file.readLine();
  if (file.error() != QFileDevice::NoError)
    throw EInOutError(("I/O error: " + path + ": " + file.errorString()).toStdString());
  while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
  // Line ends are stripped before the 100-character cut, so they never take up room in the limit.
  QString line = QString::fromLocal8Bit(bytes).left(kLineLimit);
  if (line.isEmpty()) return {};
  if (!line.endsWith(u'/') && line.size() < kLineLimit) line += u'/';
  return line + kClientLibraryName;
}
