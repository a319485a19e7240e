#include "crash/foreign/DwarfLines.h"

#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// DWARF constants used by line programs (DWARF 2 to 5).
enum : std::uint8_t {
  kLnsCopy = 1, kLnsAdvancePc, kLnsAdvanceLine, kLnsSetFile, kLnsSetColumn, kLnsNegateStmt, kLnsSetBasicBlock,
  kLnsConstAddPc, kLnsFixedAdvancePc,
};
enum : std::uint8_t { kLneEndSequence = 1, kLneSetAddress = 2, kLneDefineFile = 3 };
enum : std::uint64_t { kLnctPath = 1, kLnctDirectoryIndex = 2 };
enum : std::uint64_t {
  kFormBlock2 = 0x03, kFormBlock4 = 0x04, kFormData2 = 0x05, kFormData4 = 0x06, kFormData8 = 0x07,
  kFormString = 0x08, kFormBlock = 0x09, kFormBlock1 = 0x0a, kFormData1 = 0x0b, kFormSdata = 0x0d,
  kFormStrp = 0x0e, kFormUdata = 0x0f, kFormData16 = 0x1e, kFormLineStrp = 0x1f,
};

// Reads little-endian values; a read past the end sets `failed` and yields zeros.
class TReader {
 public:
  TReader(std::string_view data, std::size_t at, std::size_t end)
      : data_(data), end_(std::min(end, data.size())) {
    at_ = std::min(at, end_);
    failed_ = at > end_;
  }
  bool Failed() const { return failed_; }
  std::size_t At() const { return at_; }
  bool AtEnd() const { return failed_ || at_ >= end_; }
  void Seek(std::size_t at) {
    if (at > end_) failed_ = true;
    at_ = std::min(at, end_);
  }
  std::uint64_t Fixed(int bytes) {
    if (static_cast<std::size_t>(bytes) > end_ - at_) {
      failed_ = true;
      at_ = end_;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(data_[at_ + i])) << (8 * i);
    at_ += static_cast<std::size_t>(bytes);
    return v;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Fixed(1)); }
  std::uint64_t Uleb() {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (at_ >= end_) {
        failed_ = true;
        return v;
      }
      const auto b = static_cast<std::uint8_t>(data_[at_++]);
      if (shift < 64) v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
  }
  std::int64_t Sleb() {
    std::int64_t v = 0;
    int shift = 0;
    std::uint8_t b = 0;
    do {
      if (at_ >= end_) {
        failed_ = true;
        return v;
      }
      b = static_cast<std::uint8_t>(data_[at_++]);
      if (shift < 64) v |= static_cast<std::int64_t>(static_cast<std::uint64_t>(b & 0x7f) << shift);
      shift += 7;
    } while (b & 0x80);
    if (shift < 64 && (b & 0x40)) v |= -(static_cast<std::int64_t>(1) << shift);
    return v;
  }
  std::string_view String() {
    const void *nul = at_ < end_ ? std::memchr(data_.data() + at_, 0, end_ - at_) : nullptr;
    if (!nul) {
      failed_ = true;
      at_ = end_;
      return {};
    }
    const std::size_t length = static_cast<const char *>(nul) - (data_.data() + at_);
    const std::string_view s = data_.substr(at_, length);
    at_ += length + 1;
    return s;
  }
  void Skip(std::uint64_t count) {
    if (count > end_ - at_) failed_ = true;
    at_ = count > end_ - at_ ? end_ : at_ + static_cast<std::size_t>(count);
  }

 private:
  std::string_view data_;
  std::size_t end_, at_ = 0;
  bool failed_ = false;
};

std::string_view StringAt(std::string_view section, std::uint64_t offset) {
  if (offset >= section.size()) return {};
  const std::string_view rest = section.substr(static_cast<std::size_t>(offset));
  return rest.substr(0, rest.find('\0'));
}

// One line program's header: its parameters and, when asked, its directories and files.
struct THeader {
  std::uint16_t Version = 0;
  int OffsetSize = 4;
  std::uint8_t MinInstructionLength = 1, OpcodeBase = 1, LineRange = 1;
  bool DefaultIsStmt = true;
  std::int8_t LineBase = 0;
  std::array<std::uint8_t, 256> StandardLengths{};
  std::size_t ProgramStart = 0, End = 0;
  std::vector<std::string_view> Directories;
  struct File {
    std::string_view Name;
    std::uint64_t Directory = 0;
  };
  std::vector<File> Files;
};

