/*
 * Reads and writes a compact debug block that maps code offsets of a module to unit, class,
 * procedure and line. The block counts unit records. Each record holds an encoded name, first
 * line, code offset and size, and a length-prefixed stream of entries; each entry advances the
 * line and the offset, and some announce a procedure whose name follows. TDebugBlock indexes the
 * records by code range once, Search picks the unit holding an address, and SearchUnit walks its
 * stream to the run that covers it. WriteDebugBlock, AppendBlockEntry and AppendBlockName write
 * the same layout, and the password check bytes tell whether a password can decipher the names.
 */
#include "crash/report/DebugBlock.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "crash/capture/ByteStream.h"
#include "crash/capture/EmbeddedData.h"
#include "crash/codecs/EBase64.h"
#include "crash/codecs/EEncrypt.h"
#include "crash/report/ELogManager.h"

namespace {

// Reads little-endian values; past the end it yields zeros and still advances, so that a damaged
// record ends at its own end test instead of looping.
class TBlockReader {
 public:
  TBlockReader(const std::string &data, std::size_t position) : data_(data), position_(position) {}
  std::uint8_t U8() {
    const std::uint8_t v = position_ < data_.size() ? static_cast<std::uint8_t>(data_[position_]) : 0;
    ++position_;
    return v;
  }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
  std::uint32_t U32() {
    const std::uint32_t lo = U16();
    return lo | (static_cast<std::uint32_t>(U16()) << 16);
  }
  std::string Bytes(std::size_t count) {
    std::string s(count, '\0');
    // Only the bytes that exist are copied; the rest of the string stays zero while the position
    // still moves by count.
    if (position_ < data_.size()) std::memcpy(s.data(), data_.data() + position_, std::min(count, data_.size() - position_));
    position_ += count;
    return s;
  }
  void Skip(std::size_t count) { position_ += count; }
  std::size_t Position() const { return position_; }
  // True also once a read has moved the position past the end.
  bool AtEnd() const { return position_ >= data_.size(); }

 private:
  const std::string &data_;
  std::size_t position_;
};

// The password last used and its key, process-wide: one report is built at a time. Made on first
// use: the reporter starts (and registers modules) from static constructors of other units.
struct TLastKey {
  std::string password;
  TCipherKey key{};
  bool set = false;
};

// The key is recomputed only when the password changes, and the reference returned is overwritten
// by the next call with another password.
const TCipherKey &KeyFor(const std::string &password) {
  static TLastKey last;
  if (!last.set || password != last.password) {
    last.key = CipherKey(password);
    last.password = password;
    last.set = true;
  }
  return last.key;
}

std::string ReadBlockName(TBlockReader &r, const TBlockNames &names, bool &unreadable) {
  // Parts joined by ".", one after the other (a damaged block may chain them to its end).
  std::string whole;
  for (bool first = true;; first = false) {
    std::uint8_t length = r.U8();
    bool continued = false;
    // From version 502, a length byte of 128 or more marks a part that another part follows, with
    // its low seven bits as the length: 0x85 is 5 bytes, continued.
    if (names.version >= 502 && length >= 128) {
      continued = true;
      length = static_cast<std::uint8_t>(length - 128);
    }
    std::string name = r.Bytes(length);
    // Before version 500 names are masked byte by byte. Later ones are deciphered only with a
    // valid password; otherwise they are shown as "?" plus Base64 and marked unreadable.
    if (names.version < 500) {
      for (char &c : name) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ kOldBlockNameMask);
    } else if (names.passwordValid) {
      Decipher(KeyFor(names.password), name.data(), name.size());
    } else if (length > 0) {
      name = "?" + EncodeBase64(name);
      unreadable = true;
    }
    if (!first) whole += ".";
    whole += name;
    if (!continued || r.AtEnd()) return whole;
  }
}

// Uses the same framing as ReadBlockName without deciphering, for walks that need only the
// position after the name.
void SkipBlockName(TBlockReader &r, std::uint16_t version) {
  for (;;) {
    std::uint8_t length = r.U8();
    const bool continued = version >= 502 && length >= 128;
    if (continued) length = static_cast<std::uint8_t>(length - 128);
    r.Skip(length);
    if (!continued || r.AtEnd()) return;
  }
}

std::string ReadUnitName(TBlockReader &r, const TBlockNames &names) {
  bool unreadable = false;
  std::string name = ReadBlockName(r, names, unreadable);
  if (unreadable) {
    if (!name.empty()) name.insert(1, "p");
  } else if (name.find('.') == std::string::npos) {
    name += fault_log::kUnitSourceExtension;
  }
  return name;
}

