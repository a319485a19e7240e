#pragma once
#include <QString>

namespace data {
// Upper case as the suite means it: a to z become A to Z, every other character (accented letters
// included) stays as it is. Stored credentials depend on exactly this.
inline QString UpperAZ(QString text) {
  for (QChar &c : text)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
  return text;
}
}  // namespace data