// Reads one attribute value of a DWARF 5 directory or file entry.
bool ReadEntryValue(TReader &r, std::uint64_t form, int offsetSize, std::string_view lineStrings,
                    std::string_view strings, std::string_view *text, std::uint64_t *number) {
  switch (form) {
    case kFormString: *text = r.String(); return true;
    case kFormLineStrp: *text = StringAt(lineStrings, r.Fixed(offsetSize)); return true;
    case kFormStrp:
      if (strings.data() == nullptr) return false;  // not read yet: asked for and read again
      *text = StringAt(strings, r.Fixed(offsetSize));
      return true;
    case kFormUdata: *number = r.Uleb(); return true;
    case kFormSdata: *number = static_cast<std::uint64_t>(r.Sleb()); return true;
    case kFormData1: *number = r.Fixed(1); return true;
    case kFormData2: *number = r.Fixed(2); return true;
    case kFormData4: *number = r.Fixed(4); return true;
    case kFormData8: *number = r.Fixed(8); return true;
    case kFormData16: r.Skip(16); return true;
    case kFormBlock1: r.Skip(r.Fixed(1)); return true;
    case kFormBlock2: r.Skip(r.Fixed(2)); return true;
    case kFormBlock4: r.Skip(r.Fixed(4)); return true;
    case kFormBlock: r.Skip(r.Uleb()); return true;
    default: return false;  // a form a line table does not use (string indexes need other sections)
  }
}

// DWARF 5 directory or file table; false on a form it cannot read.
template <typename Add>
bool ReadEntryTable(TReader &r, const THeader &h, std::string_view lineStrings, std::string_view strings, Add add) {
  const std::uint8_t formatCount = r.U8();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> format(formatCount);
  for (auto &[type, form] : format) {
    type = r.Uleb();
    form = r.Uleb();
  }
  const std::uint64_t count = r.Uleb();
  for (std::uint64_t i = 0; i < count && !r.Failed(); ++i) {
    std::string_view path;
    std::uint64_t directory = 0;
    for (const auto &[type, form] : format) {
      std::string_view text;
      std::uint64_t number = 0;
      if (!ReadEntryValue(r, form, h.OffsetSize, lineStrings, strings, &text, &number)) return false;
      if (type == kLnctPath) path = text;
      if (type == kLnctDirectoryIndex) directory = number;
    }
    add(path, directory);
  }
  return !r.Failed();
}

// Reads the header at `offset`; the tables only when `withFiles`. False when it cannot be read.
bool ReadHeader(std::string_view lines, std::size_t offset, std::string_view lineStrings, std::string_view strings,
                bool withFiles, THeader &h) {
  TReader r(lines, offset, lines.size());
  std::uint64_t length = r.Fixed(4);
  if (length == 0xffffffff) {
    h.OffsetSize = 8;
    length = r.Fixed(8);
  } else if (length >= 0xfffffff0) {
    return false;
  }
  if (r.Failed() || length > lines.size() - r.At()) return false;
  h.End = r.At() + static_cast<std::size_t>(length);
  TReader u(lines, r.At(), h.End);
  h.Version = static_cast<std::uint16_t>(u.Fixed(2));
  if (h.Version < 2 || h.Version > 5) return false;
  if (h.Version >= 5) {
    if (u.U8() != 8) return false;  // address size: 64-bit programs only
    u.U8();                         // segment selector size
  }
  const std::uint64_t headerLength = u.Fixed(h.OffsetSize);
  h.ProgramStart = u.At() + static_cast<std::size_t>(std::min<std::uint64_t>(headerLength, h.End - u.At()));
  h.MinInstructionLength = u.U8();
  if (h.Version >= 4) u.U8();  // maximum operations per instruction (1 outside VLIW)
  h.DefaultIsStmt = u.U8() != 0;
  h.LineBase = static_cast<std::int8_t>(u.U8());
  h.LineRange = u.U8();
  h.OpcodeBase = u.U8();
  if (u.Failed() || h.LineRange == 0 || h.OpcodeBase == 0) return false;
  for (unsigned i = 0; i + 1u < h.OpcodeBase; ++i) h.StandardLengths[i] = u.U8();
  if (u.Failed()) return false;
  if (!withFiles) return true;
  if (h.Version >= 5) {
    return ReadEntryTable(u, h, lineStrings, strings,
                          [&](std::string_view path, std::uint64_t) { h.Directories.push_back(path); }) &&
           ReadEntryTable(u, h, lineStrings, strings,
                          [&](std::string_view path, std::uint64_t dir) { h.Files.push_back({path, dir}); });
  }
  // Before DWARF 5 directory 0 is the compilation's directory and files count from 1.
  h.Directories.emplace_back();
  for (std::string_view d; !(d = u.String()).empty() && !u.Failed();) h.Directories.push_back(d);
  h.Files.emplace_back();
  for (std::string_view f; !(f = u.String()).empty() && !u.Failed();) {
    const std::uint64_t dir = u.Uleb();
    u.Uleb();  // modification time
    u.Uleb();  // length
    h.Files.push_back({f, dir});
  }
  return !u.Failed();
}

