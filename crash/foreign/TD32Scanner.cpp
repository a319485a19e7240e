/*
 * Reads TD32 debug data from a byte block and answers address lookups over it. IsTD32DebugData
 * checks the framing, then the TELTD32InfoParser constructor walks the chain of subsection
 * directories and hands each entry to one of four readers by kind. Those readers fill the names,
 * the modules with their segments, the symbols and the source modules with their line tables.
 * TELTD32InfoScanner adds linear searches over those lists, each keyed by an offset.
 * TELPeBorTD32Image finds the block at the end of a module file or in its companion ".tds" file,
 * keeps the bytes and builds the scanner over them.
 */
#include "crash/foreign/TD32Scanner.h"

#include <strings.h>

#include <fstream>

#include "crash/capture/ZeriruModulesList.h"

namespace {

// Subsection kinds handled by Analyse; entries of any other kind are passed over.
enum : std::uint16_t { kSstModule = 0x120, kSstAlignSym = 0x125, kSstSrcModule = 0x127, kSstNames = 0x130 };
// Symbol kinds read as procedures, with size, start offset and name index.
enum : std::uint16_t { kSymLocalProc = 0x204, kSymGlobalProc = 0x205 };

bool IsSignature(std::uint32_t s) { return s == kTD32SignatureFB09 || s == kTD32SignatureFB0A; }

[[noreturn]] void AssertionFailed(const char *what) {
  throw EAssertionFailed(std::string(what) + " (" + kForeignAssertionUnit + ")");
}

}  // namespace

bool IsTD32DebugData(std::string_view data) {
  const TDataView v(data);
  // Nine bytes at least, so the leading signature and the trailing signature with its back
  // distance can be read.
  if (v.Size() <= 8) return false;
  // The last four bytes give the block length counted back from the end; it may not exceed the
  // data, e.g. 100 in a 100-byte buffer puts the start at byte 0.
  const std::uint32_t back = v.U32(v.Size() - 4);
  return IsSignature(v.U32(0)) && IsSignature(v.U32(v.Size() - 8)) && back <= v.Size();
}

TELTD32InfoParser::TELTD32InfoParser(std::string_view data) : data_(data) {
  // Analyse runs only on framed data; otherwise every list stays empty and ValidData reports
  // false.
  valid_ = IsTD32DebugData(data);
  if (valid_) Analyse();
}

void TELTD32InfoParser::Analyse() {
  // Name indices count from 1: the first name read from a name table gets index 1, and index 0
  // maps to the empty string.
  names_.assign(1, std::string());  // index 0 is the null entry
  // The first directory offset sits right after the leading signature; each directory's next field
  // links on, and 0 ends the chain.
  std::uint64_t directory = data_.U32(4);
  int guard = 0;  // a chain that loops is cut
  // A directory header needs 16 bytes; after 4096 directories the walk stops even if next is not
  // 0.
  while (directory != 0 && data_.Holds(directory, 16) && guard++ < 4096) {
    const std::uint16_t headerSize = data_.U16(directory);
    const std::uint16_t entrySize = data_.U16(directory + 2);
    // Entries are read with a fixed 12-byte layout (kind at 0, offset at 4, size at 8), so any
    // other declared size throws instead of misreading.
    if (entrySize != 12) AssertionFailed("TD32 subsection directory entry size is not 12");
    const std::uint32_t count = data_.U32(directory + 4);
    const std::uint32_t next = data_.U32(directory + 8);
    // Entries start headerSize bytes after the directory; the loop stops at count entries or at
    // the first entry not fully inside the data.
    for (std::uint64_t i = 0, e = directory + headerSize; i < count && data_.Holds(e, 12); ++i, e += 12) {
      const std::uint16_t kind = data_.U16(e);
      const std::uint32_t offset = data_.U32(e + 4), size = data_.U32(e + 8);
      switch (kind) {
        case kSstModule: ReadModuleEntry(offset); break;
        case kSstAlignSym: ReadSymbolTable(offset, size); break;
        case kSstSrcModule: ReadSourceModule(offset); break;
        case kSstNames: ReadNameTable(offset); break;
        default: break;
      }
    }
    directory = next;
  }
}

void TELTD32InfoParser::ReadNameTable(std::uint64_t offset) {
  // A count, then per name a length byte, the text and one further byte that is skipped.
  const std::uint32_t count = data_.U32(offset);
  std::uint64_t at = offset + 4;
  for (std::uint32_t i = 0; i < count && data_.Holds(at, 1); ++i) {
    const std::uint8_t length = data_.U8(at);
    // A name running past the data is stored empty rather than dropped, so later names keep their
    // indices.
    names_.emplace_back(data_.Holds(at + 1, length) ? data_.Bytes().substr(at + 1, length) : std::string_view());
    // Example: length 5 at position 100 puts the text at 101..105 and the next length byte at 107.
    at += 1u + length + 1u;
  }
}