struct TDecodedEntry {
  std::int16_t lineStep = 0;
  std::uint32_t count = 0;
  bool announces = false;
};

// The low bits pick one of four forms, each giving a line step and an address count stored less
// one.
TDecodedEntry DecodeEntry(TBlockReader &r, std::uint16_t version) {
  TDecodedEntry e;
  const std::uint8_t b = r.U8();
  if ((b & 1) == 0) {
    // One byte with bit 0 clear: the step comes from bits 6-7 and the count from bits 1-5. For
    // example, 0x46 gives step 2 and count 4, and announces nothing.
    e.lineStep = static_cast<std::int16_t>((b >> 6) + 1);
    e.count = ((b >> 1) & 0x1F) + 1u;
  } else if ((b & 3) == 1) {
    // One byte ending in binary 01 is an announcement with step 1 to 8 and count 1 to 8.
    e.lineStep = static_cast<std::int16_t>((b >> 5) + 1);
    e.count = ((b >> 2) & 7) + 1u;
    e.announces = true;
  } else if ((b & 8) == 0) {
    // Two bytes ending in binary 11 with bit 3 clear: the step (1 to 32) comes from the top five
    // bits, the count (1 to 128) from bits 4-10, and bit 2 marks an announcement.
    const std::uint16_t w = static_cast<std::uint16_t>(b | (r.U8() << 8));
    e.lineStep = static_cast<std::int16_t>((w >> 11) + 1);
    e.count = ((w >> 4) & 0x7F) + 1u;
    e.announces = (b & 4) != 0;
  } else {
    const std::uint32_t v = b | (static_cast<std::uint32_t>(r.U8()) << 8) | (static_cast<std::uint32_t>(r.U16()) << 16);
    const std::uint32_t d = v >> 4;
    e.announces = (b & 4) != 0;
    // From version 423 this value of d is an escape, followed by two 16-bit fields holding the
    // step and the count, each less one.
    if (version >= 423 && d == 0x0FFEFFFE) {
      // The step wraps through 16 bits, so negative steps exist: a stored 0xFFFE gives -1.
      e.lineStep = static_cast<std::int16_t>(static_cast<std::uint16_t>(r.U16() + 1));
      e.count = r.U16() + 1u;
    } else {
      e.lineStep = static_cast<std::int16_t>(static_cast<std::uint16_t>((d & 0xFFFF) + 1));
      const std::uint32_t high = d >> 16;
      // A high part of 0xFFF stands for count 0, an entry that moves the line but not the address.
      e.count = high == 0xFFF ? 0 : high + 1;
    }
  }
  return e;
}

// A procedure with a frame keeps its first line as its start; one without counts from the line
// before. Frames: push rbp; mov rbp,rsp (and the 32-bit form), or push rbx; an endbr64 may precede.
bool HasFramePrologue(const TCodeReader &code, std::uintptr_t address) {
  std::uint8_t b[8] = {};
  // No reader, or code the reader cannot read, counts as no frame.
  if (!code || !code(address, b, sizeof b)) return false;
  const std::uint8_t *p = b;
  if (p[0] == 0xF3 && p[1] == 0x0F && p[2] == 0x1E && p[3] == 0xFA) p += 4;
  if (p[0] == 0x53) return true;
  if (p[0] == 0x55 && p[1] == 0x8B && p[2] == 0xEC) return true;
  return p[0] == 0x55 && p[1] == 0x48 && p[2] == 0x89 && p[3] == 0xE5;
}

// A name of the entry stream through the cache of deciphered names, keyed by the name's place.
const std::string &CachedBlockName(TBlockReader &r, const TBlockNames &names,
                                   std::unordered_map<std::size_t, std::string> &cache) {
  // Names are keyed by their byte position, so each announcement is deciphered once. On a hit the
  // name is still skipped, to keep the reader in step.
  const std::size_t position = r.Position();
  if (auto it = cache.find(position); it != cache.end()) {
    SkipBlockName(r, names.version);
    return it->second;
  }
  bool unreadable = false;
  // The returned reference stays valid across later insertions, since unordered_map does not move
  // its elements on rehash; SearchUnit keeps string_views into it.
  return cache.emplace(position, ReadBlockName(r, names, unreadable)).first->second;
}

}  // namespace

// Each name field of an entry is cut to its first 64 characters.
std::string CutName(std::string_view name) { return std::string(name.substr(0, 64)); }

