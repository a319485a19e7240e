/*
 * Builds in memory the byte images of two debug-data formats, so that their readers can be tested
 * on files made here. A test fills the public vectors and fields of JdbgWriter or Td32Writer and
 * calls Write, which lays the tables out and returns the whole image as a string. Multi-byte
 * values are copied in the host's byte order. JdbgWriter stores each table as deltas of
 * variable-length values and keeps names in a trailing dictionary. Td32Writer puts subsection
 * bodies first, then a directory of them, then a closing signature.
 */
#pragma once
// Small writers of the companion formats other toolchains produce, so that the readers are tested on
// files made here: a JCL binary debug image and TD32 debug data.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixtures {

inline void PutU8(std::string &s, std::uint8_t v) { s += static_cast<char>(v); }
inline void PutU16(std::string &s, std::uint16_t v) { s.append(reinterpret_cast<const char *>(&v), 2); }
inline void PutU32(std::string &s, std::uint32_t v) { s.append(reinterpret_cast<const char *>(&v), 4); }
// Overwrites four bytes that must already exist; it is used to patch offsets and sums after the
// data has been appended.
inline void SetU32(std::string &s, std::size_t at, std::uint32_t v) { std::memcpy(s.data() + at, &v, 4); }

// --- JCL binary debug data -------------------------------------------------------------------------

class JdbgWriter {
 public:
  struct Unit {
    std::uint32_t offset;
    std::string name;  // "" writes reference 0
  };
  struct Symbol {
    std::uint32_t offset;
    std::string first, second;  // "" writes reference 0
  };
  struct Line {
    std::uint32_t offset;
    std::int32_t line;
  };
  std::vector<Unit> units, sources;
  std::vector<Symbol> symbols;
  std::vector<Line> lines;
  std::uint8_t version = 1;
  bool withChecksum = true;

