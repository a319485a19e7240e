/*
 * Reads the binary debug data laid out in the header: the constructor checks the signature,
 * version byte and optional checksum, then keeps the five table offsets. Every table is a list of
 * 7-bit-group deltas that ReadValue decodes, and each stored value is a running sum of those
 * deltas. UnitAt and SourceFileAt walk their tables on every call. ProcedureAt and LineAt decode
 * the symbol and line tables once into vectors, then search those vectors from the back. Names are
 * references into the words table, which NameAt decodes.
 */
#include "crash/foreign/BinDebugScanner.h"

namespace {

// 64 entries first, then a quarter more each time.
template <class T>
void Grow(std::vector<T> &v) {
  // A full vector first reserves 64 entries, then grows by a quarter: 64, then 80, then 100.
  if (v.size() < v.capacity()) return;
  v.reserve(v.capacity() < 64 ? 64 : v.capacity() + v.capacity() / 4);
}

// Maps 1..10 to '0'..'9', 11..36 to 'A'..'Z' and 37..62 to 'a'..'z'; anything else, which here is
// only 63, becomes '_'.
char SixBitChar(unsigned v) {
  if (v <= 10) return static_cast<char>('0' + v - 1);
  if (v <= 36) return static_cast<char>('A' + v - 11);
  if (v <= 62) return static_cast<char>('a' + v - 37);
  return '_';
}

}  // namespace

TELBinDebugScanner::TELBinDebugScanner(std::string_view data, bool cacheData) : data_(data), cacheData_(cacheData) {
  const std::size_t size = data.size();
  // The data must be longer than the header and a whole number of 32-bit words; otherwise valid_
  // stays false.
  if (size <= kJdbgHeaderSize || size % 4 != 0) return;
  if (data_.U32(0) != kJdbgSignature || data_.U8(4) != 1) return;
  units_ = data_.U32(5);
  sourceNames_ = data_.U32(9);
  symbols_ = data_.U32(13);
  lineNumbers_ = data_.U32(17);
  words_ = data_.U32(21);
  const std::uint32_t checksum = data_.U32(29);
  // The checksum is tested only when this byte is nonzero. The sum starts at minus the stored
  // value, adds every aligned word, and is rotated right by 8 bits before the comparison.
  if (data_.U8(33) != 0) {
    std::uint32_t sum = 0u - checksum;
    for (std::size_t i = 0; i < size; i += 4) sum += data_.U32(i);
    sum = (sum >> 8) | (sum << 24);
    if (sum != checksum) return;
  }
  valid_ = true;
}

