#pragma once
// What the three rich-text renderers of the report texts share: the escaping of a text into lines,
// the editing of a line by character position, and the document frame with its font and colours.
#include <cstddef>
#include <string>
#include <vector>

// The dialogs' fixed-pitch font and the character set number the document declares.
struct TRtfFrame {
  int Charset = 0;
  std::string FaceName = "Lucida Console";
  int FontSize = 8;  // points; the document says twice this in half-points
};

// Colour numbers of the colour table.
enum TRtfColour : int {
  kRtfBanner = 1,     // 0, 100, 100
  kRtfText = 2,       // 0, 0, 0: labels, ordinary text
  kRtfHeading = 3,    // 40, 40, 40: headings and rule lines
  kRtfValue = 4,      // 0, 0, 160: values, instructions, dump bytes
  kRtfNumber = 5,     // 160, 0, 0: item numbers, addresses, dump characters
  kRtfComment = 6,    // 80, 80, 80
  kRtfOperand = 7,    // 0, 100, 0
};

// A line of the escaped text, one element per character (code point), so that positions count
// characters as the report's columns do.
using TRtfLine = std::u32string;

// "\" becomes "\\", "{" "\{", "}" "\}", and every line break "\par"; the text is then split into its
// lines (each but an unterminated last one ending with "\par"). A CR LF, a lone LF and a lone CR are
// each one line break. Bytes that are not UTF-8 become U+FFFD.
std::vector<TRtfLine> EscapeRtfLines(const std::string &text);

// 1-based character positions; a position past the end appends, one before the start prepends.
void RtfInsert(TRtfLine &line, std::size_t position, const std::string &ascii);
// Deletes count characters from position; nothing when position is past the end.
void RtfDelete(TRtfLine &line, std::size_t position, std::size_t count);
// 1-based position of the first `what` at or after `from`; 0 when none.
std::size_t RtfPos(const TRtfLine &line, const std::string &what, std::size_t from = 1);
bool RtfStartsWith(const TRtfLine &line, const std::string &ascii);
TRtfLine RtfLine(const std::string &ascii);
// Blanks removed at both ends.
TRtfLine RtfTrim(const TRtfLine &line);

// The document: the header with font and colour tables, "\f0\fs" and the size, each line followed by
// CR LF, "}". Characters beyond ASCII are written as "\uN?" (N the signed 16-bit unit), so the
// document is plain ASCII whatever the declared code page.
std::string RtfDocument(const std::vector<TRtfLine> &lines, const TRtfFrame &frame);
