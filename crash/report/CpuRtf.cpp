/*
 * Turns the plain CPU text into a rich-text document. Each line is escaped, then colour switches
 * and tabs are put in at fixed columns computed from kAddressDigits to match the layout CpuText
 * writes, and RtfDocument wraps the lines.
 */
#include "crash/report/CpuRtf.h"

#include "crash/report/ReportFormats.h"

namespace {
constexpr std::size_t D = kAddressDigits;
// "RAX: value   RDI: value": both values coloured.
constexpr std::size_t kLeftValue = 6, kLeftEnd = D + 11, kRightValue = D + 24, kRightEnd = 2 * D + 29;
// "stack address: word   memory address: 16 bytes  16 characters"
constexpr std::size_t kStackColumn = 2 * D + 2;
constexpr std::size_t kWord = D + 3, kWordEnd = 2 * D + 8, kGap = 2 * D + 13, kBytes = 3 * D + 20,
                      kCharacters = 3 * D + 72;
}  // namespace

std::size_t CpuTabStopDashes() { return kStackColumn + 3; }

std::string RenderCpuRtf(const std::string &text, const TRtfFrame &frame, int dashWidthPixels) {
  auto lines = EscapeRtfLines(text);
  // Tab stops are measured in twips, and at 96 pixels per inch one pixel is 15 twips, so a
  // 150-pixel width gives \tx2250.
  const std::string tabStop = std::to_string(dashWidthPixels * 15);
  const std::size_t heading = kCpuRegisterRows + 4, rules = heading + 1;  // 1-based line numbers
  for (std::size_t n = 1; n <= lines.size(); ++n) {
    TRtfLine &line = lines[n - 1];
    if (n == 1) {
      line = RtfLine("\\cf3\\b ") + line + RtfLine("\\cf2\\b0");
    } else if (n == 2) {
      line = RtfLine("\\cf3 ") + line + RtfLine("\\cf2");
    } else if (n <= kCpuRegisterRows + 2) {
      RtfInsert(line, kLeftValue, "\\cf4 ");
      RtfInsert(line, kLeftEnd, "\\cf2 ");
      RtfInsert(line, kRightValue, "\\cf4 ");
      RtfInsert(line, kRightEnd, "\\cf2 ");
    } else if (n == heading) {
      // The heading is cut where the stack column and its three blanks end, and a tab puts the
      // second title at the tab stop.
      const auto split = std::min(CpuTabStopDashes(), line.size());
      const TRtfLine titles = RtfTrim(line.substr(0, split)) + RtfLine("\\tab ") + RtfTrim(line.substr(split));
      line = RtfLine("\\pard\\tx" + tabStop + "\\cf3\\b ") + titles + RtfLine("\\cf2\\b0");
    } else if (n == rules) {
      RtfDelete(line, kStackColumn + 1, 3);
      RtfInsert(line, kStackColumn + 1, "\\tab ");
      line = RtfLine("\\cf3 ") + line + RtfLine("\\cf2");
    } else if (n > rules) {
      RtfInsert(line, kWord, "\\cf4 ");
      RtfInsert(line, kWordEnd, "\\cf2 ");
      // In dump rows, as on the rules line, the three blanks before the dump column become one
      // tab.
      RtfDelete(line, kGap, 3);
      RtfInsert(line, kGap, "\\tab ");
      RtfInsert(line, kBytes, "\\cf4 ");
      RtfInsert(line, kCharacters, "\\cf5 ");
      line += RtfLine("\\cf2 ");
    }
  }
  return RtfDocument(lines, frame);
}
