#pragma once
// The list rows as bytes, for the pipe to the dialog host: a count, then per row its column texts,
// header text, flags, colour code, icon, line, line offset and module CompileDate. Strings are a
// 32-bit length and the bytes; all numbers little-endian.
#include <vector>

#include "crash/capture/ByteStream.h"
#include "crash/report/ListRows.h"

void WriteListRows(TByteWriter &stream, const std::vector<TListRow> &rows);
// EReadError when the bytes end early or a count or length is larger than what is left.
std::vector<TListRow> ReadListRows(TByteReader &stream);
