/*
 * Serialises TListRow lists to a byte stream and reads them back, so call-stack, module and
 * process rows can travel to the dialog host. The writer and the reader must walk the fields in
 * exactly the same order and widths. The reader checks each count against the bytes left before it
 * allocates.
 */
#include "crash/report/ListRowsStream.h"

namespace {

void WriteString(TByteWriter &stream, const std::string &text) {
  stream.Write(static_cast<std::uint32_t>(text.size()));
  stream.Write(text.data(), text.size());
}

// A count of items, each at least minimumSize bytes: more than the rest of the stream can hold is
// damage, not a reason to allocate.
std::uint32_t ReadCount(TByteReader &stream, std::size_t minimumSize) {
  const auto count = stream.Read<std::uint32_t>();
  // For example, with 10 bytes left and items of at least 4 bytes, a count above 2 is rejected.
  if (minimumSize > 0 && count > stream.Remaining() / minimumSize) throw EReadError(kStreamReadError);
  return count;
}

// Each string byte takes one stream byte, so a length over Remaining() is rejected before
// ReadBytes runs.
std::string ReadString(TByteReader &stream) { return stream.ReadBytes(ReadCount(stream, 1)); }

// A row with no columns and an empty header: column count, header length, flag byte, four 32-bit
// numbers and the double, 33 bytes in all.
constexpr std::size_t kSmallestRow = 4 + 4 + 1 + 4 + 4 + 4 + 4 + 8;

}  // namespace

void WriteListRows(TByteWriter &stream, const std::vector<TListRow> &rows) {
  stream.Write(static_cast<std::uint32_t>(rows.size()));
  for (const auto &row : rows) {
    // Every field below must stay in step with ReadListRows; adding or reordering one changes the
    // byte layout on both sides.
    stream.Write(static_cast<std::uint32_t>(row.ColumnTexts.size()));
    for (const auto &text : row.ColumnTexts) WriteString(stream, text);
    WriteString(stream, row.HeaderText);
    stream.Write(static_cast<std::uint8_t>(row.IsHeader ? 1 : 0));
    stream.Write(static_cast<std::int32_t>(row.ColourCode));
    stream.Write(static_cast<std::int32_t>(row.IconIndex));
    stream.Write(row.Line);
    stream.Write(row.LineOffset);
    stream.Write(row.ModuleCompileDate);
  }
}

std::vector<TListRow> ReadListRows(TByteReader &stream) {
  std::vector<TListRow> rows(ReadCount(stream, kSmallestRow));
  for (auto &row : rows) {
    // Each column text takes at least its 4-byte length.
    row.ColumnTexts.resize(ReadCount(stream, 4));
    for (auto &text : row.ColumnTexts) text = ReadString(stream);
    row.HeaderText = ReadString(stream);
    row.IsHeader = stream.Read<std::uint8_t>() != 0;
    row.ColourCode = stream.Read<std::int32_t>();
    row.IconIndex = stream.Read<std::int32_t>();
    row.Line = stream.Read<std::int32_t>();
    row.LineOffset = stream.Read<std::int32_t>();
    row.ModuleCompileDate = stream.Read<double>();
  }
  return rows;
}