std::string_view SectionData(Elf *elf, std::size_t names, const char *wanted) {
  for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr shdr;
    if (!gelf_getshdr(scn, &shdr) || shdr.sh_type == SHT_NOBITS) continue;
    const char *name = elf_strptr(elf, names, shdr.sh_name);
    if (!name) continue;
    const bool gnuCompressed = name[0] == '.' && name[1] == 'z' && std::strcmp(name + 2, wanted + 1) == 0;
    if (!gnuCompressed && std::strcmp(name, wanted) != 0) continue;
    // Inflated in place by libelf, for this section alone.
    if (gnuCompressed ? elf_compress_gnu(scn, 0, 0) < 0
                      : (shdr.sh_flags & SHF_COMPRESSED) && elf_compress(scn, 0, 0) < 0)
      return {};
    Elf_Data *data = elf_getdata(scn, nullptr);
    if (!data || !data->d_buf) return {};
    return {static_cast<const char *>(data->d_buf), data->d_size};
  }
  return {};
}

}  // namespace

TDwarfLines::~TDwarfLines() {
  if (elf_) elf_end(elf_);
  if (fd_ >= 0) ::close(fd_);
}

bool TDwarfLines::Open(const std::string &fileName) {
  if (elf_version(EV_CURRENT) == EV_NONE) return false;
  fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  elf_ = elf_begin(fd_, ELF_C_READ_MMAP, nullptr);
  std::size_t names = 0;
  if (!elf_ || elf_kind(elf_) != ELF_K_ELF || elf_getshdrstrndx(elf_, &names) != 0) return false;
  lines_ = SectionData(elf_, names, ".debug_line");
  if (lines_.empty()) return false;
  lineStrings_ = SectionData(elf_, names, ".debug_line_str");
  ReadPrograms();
  return !sequences_.empty();
}

namespace {

// Runs a line program from `from` (its start or the start of one of its sequences): `row(address,
// line, file)` for every row, `end(address)` at every end of a sequence; either stops the run by
// returning false.
template <typename RowFn, typename EndFn>
void RunLineProgram(std::string_view lines, const THeader &h, std::size_t from, RowFn row, EndFn end) {
  TReader r(lines, from, h.End);
  std::uint64_t address = 0;
  std::int64_t line = 1;
  std::uint32_t file = 1;
  auto emit = [&] { return row(address, static_cast<std::uint32_t>(std::max<std::int64_t>(line, 0)), file); };
  while (!r.AtEnd()) {
    const std::uint8_t op = r.U8();
    if (op >= h.OpcodeBase) {
      const unsigned adjusted = op - h.OpcodeBase;
      address += static_cast<std::uint64_t>(adjusted / h.LineRange) * h.MinInstructionLength;
      line += h.LineBase + static_cast<int>(adjusted % h.LineRange);
      if (!emit()) return;
      continue;
    }
    switch (op) {
      case 0: {  // extended
        const std::uint64_t length = r.Uleb();
        const std::size_t next = r.At() + static_cast<std::size_t>(std::min<std::uint64_t>(length, h.End - r.At()));
        const std::uint8_t sub = length ? r.U8() : 0;
        if (sub == kLneSetAddress) address = r.Fixed(static_cast<int>(std::min<std::uint64_t>(length - 1, 8)));
        r.Seek(next);  // define_file and discriminators change nothing found here
        if (sub == kLneEndSequence) {
          if (!end(address, r.At())) return;
          address = 0;
          line = 1;
          file = 1;
        }
        break;
      }
      case kLnsCopy:
        if (!emit()) return;
        break;
      case kLnsAdvancePc: address += r.Uleb() * h.MinInstructionLength; break;
      case kLnsAdvanceLine: line += r.Sleb(); break;
      case kLnsSetFile: file = static_cast<std::uint32_t>(r.Uleb()); break;
      case kLnsSetColumn: r.Uleb(); break;
      case kLnsNegateStmt:
      case kLnsSetBasicBlock: break;
      case kLnsConstAddPc: address += static_cast<std::uint64_t>((255 - h.OpcodeBase) / h.LineRange) * h.MinInstructionLength; break;
      case kLnsFixedAdvancePc: address += r.Fixed(2); break;
      default:  // an opcode of a later standard: its operands are counted in the header
        for (std::uint8_t i = 0; i < h.StandardLengths[op - 1u]; ++i) r.Uleb();
    }
  }
}

}  // namespace