void TELTD32InfoParser::ReadModuleEntry(std::uint64_t offset) {
  // The fixed part of a module record is 28 bytes; its 12-byte segment records follow it.
  if (!data_.Holds(offset, 28)) AssertionFailed("TD32 module record missing");
  TELModuleInfo module;
  const std::uint16_t segments = data_.U16(offset + 4);
  module.NameIndex = data_.U32(offset + 8);
  // A truncated segment list keeps the records read so far.
  for (std::uint64_t i = 0, at = offset + 28; i < segments && data_.Holds(at, 12); ++i, at += 12)
    module.Segments.push_back({data_.U16(at), data_.U16(at + 2), data_.U32(at + 4), data_.U32(at + 8)});
  modules_.push_back(std::move(module));
}

void TELTD32InfoParser::ReadSymbolTable(std::uint64_t offset, std::uint32_t size) {
  const std::uint64_t end = offset + size;
  // Records start 4 bytes into the subsection; each begins with a 2-byte length counting the bytes
  // after it, then a 2-byte kind.
  for (std::uint64_t at = offset + 4; at + 4 <= end && data_.Holds(at, 4);) {
    const std::uint16_t length = data_.U16(at);
    const std::uint16_t kind = data_.U16(at + 2);
    // Only procedure records keep size, start offset and name index, and only they take part in
    // address lookups.
    if (kind == kSymLocalProc || kind == kSymGlobalProc) {
      std::unique_ptr<TELProcSymbolInfo> proc;
      if (kind == kSymLocalProc) proc = std::make_unique<TELLocalProcSymbolInfo>(kind);
      else proc = std::make_unique<TELGlobalProcSymbolInfo>(kind);
      proc->Size = data_.U32(at + 16);
      proc->Offset = data_.U32(at + 28);
      proc->NameIndex = data_.U32(at + 40);
      symbols_.push_back(std::move(proc));
    } else if (kind == 3 || kind == 4 || kind == 9 || (kind >= 0x201 && kind <= 0x203) || kind == 0x208 ||
               kind == 0x209 || kind == 0x20B) {
      // Other listed kinds keep only their kind; unlisted kinds are not stored.
      symbols_.push_back(std::make_unique<TELSymbolInfo>(kind));
    }
    // A length of 0 still advances 2 bytes, so the loop always moves on.
    at += 2u + length;
  }
}

void TELTD32InfoParser::ReadSourceModule(std::uint64_t offset) {
  // A file count, then 4-byte offsets of the file records, each relative to the start of this
  // subsection.
  const std::uint16_t files = data_.U16(offset);
  for (std::uint32_t f = 0; f < files; ++f) {
    const std::uint64_t file = offset + data_.U32(offset + 4 + 4ull * f);
    // A file record holds its range count, its name index, one block offset per range, then a
    // start/end pair per range.
    const std::uint16_t ranges = data_.U16(file);
    TELSourceModuleInfo source;
    source.NameIndex = data_.U32(file + 2);
    // Files with name index 0 are left out of sourceModules_.
    if (source.NameIndex == 0) continue;
    // Example: 2 ranges put the block offsets at file+6 and file+10 and the range table at
    // file+14.
    const std::uint64_t rangeTable = file + 6 + 4ull * ranges;
    for (std::uint32_t r = 0; r < ranges; ++r) {
      source.Ranges.push_back({data_.U32(rangeTable + 8ull * r), data_.U32(rangeTable + 8ull * r + 4)});
      const std::uint64_t block = offset + data_.U32(file + 6 + 4ull * r);
      // A block holds its pair count at +2, then that many 4-byte code offsets, then as many
      // 2-byte line numbers; with 3 pairs the offsets lie at +4..+15 and the lines at +16, +18,
      // +20.
      const std::uint16_t pairs = data_.U16(block + 2);
      for (std::uint32_t p = 0; p < pairs && data_.Holds(block + 4 + 4ull * p, 4); ++p)
        source.Lines.push_back({data_.U16(block + 4 + 4ull * pairs + 2ull * p), data_.U32(block + 4 + 4ull * p)});
    }
    sourceModules_.push_back(std::move(source));
  }
}