// ".Name" reuses the remembered class, "Class.Proc" splits at the first dot and remembers the
// class, and a dotless name has no class. For example, "TForm.Show" then ".Hide" gives TForm and
// Hide.
void SplitBlockProcedure(std::string_view name, std::string_view &className, std::string_view &procedureName,
                         std::string_view &rememberedClass) {
  if (!name.empty() && name[0] == '.') {
    className = rememberedClass;
    procedureName = name.substr(1);
  } else if (const auto dot = name.find('.'); dot != std::string_view::npos) {
    className = name.substr(0, dot);
    procedureName = name.substr(dot + 1);
  } else {
    className = {};
    procedureName = name;
  }
  if (!className.empty()) rememberedClass = className;
}

void TDebugBlock::BuildIndex() {
  indexed_ = true;
  TBlockReader r(data_, 0);
  // Blocks of versions 405 to 499 begin with a 32-bit length of data, which is skipped here.
  if (version_ >= 405 && version_ < 500) r.Skip(r.U32());
  const std::uint32_t count = r.U32();
  std::vector<UnitRange> units;
  // A damaged count stops at the block's end; reading fewer units than counted marks the block
  // damaged.
  for (std::uint32_t i = 0; i < count && !r.AtEnd(); ++i) {
    UnitRange u;
    u.record = r.Position();
    u.order = i;
    SkipBlockName(r, version_);
    r.U32();  // first line
    u.start = r.U32();
    // Ranges are half-open: start plus size is the first offset past the unit.
    u.end = u.start + r.U32();
    const std::uint32_t length = r.U32();
    r.Skip(length);
    if (r.Position() > data_.size()) damaged_ = true;  // a record that runs past the block's end
    units.push_back(u);
  }
  if (units.size() < count) damaged_ = true;
  // The stable sort keeps block order among units that start at the same offset.
  std::stable_sort(units.begin(), units.end(), [](const UnitRange &a, const UnitRange &b) { return a.start < b.start; });
  std::uint64_t reach = 0;
  for (const auto &u : units) {
    // reach is the furthest end so far. For example, [0,100) followed by [50,80) starts at 50 <
    // 100 and so overlaps.
    if (u.start < reach) overlapping_ = true;
    reach = std::max(reach, u.end);
  }
  if (overlapping_)  // the first unit in block order must win: keep block order and test each
    std::sort(units.begin(), units.end(), [](const UnitRange &a, const UnitRange &b) { return a.order < b.order; });
  byStart_ = std::move(units);
}

std::size_t TDebugBlock::UnitCount() {
  // The index is built on first use.
  if (!indexed_) BuildIndex();
  return byStart_.size();
}

bool TDebugBlock::Search(std::uintptr_t codeBase, std::uintptr_t address, const TBlockNames &names,
                         const TCodeReader &code, TZeriruStackEntry &entry) {
  if (!indexed_) BuildIndex();
  if (address < codeBase) return false;
  const std::uint64_t offset = address - codeBase;
  if (overlapping_) {
    // Overlapping ranges are tried in block order. If a covering unit's walk finds nothing, the
    // address is passed on to the next one.
    for (const auto &u : byStart_)
      if (offset >= u.start && offset < u.end && SearchUnit(u.record, codeBase, address, names, code, entry)) return true;
    return false;
  }
  // Without overlaps, only the last unit starting at or before the offset can hold it. Starts of
  // 0, 100 and 300 with offset 150 give the unit at 100, which is tried only if its end exceeds
  // 150.
  auto it = std::upper_bound(byStart_.begin(), byStart_.end(), offset,
                             [](std::uint64_t o, const UnitRange &u) { return o < u.start; });
  if (it == byStart_.begin()) return false;
  --it;
  return offset < it->end && SearchUnit(it->record, codeBase, address, names, code, entry);
}

