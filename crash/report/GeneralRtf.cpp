#include "crash/report/GeneralRtf.h"

std::string RenderGeneralRtf(const std::string &text, const TRtfFrame &frame) {
  auto lines = EscapeRtfLines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    TRtfLine &line = lines[n];
    if (n == 0) {
      line = RtfLine("\\cf1\\b ") + line + RtfLine("\\b0");
      continue;
    }
    // A line ending in ":" and "\par" is a section heading; so is a line that is only "\par".
    if (line.size() == RtfPos(line, ":") + 4) {
      line = RtfLine("\\cf3\\b ") + line + RtfLine("\\b0");
    } else if (RtfStartsWith(line, "-")) {
      line = RtfLine("\\cf3 ") + line;
    } else if (const auto colon = RtfPos(line, ": "); colon != 0) {
      // The first blank after the item's two leading blanks ends its number.
      const auto blank = RtfPos(line.substr(std::min<std::size_t>(2, line.size())), " ");
      line = RtfLine("\\cf5 ") + line.substr(0, colon) + RtfLine("\\cf4 ") + line.substr(colon);
      RtfInsert(line, blank + 7, "\\cf2 ");
    }
  }
  return RtfDocument(lines, frame);
}
