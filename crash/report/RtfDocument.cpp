#include "crash/report/RtfDocument.h"

#include <algorithm>
#include <cstdio>

namespace {

// One code point from UTF-8 at text[i], advancing i; malformed sequences give U+FFFD for one byte.
char32_t NextCodePoint(const std::string &text, std::size_t &i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4.
  // A continuation byte, or any higher lead, gives 0 and is replaced.
  int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 1) return text[i++];
  if (length == 0 || i + length > text.size()) return ++i, U'\uFFFD';
  // Keeps the lead's payload bits: for C3 A9 the mask is 0x1F, so cp starts at 0x03, and the loop
  // makes (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return ++i, U'\uFFFD';
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms, values above U+10FFFF and surrogates are rejected. A bad sequence advances one
  // byte only, so each of its remaining bytes is then replaced on its own.
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return ++i, U'\uFFFD';
  i += length;
  return cp;
}

void AppendUnit(std::string &out, int unit) {
  // RTF numbers are signed 16-bit.
  out += "\\u" + std::to_string(unit > 32767 ? unit - 65536 : unit) + "?";
}

}  // namespace

std::vector<TRtfLine> EscapeRtfLines(const std::string &text) {
  std::vector<TRtfLine> lines;
  TRtfLine line;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR followed by LF is consumed as one break.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      line += U"\\par";
      lines.push_back(std::move(line));
      line.clear();
      continue;
    }
    const char32_t cp = NextCodePoint(text, i);
    if (cp == U'\\' || cp == U'{' || cp == U'}') line += U'\\';
    line += cp;
  }
  // A trailing break leaves no empty last line, and empty text gives no lines at all.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

TRtfLine RtfLine(const std::string &ascii) { return TRtfLine(ascii.begin(), ascii.end()); }

void RtfInsert(TRtfLine &line, std::size_t position, const std::string &ascii) {
  // Position 0 is treated as 1. For "abc", position 2 inserts before "b" and position 9 appends.
  const std::size_t at = std::min(position == 0 ? 0 : position - 1, line.size());
  line.insert(at, RtfLine(ascii));
}

void RtfDelete(TRtfLine &line, std::size_t position, std::size_t count) {
  if (position == 0 || position > line.size()) return;
  // count is clamped to the characters left, so a delete that runs past the end stops there.
  line.erase(position - 1, std::min(count, line.size() - (position - 1)));
}

std::size_t RtfPos(const TRtfLine &line, const std::string &what, std::size_t from) {
  // A start past the end also gives 0.
  if (from == 0) from = 1;
  if (from > line.size()) return 0;
  const auto at = line.find(RtfLine(what), from - 1);
  return at == TRtfLine::npos ? 0 : at + 1;
}

bool RtfStartsWith(const TRtfLine &line, const std::string &ascii) { return line.starts_with(RtfLine(ascii)); }

TRtfLine RtfTrim(const TRtfLine &line) {
  const auto first = line.find_first_not_of(U' ');
  if (first == TRtfLine::npos) return {};
  return line.substr(first, line.find_last_not_of(U' ') - first + 1);
}

std::string RtfDocument(const std::vector<TRtfLine> &lines, const TRtfFrame &frame) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset" +
                    std::to_string(frame.Charset) + " " + frame.FaceName +
                    ";}}\r\n{\\colortbl ;\\red0\\green100\\blue100;\\red0\\green0\\blue0;\\red40\\green40\\blue40;"
                    "\\red0\\green0\\blue160;\\red160\\green0\\blue0;\\red80\\green80\\blue80;\\red0\\green100\\blue0;}"
                    "\r\n";
  out += "\\f0\\fs" + std::to_string(frame.FontSize * 2) + "\r\n";
  for (const auto &line : lines) {
    for (const char32_t cp : line) {
      // ASCII, including the escapes and "\par" already in the lines, is copied byte for byte.
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x10000) {
        AppendUnit(out, static_cast<int>(cp));
      } else {
        const char32_t v = cp - 0x10000;
        AppendUnit(out, static_cast<int>(0xD800 + (v >> 10)));
        AppendUnit(out, static_cast<int>(0xDC00 + (v & 0x3FF)));
      }
    }
    out += "\r\n";
  }
  return out + "}";
}