bool TDebugBlock::SearchUnit(std::size_t record, std::uintptr_t codeBase, std::uintptr_t address,
                             const TBlockNames &names, const TCodeReader &code, TZeriruStackEntry &entry) {
  // Deciphered names are kept per block and password: a unit is walked from its start at every
  // search, and deciphering every procedure name on the way was most of a warm resolution. A search
  // that finds the cache taken (a fault inside another search) keeps its names to itself.
  std::unique_lock lock(cacheLock_, std::try_to_lock);
  TNameCache own;
  TNameCache &cache = lock.owns_lock() ? cache_ : own;
  // A cache filled under another password or validity would give wrong names, so it is emptied
  // before use.
  if (lock.owns_lock() && (cache.password != names.password || cache.passwordValid != names.passwordValid)) {
    cache.names.clear();
    cache.password = names.password;
    cache.passwordValid = names.passwordValid;
  }

  TBlockReader r(data_, record);
  TBlockNames blockNames = names;
  // The caller's password is kept, but names are read by this block's own version.
  blockNames.version = version_;
  const std::string unitName = ReadUnitName(r, blockNames);
  const auto firstLine = static_cast<std::int32_t>(r.U32());
  const std::uint64_t unitOffset = r.U32();
  const std::uint64_t unitSize = r.U32();
  const std::size_t length = r.U32();
  // A damaged length is cut at the block's end: past it there is nothing to read.
  const std::size_t recordEnd = std::min(r.Position() + length, data_.size());
  const std::uint64_t target = address - codeBase;

  std::int32_t line = firstLine;
  std::uint64_t cursor = unitOffset;
  std::string_view procedure, className, remembered;
  // containingLine and containingAddress mark the start of the procedure holding the current entry
  // and feed LineOffset. The announced pair waits one entry before taking that role.
  std::int32_t containingLine = firstLine, announcedLine = 0;
  std::uint64_t containingAddress = unitOffset, announcedAddress = 0;
  bool previousAnnounced = false, anyAnnounced = false;

  auto match = [&](std::uint64_t first, std::uint64_t last, std::int32_t runLine, std::string_view runProcedure,
                   std::string_view runClass) {
    // Both bounds are inclusive.
    if (target < first || target > last) return false;
    entry.Kind = kEntryLine;
    entry.Address = address;
    entry.UnitName = CutName(unitName);
    entry.ClassName = CutName(runClass);
    entry.ProcedureName = CutName(runProcedure);
    if (!entry.ProcedureName.empty() && entry.ProcedureName[0] == '@') entry.ProcedureName[0] = '_';
    entry.Line = runLine;
    entry.LineOffset = 0;
    if (anyAnnounced) {
      std::int32_t start = containingLine;
      if (runProcedure == "Finalization") --start;
      else if (runProcedure != "Initialization" && !HasFramePrologue(code, codeBase + containingAddress)) --start;
      entry.LineOffset = runLine > start ? static_cast<std::uint32_t>(runLine - start) : 0;
    }
    return true;
  };

  while (r.Position() < recordEnd) {
    // An announcement takes effect from the next entry: the procedure begins where the announcing
    // entry ends.
    if (previousAnnounced) {
      containingLine = announcedLine;
      containingAddress = announcedAddress;
    }
    const TDecodedEntry e = DecodeEntry(r, version_);
    const std::uint64_t runStart = cursor;
    const std::int32_t runLine = line;
    std::string_view runProcedure = procedure;
    std::string_view newClass, newProcedure;
    if (e.announces) {
      SplitBlockProcedure(CachedBlockName(r, blockNames, cache.names), newClass, newProcedure, remembered);
      announcedLine = line + e.lineStep;
      announcedAddress = cursor + e.count;
      anyAnnounced = true;
      // Entries before any procedure take the name of the first one announced.
      if (procedure.empty()) runProcedure = newProcedure;
    }
    if (e.count > 0 && match(runStart, runStart + e.count - 1, runLine, runProcedure, className)) return true;
    // The new procedure and class replace the current ones only after this entry's own run has
    // been tested.
    if (e.announces) {
      procedure = newProcedure;
      className = newClass;
    }
    previousAnnounced = e.announces;
    line += e.lineStep;
    cursor += e.count;
    // Runs only move forward, so once the cursor passes the target no later run can hold it.
    if (cursor > target) return false;
  }
  if (previousAnnounced) {
    containingLine = announcedLine;
    containingAddress = announcedAddress;
  }
  // The code after the stream's last run, up to the unit's end, belongs to the last line and
  // procedure. The > 0 test keeps unitOffset + unitSize - 1 from wrapping when both are zero.
  return unitOffset + unitSize > 0 && match(cursor, unitOffset + unitSize - 1, line, procedure, className);
}

// ---- writer ----

