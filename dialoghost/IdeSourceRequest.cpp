/*
 * Builds the fixed 376-byte record that asks a development environment to show a call-stack row's
 * source line, and sends it as a datagram to each of four local socket paths. IdeSourceRequest
 * lays texts and numbers into a zeroed array, IdeSourceRequestOfRow takes them from a list row,
 * and SendIdeSourceRequest sends to every path from IdeSourceSockets and counts the sends that
 * succeed.
 */
#include "dialoghost/IdeSourceRequest.h"

#include <cstring>

#include "crash/report/ListRows.h"
#include "platform/LocalDatagram.h"

namespace {
void PutText(TIdeSourceRequest &record, std::size_t field, const std::string &text) {
  // At most 89 bytes are copied, and the record starts zeroed, so the field's last byte stays 0
  // and ends the text; field 2 starts at byte 180.
  std::memcpy(record.data() + field * kIdeTextField, text.data(), std::min(text.size(), kIdeTextField - 1));
}
void PutInt(TIdeSourceRequest &record, std::size_t offset, std::uint32_t value) {
  // Low byte first: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
}  // namespace

TIdeSourceRequest IdeSourceRequest(const std::string &unit, const std::string &className, const std::string &procedure,
                                   std::int32_t line, std::int32_t lineInProcedure, double compileDate) {
  // Value-initialised, so field 0 and the unused bytes of each text stay zero.
  TIdeSourceRequest record{};
  PutText(record, 1, unit);
  PutText(record, 2, className);
  PutText(record, 3, procedure);
  // Numbers start at byte 360: line at 360, line in procedure at 364, the date halves at 368 and
  // 372, ending at 376.
  const std::size_t numbers = 4 * kIdeTextField;
  PutInt(record, numbers, static_cast<std::uint32_t>(line));
  PutInt(record, numbers + 4, static_cast<std::uint32_t>(lineInProcedure));
  std::uint64_t date = 0;
  static_assert(sizeof date == sizeof compileDate);
  // The double's bit pattern is copied unchanged; its low 32 bits are written first.
  std::memcpy(&date, &compileDate, sizeof date);
  PutInt(record, numbers + 8, static_cast<std::uint32_t>(date));
  PutInt(record, numbers + 12, static_cast<std::uint32_t>(date >> 32));
  return record;
}

TIdeSourceRequest IdeSourceRequestOfRow(const TListRow &row) {
  // A missing column reads as empty text, so a short row still gives a full record.
  const auto column = [&](std::size_t i) { return i < row.ColumnTexts.size() ? row.ColumnTexts[i] : std::string(); };
  return IdeSourceRequest(column(2), column(3), column(4), row.Line, row.LineOffset, row.ModuleCompileDate);
}

std::vector<std::string> IdeSourceSockets(const std::string &folder) {
  const std::string base = folder.empty() ? platform::RuntimeFolder() : folder;
  std::vector<std::string> paths;
  for (char digit = '0'; digit <= '3'; ++digit) paths.push_back(base + "/ZeriruVuv" + digit);
  return paths;
}

int SendIdeSourceRequest(const TIdeSourceRequest &request, const std::string &folder) {
  int written = 0;
  for (const auto &path : IdeSourceSockets(folder))
    if (platform::SendLocalDatagram(path, request.data(), request.size())) ++written;
  return written;
}
