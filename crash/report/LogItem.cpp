/*
 * Builds the text of numbered report sections and aligns it. AddSection and AddItem only append CR
 * LF separated lines to text_, a title with a "-" placeholder rule and "  s.i label: value" items.
 * Render later splits that text into blocks ended by empty lines, drops blocks with no items, pads
 * every label so its ": " falls in one column, and widens the rule to the longest line.
 * FoldMultiLineValue keeps multi-line values from ending a block or adding a second ": " for
 * Render to align.
 */
#include "crash/report/LogItem.h"

#include <algorithm>
#include <vector>

#include "crash/report/ReportFormats.h"

namespace {

const char *const kCrLf = "\r\n";

// Lines of a text; CR LF, a lone LF and a lone CR all end a line.
std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  lines.push_back(line);
  return lines;
}

std::string Join(const std::vector<std::string> &lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += kCrLf;
    out += lines[i];
  }
  return out;
}

bool IsBlank(const std::string &s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' '; });
}

std::string ReplaceAll(std::string s, const std::string &from, const std::string &to) {
  // Searching resumes after the inserted text, so a replacement that contains from is not replaced
  // again.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// 1-based position of the first ": ", 0 when there is none (positions as the rendering counts them).
std::size_t ColonPos(const std::string &line) {
  const auto at = line.find(": ");
  // The width is measured by TextWidth rather than in bytes, so padding matches the rendered text.
  return at == std::string::npos ? 0 : TextWidth(line.substr(0, at)) + 1;
}

bool IsTitleLine(const std::string &line) {
  const auto at = line.find(':');
  return at != std::string::npos && line.size() - at <= 2;
}

}  // namespace

std::string FoldMultiLineValue(const std::string &value) {
  if (value.find_first_of("\r\n") == std::string::npos) return value;
  auto lines = SplitLines(ReplaceAll(value, ": ", ":_"));
  // A final line break ends the last line; it does not start an empty one.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsBlank(lines[i])) lines[i] = ".";
    // The single leading blank keeps continuation lines from starting at column 0, which
    // AddGeneral's parser would take as a heading.
    if (i > 0) lines[i].insert(0, 1, ' ');
  }
  return Join(lines);
}

void TLogItem::AddSection(const std::string &title) {
  ++section_;
  item_ = 0;
  // A blank line between sections is what ends the previous block in Render.
  if (!text_.empty()) text_ += "\r\n\r\n";
  // The "-" line stands for the rule; Render replaces it with dashes as wide as the section.
  text_ += title + ":\r\n-";
}

void TLogItem::AddItem(const std::string &label, const std::string &value, bool enabled) {
  // The number is taken before the enabled check, so a disabled item still uses up its number.
  ++item_;
  if (!enabled) return;
  text_ += "\r\n  " + std::to_string(section_) + "." + std::to_string(item_) + " " + label + ": " +
           FoldMultiLineValue(value);
}

std::string TLogItem::Render() const {
  auto lines = SplitLines(text_);
  // An extra empty line makes sure the last block ends the same way as the others.
  lines.emplace_back();
  std::size_t i = 0;
  while (i < lines.size()) {
    std::size_t title = i;
    while (title < lines.size() && !IsTitleLine(lines[title])) ++title;
    if (title >= lines.size()) break;
    std::size_t end = title;
    std::size_t longest = 0, column = 0;
    while (end < lines.size() && !lines[end].empty()) {
      longest = std::max(longest, TextWidth(lines[end]));
      column = std::max(column, ColonPos(lines[end]));
      ++end;
    }
    // Two lines mean only the title and its rule.
    if (end - title <= 2) {
      // Every item of the section was disabled: drop it with the empty line that ends it.
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(title),
                  lines.begin() + static_cast<std::ptrdiff_t>(std::min(end + 1, lines.size())));
      i = title;
      continue;
    }
    for (std::size_t k = title + 2; k < end; ++k) {
      auto &line = lines[k];
      const auto pos = ColonPos(line);
      // Items are padded before their ": " by the gap to the widest label; continuation lines,
      // which have no ": ", are shifted by the whole column.
      if (pos > 0)
        line.insert(line.find(": "), column - pos, ' ');
      else
        line.insert(0, column, ' ');
      longest = std::max(longest, TextWidth(line));
    }
    lines[title + 1] = std::string(longest, '-');
    i = end + 1;
  }
  // Removes the line added above, so the result has no trailing break.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return Join(lines);
}