void AppendBlockEntry(std::string &out, std::int32_t lineStep, std::uint32_t count, bool announces) {
  // Writes the low bytes of v first.
  auto put = [&out](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The smallest form that fits is chosen, mirroring DecodeEntry: step 2 and count 4 without an
  // announcement become the single byte 0x46.
  if (!announces && lineStep >= 1 && lineStep <= 4 && count >= 1 && count <= 32) {
    put(static_cast<std::uint32_t>((lineStep - 1) << 6 | (count - 1) << 1), 1);
  } else if (announces && lineStep >= 1 && lineStep <= 8 && count >= 1 && count <= 8) {
    put(static_cast<std::uint32_t>((lineStep - 1) << 5 | (count - 1) << 2 | 1), 1);
  } else if (lineStep >= 1 && lineStep <= 32 && count >= 1 && count <= 128) {
    put(static_cast<std::uint32_t>((lineStep - 1) << 11 | (count - 1) << 4 | (announces ? 4 : 0) | 3), 2);
  } else {
    // The step is kept to 16 bits, so -1 is stored as 0xFFFE.
    const std::uint32_t step = static_cast<std::uint32_t>(lineStep - 1) & 0xFFFF;
    const std::uint32_t high = count == 0 ? 0xFFF : count - 1;
    const std::uint32_t d = high << 16 | step;
    const std::uint32_t flags = (announces ? 4 : 0) | 0xB;
    // The four-byte form holds counts up to 4095. A larger count, or a d equal to the escape
    // value, takes the escape with two 16-bit fields.
    if (count <= 4095 && d != 0x0FFEFFFE) {
      put(d << 4 | flags, 4);
    } else {  // the long form: two more 16-bit values
      put(0x0FFEFFFEu << 4 | flags, 4);
      put(step, 2);
      put(count - 1, 2);
    }
  }
}

void AppendBlockName(std::string &out, std::string_view name, std::string_view password) {
  std::string_view part = name, rest;
  bool continued = false;
  // A name over 127 bytes is split at its first dot into a continued part of at most 127 bytes and
  // the rest, which is written the same way. Without a usable dot the name is cut to 127 bytes.
  if (name.size() > 127) {
    const auto dot = name.find('.');
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
      part = name.substr(0, std::min<std::size_t>(dot, 127));
      rest = name.substr(dot + 1);
      continued = true;
    } else {
      part = name.substr(0, 127);
    }
  }
  std::string bytes(part);
  Encipher(KeyFor(std::string(password)), bytes.data(), bytes.size());
  // The length byte carries 128 when another part follows: a 10-byte part with more to come is
  // written as 138.
  out.push_back(static_cast<char>(bytes.size() + (continued ? 128 : 0)));
  out += bytes;
  if (continued) AppendBlockName(out, rest, password);
}

std::string WriteDebugBlock(const std::vector<TBlockUnit> &units, std::string_view password) {
  TByteWriter w;
  // Each unit is laid out as name, first line, code offset and code size, then the entry stream
  // behind its 32-bit length, which lets BuildIndex skip the stream unread.
  w.Write<std::uint32_t>(static_cast<std::uint32_t>(units.size()));
  for (const auto &u : units) {
    std::string name;
    AppendBlockName(name, u.name, password);
    w.Write(name.data(), name.size());
    w.Write<std::int32_t>(u.firstLine);
    w.Write<std::uint32_t>(u.codeOffset);
    w.Write<std::uint32_t>(u.codeSize);
    std::string stream;
    for (const auto &e : u.entries) {
      AppendBlockEntry(stream, e.lineStep, e.count, e.announces);
      if (e.announces) AppendBlockName(stream, e.procedure, password);
    }
    w.Write<std::uint32_t>(static_cast<std::uint32_t>(stream.size()));
    w.Write(stream.data(), stream.size());
  }
  return w.Bytes();
}

std::string DebugPasswordCheck(std::string_view password) {
  std::uint8_t bytes[4];
  const std::uint32_t signature = kReporterSignature;
  std::memcpy(bytes, &signature, 4);
  // Uses CipherKey directly, leaving KeyFor's cached key untouched.
  Encipher(CipherKey(password), bytes, 4);
  return std::string(reinterpret_cast<const char *>(bytes), 4);
}

bool IsDebugPasswordValid(const std::string &checkBytes, std::string_view password) {
  // The password is valid when the first four bytes decipher to a reporter signature; fewer than
  // four bytes are never valid.
  if (checkBytes.size() < 4) return false;
  std::uint8_t bytes[4];
  std::memcpy(bytes, checkBytes.data(), 4);
  Decipher(KeyFor(std::string(password)), bytes, 4);
  std::uint32_t value;
  std::memcpy(&value, bytes, 4);
  return IsReporterSignature(value);
}
