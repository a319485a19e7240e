/*
 * Parses a linker map file's text in one forward pass and keeps the rows of code segment 1 as
 * tables sorted by offset. Parse moves a single cursor, pos_, through the segment table, the
 * detailed segment table, both publics tables and then every "Line numbers for" block, handing
 * each row to a virtual hook. The scanner's hooks keep segment ranges, procedure starts, line rows
 * and source-file starts. Names are stored as positions in text_ and turned into strings by
 * MapString, so the tables depend on text_ staying unchanged.
 */
#include "crash/foreign/MapScanner.h"

#include <algorithm>
#include <cstring>

#include "crash/foreign/ForeignData.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsBreak(char c) { return c == '\r' || c == '\n'; }
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Called only after IsHex; c | 0x20 lowers 'A' to 'F', so 'B' gives 11.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Greatest entry with offset <= x, the first of equal offsets; null when x lies below the first.
template <class T>
const T *Nearest(const std::vector<T> &table, std::uint32_t x) {
  // upper_bound finds the first entry above x, so the one before it is the greatest at or below x.
  // For offsets 0x10, 0x20, 0x20, 0x30 and x = 0x25, it lands on the second 0x20 and then steps
  // back to the first.
  auto it = std::upper_bound(table.begin(), table.end(), x, [](std::uint32_t v, const T &e) { return v < e.Offset; });
  if (it == table.begin()) return nullptr;
  --it;
  while (it != table.begin() && std::prev(it)->Offset == it->Offset) --it;
  return &*it;
}

template <class T>
void Grow256(std::vector<T> &table) {
  // Capacity grows in fixed steps of 256 entries instead of by the vector's own growth rule.
  if (table.size() == table.capacity()) table.reserve(table.capacity() + 256);
}

}  // namespace

TELAbstractMapParser::TELAbstractMapParser(const std::string &fileName) {
  if (auto bytes = LoadCompanionFile(fileName)) {
    text_ = std::move(*bytes);
    loaded_ = true;
  }
}

void TELAbstractMapParser::SkipBlanksAndBreaks() {
  while (pos_ < text_.size() && (IsBlank(text_[pos_]) || IsBreak(text_[pos_]))) ++pos_;
}
void TELAbstractMapParser::SkipBlanks() {
  while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
}
void TELAbstractMapParser::SkipLine() {
  while (pos_ < text_.size() && !IsBreak(text_[pos_])) ++pos_;
}
bool TELAbstractMapParser::AtDigit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }

std::uint32_t TELAbstractMapParser::ReadHex() {
  SkipBlanks();
  std::uint32_t value = 0;
  while (pos_ < text_.size() && IsHex(text_[pos_])) value = value * 16 + static_cast<std::uint32_t>(HexValue(text_[pos_++]));
  // An optional trailing 'H' is consumed, so "0001A2H" reads as 0x1A2.
  if (pos_ < text_.size() && (text_[pos_] == 'H' || text_[pos_] == 'h')) ++pos_;
  return value;
}

std::uint32_t TELAbstractMapParser::ReadDecimal() {
  SkipBlanks();
  std::uint32_t value = 0;
  while (AtDigit()) value = value * 10 + static_cast<std::uint32_t>(text_[pos_++] - '0');
  return value;
}

TMapAddress TELAbstractMapParser::ReadAddress() {
  TMapAddress address;
  const std::uint32_t first = ReadHex();
  // The usual form is "segment:offset", e.g. "0001:00000A40" gives segment 1 and offset 0xA40.
  if (pos_ < text_.size() && text_[pos_] == ':') {
    ++pos_;
    address.Segment = static_cast<std::uint16_t>(first);
    address.Offset = ReadHex();
  } else {
    address.Segment = static_cast<std::uint16_t>(first);  // no ":": the offset is 0
  }
  return address;
}

TMapName TELAbstractMapParser::ReadName() {
  SkipBlanks();
  const TMapName name = pos_;
  while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ') ++pos_;
  return name;
}

bool TELAbstractMapParser::FindInLine(const char *key) {
  const auto end = text_.find_first_of("\r\n", pos_);
  const auto at = text_.find(key, pos_);
  // A key found beyond the end of the current line does not count, so "C=" and "M=" are taken only
  // from the row being read.
  if (at == std::string::npos || (end != std::string::npos && at > end)) return false;
  pos_ = at + std::strlen(key);
  return true;
}