  // The header's table offsets depend on each table's encoded length, so all tables are encoded
  // first and the header is built afterwards.
  std::string Write() {
    std::string dict;
    // A reference is the name's dictionary offset plus one, so 0 can mean no name. The first name
    // gets 1, and the next gets 1 plus the encoded length of the first. Names are not shared, so a
    // repeated name is stored again.
    auto ref = [&](const std::string &name) -> std::uint32_t {
      if (name.empty()) return 0;
      const std::uint32_t r = static_cast<std::uint32_t>(dict.size()) + 1;
      dict += EncodeName(name);
      return r;
    };
    std::string unitTable, sourceTable, symbolTable, lineTable;
    Pairs(unitTable, units, ref);
    Pairs(sourceTable, sources, ref);
    // Each symbol stores its offset and both references as differences from the previous symbol.
    // The subtraction is unsigned, so a falling value wraps: a reference going from 9 to 0 is
    // written as 0xFFFFFFF7, which takes five bytes.
    std::uint32_t o = 0, f = 0, n = 0;
    for (const auto &s : symbols) {
      const std::uint32_t fr = ref(s.first), sr = ref(s.second);
      PutValue(symbolTable, s.offset - o);
      PutValue(symbolTable, fr - f);
      PutValue(symbolTable, sr - n);
      o = s.offset, f = fr, n = sr;
    }
    // An offset delta of 0x7FFFFFFF closes the table.
    PutValue(symbolTable, 0x7FFFFFFF);
    std::uint32_t lo = 0, ll = 0;
    for (const auto &l : lines) {
      PutValue(lineTable, l.offset - lo);
      // Line numbers are cast to unsigned, so a smaller or negative line wraps the same way the
      // references do.
      PutValue(lineTable, static_cast<std::uint32_t>(l.line) - ll);
      lo = l.offset, ll = static_cast<std::uint32_t>(l.line);
    }
    PutValue(lineTable, 0x7FFFFFFF);

    std::string data;
    PutU32(data, 0x4742444A);
    PutU8(data, version);
    // The header is 34 bytes: 4 magic, 1 version, seven 32-bit words at bytes 5 to 32, and the
    // checksum flag at byte 33. The last word, at byte 29, receives the checksum.
    const std::uint32_t unitsAt = 34, sourcesAt = unitsAt + static_cast<std::uint32_t>(unitTable.size());
    const std::uint32_t symbolsAt = sourcesAt + static_cast<std::uint32_t>(sourceTable.size());
    const std::uint32_t linesAt = symbolsAt + static_cast<std::uint32_t>(symbolTable.size());
    const std::uint32_t dictAt = linesAt + static_cast<std::uint32_t>(lineTable.size());
    for (std::uint32_t v : {unitsAt, sourcesAt, symbolsAt, linesAt, dictAt, 0u, 0u}) PutU32(data, v);
    PutU8(data, withChecksum ? 1 : 0);
    data += unitTable + sourceTable + symbolTable + lineTable + dict;
    while (data.size() % 4) data += '\0';
    if (withChecksum) {
      // With the field zero the sum of all words is the checksum the reader expects.
      std::uint32_t sum = 0;
      for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t w;
        std::memcpy(&w, data.data() + i, 4);
        sum += w;
      }
      SetU32(data, 29, sum);
    }
    return data;
  }

  // Writes seven bits at a time, lowest first, with the high bit set while more bits follow. For
  // example, 300 becomes 0xAC 0x02, and 0 becomes a single zero byte.
  static void PutValue(std::string &s, std::uint32_t v) {
    do {
      std::uint8_t b = v & 0x7F;
      v >>= 7;
      if (v) b |= 0x80;
      PutU8(s, b);
    } while (v);
  }

  // Names of letters, digits and "_" (optionally after "@") are packed 6 bits a character; others
  // are written as text XORed with 0xAA.
  static std::string EncodeName(const std::string &name) {
    std::string body = name;
    std::string out;
    // Only the packed form keeps the marker byte 2. The text form is built from the whole name,
    // '@' included.
    if (!body.empty() && body[0] == '@') {
      out += '\x02';
      body.erase(0, 1);
    }
    // A name that is empty or starts with a digit goes to the text form.
    bool packable = !body.empty() && !(body[0] >= '0' && body[0] <= '9');
    for (char c : body) packable = packable && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!packable) {
      std::string x = "\x01";
      // A byte equal to 0xAA is kept unchanged, since XOR would turn it into the zero that ends
      // the text.
      for (char c : name) x += static_cast<char>(static_cast<std::uint8_t>(c) == 0xAA ? c : c ^ 0xAA);
      return x + '\0';
    }
    std::uint32_t bits = 0;
    int held = 0;
    // Digits map to 1–10, upper case to 11–36, lower case to 37–62 and '_' to 63. Code 0 is left
    // free to end the name.
    auto six = [](char c) -> std::uint32_t {
      if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 1);
      if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A' + 11);
      if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 37);
      return 63;
    };
    std::string chars = body;
    chars += '\0';
    // The six-bit codes, followed by a zero code, are packed from the low bits up. For "ab", the
    // codes 37, 38 and 0 give the bytes 0xA5 0x09 0x00.
    for (char c : chars) {
      bits |= (c ? six(c) : 0u) << held;
      held += 6;
      while (held >= 8) {
        out += static_cast<char>(bits & 0xFF);
        bits >>= 8;
        held -= 8;
      }
    }
    if (held > 0) out += static_cast<char>(bits & 0xFF);
    return out;
  }

 private:
  template <class Ref>
  static void Pairs(std::string &table, const std::vector<Unit> &items, Ref &ref) {
    std::uint32_t o = 0, r = 0;
    for (const auto &u : items) {
      const std::uint32_t nr = ref(u.name);
      PutValue(table, u.offset - o);
      PutValue(table, nr - r);
      o = u.offset, r = nr;
    }
    PutValue(table, 0x7FFFFFFF);
  }
};

// --- TD32 ----------------------------------------------------------------------------------------------

class Td32Writer {
 public:
  struct Segment {
    std::uint32_t offset, size;
  };
  struct Module {
    std::string name;
    std::vector<Segment> segments;
  };
  struct Proc {
    std::string name;
    std::uint32_t offset, size;
    bool global = true;
  };
  struct LinePair {
    std::uint32_t offset;
    std::uint16_t line;
  };
  struct SourceFile {
    std::string name;  // "" writes name index 0
    std::uint32_t start, end;
    std::vector<LinePair> lines;
  };
  std::vector<Module> modules;
  std::vector<Proc> procs;
  std::vector<SourceFile> files;
  std::uint16_t entrySize = 12;
  const char *signature = "FB09";

