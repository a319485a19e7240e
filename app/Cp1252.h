#pragma once
// Windows-1252, the single-byte code page of the suite's files and credentials.
#include <QByteArray>
#include <QString>

// Characters outside the code page become '?', as the suite's own conversion does.
QByteArray ToWindows1252(const QString &text);
// Every byte has a character: the five unassigned ones map to the C1 control of the same value.
QString FromWindows1252(const QByteArray &bytes);