bool TELAbstractMapParser::FindHeader(std::initializer_list<const char *> words) {
  while (pos_ < text_.size()) {
    // find_first_of gives npos on the last line, and min clamps that to the end of the text.
    const auto end = std::min(text_.find_first_of("\r\n", pos_), text_.size());
    const std::string_view line(text_.data() + pos_, end - pos_);
    // The cursor moves past the line before the line is checked, so on a match it already stands
    // at the first row.
    pos_ = end;
    SkipBlanksAndBreaks();
    std::size_t previous = 0;
    bool first = true, all = true;
    for (const char *word : words) {
      const auto at = line.find(word);
      // The words must appear in order, each after the one before. "Address Publics by Value"
      // matches the fourth header but not the third, which needs "Name".
      if (at == std::string_view::npos || (!first && at <= previous)) {
        all = false;
        break;
      }
      previous = at;
      first = false;
    }
    if (all) return true;
  }
  return false;
}

void TELAbstractMapParser::Parse() {
  pos_ = 0;
  // Each table is looked for after the one before it; a table that is missing leaves the position
  // where it was, so that the next one is still found.
  auto table = [&](std::initializer_list<const char *> header, auto row) {
    const std::size_t from = pos_;
    if (!FindHeader(header)) {
      pos_ = from;
      return;
    }
    SkipBlanksAndBreaks();
    // Rows begin with a digit; the first line that does not ends the table.
    while (AtDigit()) {
      row();
      SkipLine();
      SkipBlanksAndBreaks();
    }
  };
  table({"Start", "Length", "Name", "Class"}, [&] {
    const TMapAddress a = ReadAddress();
    const std::uint32_t length = ReadHex();
    const TMapName group = ReadName();
    const TMapName cls = ReadName();
    SegmentClassRow(a, length, group, cls);
  });
  table({"Detailed", "map", "of", "segments"}, [&] {
    const TMapAddress a = ReadAddress();
    const std::uint32_t length = ReadHex();
    TMapName cls = kNoMapName, unit = kNoMapName;
    if (FindInLine("C=")) cls = ReadName();
    if (FindInLine("M=")) unit = ReadName();
    SegmentDetailRow(a, length, cls, unit);
  });
  table({"Address", "Publics", "by", "Name"}, [&] {
    const TMapAddress a = ReadAddress();
    PublicByNameRow(a, ReadName());
  });
  table({"Address", "Publics", "by", "Value"}, [&] {
    const TMapAddress a = ReadAddress();
    PublicByValueRow(a, ReadName());
  });
  static constexpr std::string_view kLineBlock = "Line numbers for";
  while (pos_ < text_.size()) {
    SkipBlanksAndBreaks();
    // Lines outside a line block are skipped one at a time until the next block header.
    if (std::string_view(text_).substr(pos_, kLineBlock.size()) != kLineBlock) {
      SkipLine();
      continue;
    }
    pos_ += kLineBlock.size();
    SkipBlanks();
    lastUnitName_ = pos_;
    while (pos_ < text_.size() && text_[pos_] != '(' && static_cast<unsigned char>(text_[pos_]) > ' ') ++pos_;
    // Only a "(" directly after the unit name marks a source file; a blank before it leaves none.
    lastSourceFile_ = pos_ < text_.size() && text_[pos_] == '(' ? pos_ : kNoMapName;
    LineUnitHeader(lastUnitName_, lastSourceFile_);
    SkipLine();
    SkipBlanksAndBreaks();
    while (AtDigit()) {
      const std::uint32_t number = ReadDecimal();
      const TMapAddress a = ReadAddress();
      // Only the first drop in address order is recorded, with its unit. lastLineAddress_ carries
      // over between blocks, so the comparison spans block boundaries.
      if (anyLine_ && !linesOutOfOrder_ &&
          (a.Segment < lastLineAddress_.Segment || (a.Segment == lastLineAddress_.Segment && a.Offset < lastLineAddress_.Offset))) {
        linesOutOfOrder_ = true;
        outOfOrderUnit_ = MapString(lastUnitName_);
      }
      lastLineAddress_ = a;
      anyLine_ = true;
      LineNumberRow(number, a);
      SkipBlanksAndBreaks();
    }
  }
}