  // The four bytes after the signature are a directory offset that is patched once all subsection
  // bodies are written. Each body's position is recorded in entries as it is added.
  std::string Write() {
    std::vector<std::string> names;
    // Indices are 1-based positions in names. Each call appends an entry, so a repeated name gets
    // a second index.
    auto index = [&](const std::string &n) -> std::uint32_t {
      if (n.empty()) return 0;
      names.push_back(n);
      return static_cast<std::uint32_t>(names.size());
    };
    std::string data(signature, 4);
    PutU32(data, 0);  // directory offset, set below
    struct Entry {
      std::uint16_t kind;
      std::uint32_t offset, size;
    };
    std::vector<Entry> entries;
    auto add = [&](std::uint16_t kind, const std::string &body) {
      entries.push_back({kind, static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(body.size())});
      data += body;
    };
    // There is one 0x120 subsection per module: four 16-bit fields, the name index, 16 zero bytes,
    // then 12 bytes per segment.
    for (const auto &m : modules) {
      std::string b;
      PutU16(b, 0);
      PutU16(b, 0);
      PutU16(b, static_cast<std::uint16_t>(m.segments.size()));
      PutU16(b, 0);
      PutU32(b, index(m.name));
      for (int i = 0; i < 4; ++i) PutU32(b, 0);
      for (const auto &s : m.segments) {
        PutU16(b, 1);
        PutU16(b, 0);
        PutU32(b, s.offset);
        PutU32(b, s.size);
      }
      add(0x120, b);
    }
    {
      // Every record starts with a 16-bit length that counts the bytes after it. The data record
      // is 2 + 12 = 14 bytes, and a procedure record is 42 bytes, with size, offset and name at
      // bytes 16, 28 and 40.
      std::string b;
      PutU32(b, 1);
      // A data symbol first: records of other kinds are stepped over.
      PutU16(b, 14);
      PutU16(b, 0x202);
      b.append(12, '\0');
      for (const auto &p : procs) {
        std::string r;
        PutU16(r, 42);
        PutU16(r, p.global ? 0x205 : 0x204);
        r.append(12, '\0');
        PutU32(r, p.size);  // byte 16
        r.append(8, '\0');
        PutU32(r, p.offset);  // byte 28
        r.append(8, '\0');
        PutU32(r, index(p.name));  // byte 40
        b += r;
      }
      add(0x125, b);
    }
    {
      // The table of per-file offsets, relative to this body, is reserved first and filled in as
      // each file is written. Each file points at its own block, which holds all its code offsets
      // followed by all its line numbers.
      std::string b;
      PutU16(b, static_cast<std::uint16_t>(files.size()));
      PutU16(b, 1);
      const std::size_t table = b.size();
      for (std::size_t i = 0; i < files.size(); ++i) PutU32(b, 0);
      for (std::size_t i = 0; i < files.size(); ++i) {
        const auto &f = files[i];
        SetU32(b, table + 4 * i, static_cast<std::uint32_t>(b.size()));
        PutU16(b, 1);
        PutU32(b, index(f.name));
        const std::size_t blockRef = b.size();
        PutU32(b, 0);
        PutU32(b, f.start);
        PutU32(b, f.end);
        SetU32(b, blockRef, static_cast<std::uint32_t>(b.size()));
        PutU16(b, 1);
        PutU16(b, static_cast<std::uint16_t>(f.lines.size()));
        for (const auto &l : f.lines) PutU32(b, l.offset);
        for (const auto &l : f.lines) PutU16(b, l.line);
      }
      add(0x127, b);
    }
    {
      // Each name's length is stored in one byte, so only its low 8 bits survive.
      std::string b;
      PutU32(b, static_cast<std::uint32_t>(names.size()));
      for (const auto &n : names) {
        PutU8(b, static_cast<std::uint8_t>(n.size()));
        b += n;
        b += '\0';
      }
      add(0x130, b);
    }
    // The directory header is 16 bytes: header size, entrySize, entry count and two zero words.
    // Each entry is always 12 bytes, whatever entrySize says.
    SetU32(data, 4, static_cast<std::uint32_t>(data.size()));
    PutU16(data, 16);
    PutU16(data, entrySize);
    PutU32(data, static_cast<std::uint32_t>(entries.size()));
    PutU32(data, 0);
    PutU32(data, 0);
    for (const auto &e : entries) {
      PutU16(data, e.kind);
      PutU16(data, 0);
      PutU32(data, e.offset);
      PutU32(data, e.size);
    }
    // The trailer ends with the file's total length, which counts this last field itself.
    data.append(signature, 4);
    PutU32(data, static_cast<std::uint32_t>(data.size() + 4));
    return data;
  }
};

}  // namespace fixtures
