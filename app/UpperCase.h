#pragma once
// Upper case as the suite means it: a to z become A to Z, every other character (accented letters
// included) stays as it is. Stored credentials depend on exactly this.
#include <QString>

QString UpperAZ(const QString &text);