std::uint32_t TELBinDebugScanner::ReadValue(std::uint64_t &at) const {
  std::uint32_t value = 0;
  // At most five bytes are read, with shifts 0 through 28. For example, the bytes 0x85 0x01 give 5
  // + (1 << 7) = 133.
  for (int shift = 0; shift < 35; shift += 7) {
    if (!data_.Holds(at, 1)) return kJdbgEndOfTable;  // a table cut short ends there
    const std::uint8_t b = data_.U8(at++);
    value |= static_cast<std::uint32_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return value;
}

std::string TELBinDebugScanner::NameAt(std::uint32_t reference) const {
  if (reference == 0) return {};
  // References are 1-based offsets into the words table; reference 1 names the table's first byte.
  std::uint64_t at = static_cast<std::uint64_t>(words_) + reference - 1;
  std::string name;
  const std::uint8_t marker = data_.U8(at);
  // Marker 1 gives a NUL-ended string of at most 255 characters, in which every byte other than
  // 0xAA is XORed with 0xAA. With no marker, the packed bits begin at this same byte.
  if (marker == 1) {
    for (++at; data_.Holds(at, 1) && name.size() < 255; ++at) {
      const std::uint8_t b = data_.U8(at);
      if (b == 0) break;
      name += static_cast<char>(b == 0xAA ? b : b ^ 0xAA);
    }
    return name;
  }
  if (marker == 2) {
    name = "@";
    ++at;
  }
  // 6-bit values, least significant bits first: four from three bytes.
  std::uint32_t bits = 0;
  int held = 0;
  // For example, the bytes 0x0B 0x00 decode to v = 11, giving 'A'. The next value is 0, which ends
  // the name as "A".
  while (name.size() < 255) {
    if (held < 6) {
      if (!data_.Holds(at, 1)) break;
      bits |= static_cast<std::uint32_t>(data_.U8(at++)) << held;
      held += 8;
    }
    const unsigned v = bits & 0x3F;
    bits >>= 6;
    held -= 6;
    if (v == 0) break;
    name += SixBitChar(v);
  }
  return name;
}

bool TELBinDebugScanner::UnitAt(std::uint32_t offset, std::string &name, std::int64_t &start) const {
  // Every entry is read, and the last one whose running offset is not above the given offset wins.
  // A unit with an empty name still sets start, but the result is false.
  start = -1;
  std::uint32_t reference = 0, nameRef = 0;
  std::uint32_t unitOffset = 0;
  std::uint64_t at = units_;
  bool found = false;
  for (;;) {
    const std::uint32_t offsetDelta = ReadValue(at);
    if (offsetDelta == kJdbgEndOfTable) break;
    const std::uint32_t nameDelta = ReadValue(at);
    if (nameDelta == kJdbgEndOfTable) break;
    unitOffset += offsetDelta;
    reference += nameDelta;
    if (unitOffset <= offset) {
      start = unitOffset;
      nameRef = reference;
      found = true;
    }
  }
  name = found ? NameAt(nameRef) : std::string();
  return !name.empty();
}

void TELBinDebugScanner::CacheLines() {
  // The flag is set before decoding, so a table that ends early is not decoded again on the next
  // lookup.
  if (linesCached_) return;
  linesCached_ = true;
  std::uint64_t at = lineNumbers_;
  std::uint32_t offset = 0, line = 0;
  for (;;) {
    const std::uint32_t offsetDelta = ReadValue(at);
    if (offsetDelta == kJdbgEndOfTable) break;
    const std::uint32_t lineDelta = ReadValue(at);
    if (lineDelta == kJdbgEndOfTable) break;
    offset += offsetDelta;
    line += lineDelta;
    Grow(lines_);
    lines_.push_back({offset, static_cast<std::int32_t>(line)});
  }
  lines_.shrink_to_fit();
}

void TELBinDebugScanner::CacheSymbols() {
  if (symbolsCached_) return;
  symbolsCached_ = true;
  std::uint64_t at = symbols_;
  std::uint32_t offset = 0, first = 0, second = 0;
  for (;;) {
    const std::uint32_t offsetDelta = ReadValue(at);
    if (offsetDelta == kJdbgEndOfTable) break;
    const std::uint32_t firstDelta = ReadValue(at);
    if (firstDelta == kJdbgEndOfTable) break;
    const std::uint32_t secondDelta = ReadValue(at);
    if (secondDelta == kJdbgEndOfTable) break;
    offset += offsetDelta;
    first += firstDelta;
    second += secondDelta;
    Grow(procedures_);
    procedures_.push_back({offset, first, second});
  }
  procedures_.shrink_to_fit();
}

bool TELBinDebugScanner::ProcedureAt(std::uint32_t offset, std::int64_t unitStart, std::string &name,
                                     std::uint32_t &procedureOffset) {
  name.clear();
  procedureOffset = 0;
  CacheSymbols();
  // Running offsets rise because the deltas are unsigned. The first entry from the back that is at
  // or below the offset is therefore the nearest one, and the search stops there.
  for (auto it = procedures_.rbegin(); it != procedures_.rend(); ++it) {
    if (it->Offset > offset) continue;
    // A nearest symbol that lies before the unit's start belongs to an earlier unit. A unitStart
    // of -1 lets any symbol through.
    if (static_cast<std::int64_t>(it->Offset) < unitStart) return false;
    name = NameAt(it->FirstName);
    if (it->SecondName != 0) name += "." + NameAt(it->SecondName);
    procedureOffset = offset - it->Offset;
    return true;
  }
  return false;
}

std::int32_t TELBinDebugScanner::LineAt(std::uint32_t offset, std::int64_t unitStart) {
  CacheLines();
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    if (it->Offset > offset) continue;
    // When no line entry lies at or below the offset, or the nearest one starts before the unit,
    // the result is 0.
    return static_cast<std::int64_t>(it->Offset) < unitStart ? 0 : it->Line;
  }
  return 0;
}

std::string TELBinDebugScanner::SourceFileAt(std::uint32_t offset, std::int64_t unitStart) const {
  std::uint64_t at = sourceNames_;
  std::uint32_t fileOffset = 0, reference = 0, found = 0;
  std::int64_t foundOffset = -1;
  for (;;) {
    const std::uint32_t offsetDelta = ReadValue(at);
    if (offsetDelta == kJdbgEndOfTable) break;
    const std::uint32_t nameDelta = ReadValue(at);
    if (nameDelta == kJdbgEndOfTable) break;
    fileOffset += offsetDelta;
    reference += nameDelta;
    if (fileOffset <= offset) {
      found = reference;
      foundOffset = fileOffset;
    }
  }
  // The source-file table is walked again on every call. Its nearest entry counts only if it lies
  // within the unit.
  if (foundOffset < 0 || foundOffset < unitStart) return {};
  return NameAt(found);
}
