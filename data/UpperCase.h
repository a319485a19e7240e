#pragma once
#include <QString>

namespace data {
// Upper case as the suite means it: the letters a to z only; every other character stays.
inline QString UpperAZ(QString text) {
  for (QChar &c : text)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
  return text;
}
}  // namespace data