std::string TELAbstractMapParser::MapString(TMapName name) const {
  // An unset or out-of-range position gives an empty string.
  if (name == kNoMapName || name >= text_.size()) return {};
  std::size_t end = name;
  if (text_[name] == '(') {
    ++name;
    end = name;
    while (end < text_.size() && text_[end] != ')' && !IsBreak(text_[end])) ++end;
  } else {
    while (end < text_.size() && !IsBreak(text_[end]) && !IsBlank(text_[end]) && text_[end] != '(') ++end;
  }
  return text_.substr(name, end - name);
}

TELMapScanner::TELMapScanner(const std::string &fileName) : TELAbstractMapParser(fileName) {
  if (Loaded()) Finish();
}

TELMapScanner::TELMapScanner(std::string text, bool loaded) : TELAbstractMapParser(std::move(text), loaded) {
  if (Loaded()) Finish();
}

void TELMapScanner::Finish() {
  Parse();
  // Publics by value come sorted; a hand-edited map may not.
  std::stable_sort(procedures_.begin(), procedures_.end(), [](const Procedure &a, const Procedure &b) { return a.Offset < b.Offset; });
  segments_.shrink_to_fit();
  procedures_.shrink_to_fit();
  lines_.shrink_to_fit();
  sourceFiles_.shrink_to_fit();
}

void TELMapScanner::SegmentDetailRow(const TMapAddress &address, std::uint32_t length, TMapName, TMapName unit) {
  // Only segment 1 rows are kept; highestSegmentEnd_ bounds the line offsets that LineNumberRow
  // accepts later.
  if (address.Segment != 1) return;
  segments_.push_back({address.Offset, address.Offset + length, unit});
  highestSegmentEnd_ = std::max(highestSegmentEnd_, address.Offset + length);
}

void TELMapScanner::PublicByValueRow(const TMapAddress &address, TMapName name) {
  if (address.Segment != 1) return;
  Grow256(procedures_);
  procedures_.push_back({address.Offset, name});
}

void TELMapScanner::LineUnitHeader(TMapName, TMapName sourceFile) { pendingSourceFile_ = sourceFile; }

void TELMapScanner::LineNumberRow(std::uint32_t lineNumber, const TMapAddress &address) {
  // The first row is accepted unchecked. After it, a row must lie in (0, highestSegmentEnd_], stay
  // in the same segment and rise strictly. For example, after 1:0x100, both 1:0x100 and 1:0x0F0
  // are rejected and counted.
  if (anyAccepted_ && !(address.Offset > 0 && address.Offset <= highestSegmentEnd_ &&
                        address.Segment == lastAccepted_.Segment && address.Offset > lastAccepted_.Offset)) {
    ++rejectedLines_;
    return;
  }
  anyAccepted_ = true;
  lastAccepted_ = address;
  Grow256(lines_);
  lines_.push_back({address.Offset, lineNumber});
  // A block's source file is attached only to its first accepted row. If every row of a block is
  // rejected, the next block's header replaces it.
  if (pendingSourceFile_ != kNoMapName) {
    sourceFiles_.push_back({address.Offset, pendingSourceFile_});
    pendingSourceFile_ = kNoMapName;
  }
}

bool TELMapScanner::UnitOf(std::uint32_t offset, std::string &unit, std::uint32_t &unitStart) const {
  // Segments are searched from the last one added, so a later overlapping segment wins. End is
  // inclusive, so an offset equal to Start + length still matches.
  for (auto it = segments_.rbegin(); it != segments_.rend(); ++it)
    if (it->Start <= offset && offset <= it->End) {
      unit = MapString(it->Unit);
      unitStart = it->Start;
      // A matching segment without a unit name still stops the search and yields false.
      return !unit.empty();
    }
  unitStart = 0xFFFFFFFF;
  return false;
}

const TELMapScanner::Procedure *TELMapScanner::ProcedureAt(std::uint32_t offset) const { return Nearest(procedures_, offset); }
const TELMapScanner::Line *TELMapScanner::LineAt(std::uint32_t offset) const { return Nearest(lines_, offset); }
const TELMapScanner::SourceFile *TELMapScanner::SourceFileAt(std::uint32_t offset) const { return Nearest(sourceFiles_, offset); }