void TDwarfLines::ReadPrograms() {
  // Only where each sequence is and where its opcodes begin: a lookup runs that one sequence again.
  for (std::size_t offset = 0; offset < lines_.size();) {
    THeader h;
    if (!ReadHeader(lines_, offset, lineStrings_, strings_, false, h)) break;
    std::size_t sequenceAt = h.ProgramStart;
    std::uint64_t first = 0;
    bool any = false;
    RunLineProgram(
        lines_, h, h.ProgramStart,
        [&](std::uint64_t address, std::uint32_t, std::uint32_t) {
          if (!any) first = address;
          any = true;
          return true;
        },
        [&](std::uint64_t address, std::size_t next) {
          if (any && address > first) sequences_.push_back({first, address, sequenceAt, offset});  // else code the linker dropped
          any = false;
          sequenceAt = next;
          return true;
        });
    offset = h.End;
  }
  std::sort(sequences_.begin(), sequences_.end(), [](const Sequence &a, const Sequence &b) {
    return a.Start != b.Start ? a.Start < b.Start : a.Opcodes < b.Opcodes;
  });
}

std::optional<TSourceLine> TDwarfLines::Find(std::uint64_t address) const {
  auto it = std::upper_bound(sequences_.begin(), sequences_.end(), address,
                             [](std::uint64_t a, const Sequence &s) { return a < s.Start; });
  // Sequences may nest (code the linker dropped is left at low addresses): the nearest start that holds it.
  while (it != sequences_.begin()) {
    --it;
    if (address >= it->End) continue;
    const std::vector<Row> &rows = RowsOf(static_cast<std::size_t>(it - sequences_.begin()));
    // The rows of a sequence rise: the last one at or below the address.
    auto row = std::upper_bound(rows.begin(), rows.end(), address, [](std::uint64_t a, const Row &r) { return a < r.Address; });
    if (row == rows.begin()) return std::nullopt;
    --row;
    const std::uint32_t line = row->Line, file = row->File;
    return TSourceLine{FileName(it->Program, file), static_cast<std::int32_t>(line)};
  }
  return std::nullopt;
}

const std::vector<TDwarfLines::Row> &TDwarfLines::RowsOf(std::size_t sequence) const {
  // Decoded at the first lookup into the sequence, and kept: only the sequences that stacks touch.
  auto [it, added] = rows_.try_emplace(sequence);
  if (!added) return it->second;
  const Sequence &s = sequences_[sequence];
  THeader h;
  if (!ReadHeader(lines_, s.Program, lineStrings_, strings_, false, h)) return it->second;
  RunLineProgram(
      lines_, h, s.Opcodes,
      [&](std::uint64_t address, std::uint32_t line, std::uint32_t file) {
        it->second.push_back({address, line, file});
        return true;
      },
      [](std::uint64_t, std::size_t) { return false; });
  return it->second;
}

std::string TDwarfLines::FileName(std::size_t program, std::uint32_t file) const {
  // The frames of one stack keep coming back to the same few files.
  const auto key = std::make_pair(program, file);
  if (auto it = fileNames_.find(key); it != fileNames_.end()) return it->second;
  return fileNames_[key] = ReadFileName(program, file);
}

std::string TDwarfLines::ReadFileName(std::size_t program, std::uint32_t file) const {
  THeader h;
  bool read = ReadHeader(lines_, program, lineStrings_, strings_, true, h);
  if (!read && strings_.data() == nullptr) {
    // Names in .debug_str are rare in line tables: that section is inflated only when one is met.
    std::size_t names = 0;
    if (elf_getshdrstrndx(elf_, &names) == 0) strings_ = SectionData(elf_, names, ".debug_str");
    if (strings_.data() == nullptr) strings_ = std::string_view("", 0);
    h = THeader{};
    read = ReadHeader(lines_, program, lineStrings_, strings_, true, h);
  }
  if (!read || file >= h.Files.size()) return {};
  const THeader::File &f = h.Files[file];
  if (!f.Name.empty() && f.Name[0] == '/') return std::string(f.Name);
  std::string path;
  if (f.Directory < h.Directories.size()) {
    const std::string_view dir = h.Directories[f.Directory];
    // A relative directory is relative to the compilation's (entry 0 in DWARF 5).
    if (!dir.empty() && dir[0] != '/' && f.Directory != 0 && h.Version >= 5 && !h.Directories[0].empty())
      (path = h.Directories[0]) += '/';
    path += dir;
  }
  if (!path.empty() && path.back() != '/') path += '/';
  return path + std::string(f.Name);
}
