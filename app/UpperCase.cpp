/*
 * Maps only ASCII a to z to A to Z; every other character is copied unchanged.
 */
#include "app/UpperCase.h"

QString UpperAZ(const QString &text) {
  QString out = text;
  for (QChar &c : out)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - u'a' + u'A');
  return out;
}