// The first segment holding the offset wins; the subtraction follows the lower check, so it cannot
// wrap. Offset 0x100, Size 0x20 matches 0x120.
std::string TELTD32InfoScanner::ModuleNameFromAddr(std::uint32_t offset) const {
  for (const auto &module : Modules())
    for (const auto &segment : module.Segments)
      if (segment.Offset <= offset && offset - segment.Offset <= segment.Size) return Name(module.NameIndex);
  return {};
}

// Half-open range: Offset 0x100, Size 0x20 matches 0x11F but not 0x120; symbols that are not
// procedures fail the cast and are skipped.
const TELProcSymbolInfo *TELTD32InfoScanner::ProcedureSymbolFromAddr(std::uint32_t offset) const {
  for (const auto &symbol : Symbols())
    if (const auto *proc = dynamic_cast<const TELProcSymbolInfo *>(symbol.get()))
      if (proc->Offset <= offset && offset - proc->Offset < proc->Size) return proc;
  return nullptr;
}

// Ranges are [Start, End); the first source module with a matching range is returned.
const TELSourceModuleInfo *TELTD32InfoScanner::SourceModuleFromAddr(std::uint32_t offset) const {
  for (const auto &source : SourceModules())
    for (const auto &range : source.Ranges)
      if (range.Start <= offset && offset < range.End) return &source;
  return nullptr;
}

std::int32_t TELTD32InfoScanner::LineFromAddr(const TELSourceModuleInfo &source, std::uint32_t offset) {
  const auto &lines = source.Lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Offset == offset) return lines[i].LineNo;
    if (lines[i].Offset > offset) return i > 0 ? lines[i - 1].LineNo : 0;
  }
  return 0;  // beyond the last entry
}

TELPeBorTD32Image::TELPeBorTD32Image(std::uintptr_t moduleHandle, const std::string &moduleFileName)
    : moduleHandle_(moduleHandle) {
  // In the image: TD32 data appended to the module's file, found from its trailing signature and
  // back distance (only the tail is read: module files are large).
  if (std::ifstream in(moduleFileName, std::ios::binary | std::ios::ate); in) {
    const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
    std::uint32_t tail[2] = {};
    // The last 8 bytes are the trailing signature and the block length, which may not exceed the
    // file size.
    if (size > 8 && in.seekg(static_cast<std::streamoff>(size - 8)) && in.read(reinterpret_cast<char *>(tail), 8) &&
        IsSignature(tail[0]) && tail[1] <= size) {
      std::string data(tail[1], '\0');
      // Example: length 4000 in a 1000000-byte file starts the read at byte 996000; the full check
      // then also needs a leading signature.
      if (in.seekg(static_cast<std::streamoff>(size - tail[1])) && in.read(data.data(), static_cast<std::streamsize>(data.size())) &&
          IsTD32DebugData(data)) {
        data_ = std::move(data);
        present_ = true;
      }
    }
  }
  // The companion file is tried only when no appended block passed the checks.
  if (!present_)
    if (auto file = LoadCompanionFile(CompanionFileName(moduleFileName, ".tds")); file && IsTD32DebugData(*file)) {
      data_ = std::move(*file);
      present_ = true;
    }
  if (!present_) return;
  // The scanner is built over data_, which this object keeps; data_ is declared before scanner_,
  // so it is destroyed after it.
  scanner_ = std::make_unique<TELTD32InfoScanner>(data_);
  // Framing alone can pass while the parser's check fails; then the image reports no debug data.
  if (!scanner_->ValidData()) {
    scanner_.reset();
    data_.clear();
    present_ = false;
  }
}

std::string TidyProcedureName(const std::string &unit, const std::string &name) {
  // Only names starting with '@' are reworked; others, the empty name included, come back
  // unchanged.
  if (name.empty() || name[0] != '@') return name;
  // Example: "@Forms@TForm@Show$qqrv" with unit "forms" gives "TForm.Show"; the unit match ignores
  // case.
  std::string s = name.substr(1);
  // Everything from the first '$' is cut, along with a '@' just before it.
  if (const auto dollar = s.find('$'); dollar != std::string::npos) {
    s.erase(dollar);
    if (!s.empty() && s.back() == '@') s.pop_back();
  }
  for (char &c : s)
    if (c == '@') c = '.';
  // Each ".." comes from "@@", and its second dot goes back to '@': "A@@B" gives "A.@B".
  for (std::size_t at = s.find(".."); at != std::string::npos; at = s.find("..", at + 2)) s[at + 1] = '@';
  // The unit prefix goes only as a whole name part: unit "Form" leaves "Forms.X" alone.
  if (!unit.empty() && s.size() > unit.size() && ::strncasecmp(s.c_str(), unit.c_str(), unit.size()) == 0 &&
      s[unit.size()] == '.')
    s.erase(0, unit.size() + 1);
  return s;
}
