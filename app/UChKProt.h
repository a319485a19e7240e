#pragma once
// The suite's keyless encoding of user names and passwords as USUARIOS stores them.
#include <QString>

// The Windows-1252 bytes of the text, as one bit string rotated left by three, written from the last
// byte to the first as two letters A..P per byte (high nibble, then low). "ABC" gives "BKBCAK".
QString EncodeCredential(const QString &text);
