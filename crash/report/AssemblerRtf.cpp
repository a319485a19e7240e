#include "crash/report/AssemblerRtf.h"

#include "crash/report/ReportFormats.h"

namespace {
// A listing line is the address, two blanks, the mnemonic padded to its column, the operands.
constexpr std::size_t kAddressPrefix = 5;  // "\cf5 "
constexpr std::size_t kMnemonicMark = kAddressPrefix + kAddressDigits + 2;  // after the address's first blank
constexpr std::size_t kMnemonicSearch = kMnemonicMark + 8;                  // past "\cf4\b " and the blank
}  // namespace

std::string RenderAssemblerRtf(const std::string &text, const TRtfFrame &frame) {
  auto lines = EscapeRtfLines(text);
  for (auto &line : lines) {
    if (!RtfStartsWith(line, ";")) {
      line = RtfLine("\\cf5 ") + line;
      RtfInsert(line, kMnemonicMark, "\\cf4\\b ");
      if (const auto blank = RtfPos(line, " ", kMnemonicSearch); blank != 0)
        RtfInsert(line, blank, "\\b0\\cf7 ");
      else
        line += RtfLine("\\b0");
    }
    if (const auto comment = RtfPos(line, ";"); comment != 0) RtfInsert(line, comment, "\\cf6 ");
  }
  return RtfDocument(lines, frame);
}
