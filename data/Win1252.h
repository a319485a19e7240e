#pragma once
// Windows-1252, the character set of the suite's database strings and files.
#include <QByteArray>
#include <QString>

namespace data {

QByteArray ToWin1252(const QString &text);  // characters outside the set become '?'
QString FromWin1252(const QByteArray &bytes);

}  // namespace data
