#pragma once
#include <QString>

// The account may use this program when the eighth character of its access string, minus 9 (modulo
// 256), is the first character of the login name, both as Windows-1252 codes.
bool AccessRuleAllows(const QString &accessString, const QString &loginName);
