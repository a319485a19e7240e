/*
 * Gives read access to one ELF file on disk. Open reads the file header and the section header
 * table once, and keeps each section's name, type, file offset, size and link in sections_.
 * Section, DynamicFunctions and SoName then search that list and fetch bytes through Read, which
 * reopens the file on each call and checks every range against the size Open recorded.
 * ReadAppendedBlock does not use that state and reads only the file's last bytes.
 */
#include "crash/capture/ElfFile.h"

#include <elf.h>

#include <cstring>
#include <fstream>

#include "crash/capture/EmbeddedData.h"

std::string TElfFile::Read(std::uint64_t offset, std::uint64_t size) const {
  // Written as size > fileSize_ - offset so that offset + size cannot overflow: with fileSize_
  // 100, offset 90 and size 20 the check is 20 > 10, and the result is empty.
  if (offset > fileSize_ || size > fileSize_ - offset) return {};
  std::ifstream in(fileName_, std::ios::binary);
  std::string bytes(size, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A short read or a failed open also gives an empty string, so callers compare the length with
  // the size they asked for.
  return in ? bytes : std::string();
}

bool TElfFile::Open(const std::string &fileName) {
  // Set and cleared before any check, so a failed Open keeps no sections from an earlier file.
  fileName_ = fileName;
  sections_.clear();
  std::ifstream in(fileName, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // fileSize_ must be set before the first Read, because Read checks its bounds against it.
  fileSize_ = static_cast<std::uint64_t>(in.tellg());
  const std::string head = Read(0, sizeof(Elf64_Ehdr));
  if (head.size() != sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr eh;
  std::memcpy(&eh, head.data(), sizeof eh);
  // The memcpy into Elf64_Ehdr and Elf64_Shdr relies on this layout, so only 64-bit little-endian
  // files with standard-sized section entries are read.
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr))
    return false;
  type_ = eh.e_type;
  const std::string table = Read(eh.e_shoff, std::uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr));
  if (table.size() != std::uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr)) return eh.e_shnum == 0;
  std::vector<Elf64_Shdr> headers(eh.e_shnum);
  std::memcpy(headers.data(), table.data(), table.size());
  std::string names;
  // An out-of-range string table index leaves names empty, and every section then gets an empty
  // name.
  if (eh.e_shstrndx < headers.size())
    names = Read(headers[eh.e_shstrndx].sh_offset, headers[eh.e_shstrndx].sh_size);
  for (const auto &h : headers) {
    SectionHeader s;
    // The name runs to the first NUL from its offset; an offset past the table leaves the name
    // empty.
    if (h.sh_name < names.size()) s.name = names.c_str() + h.sh_name;
    s.type = h.sh_type;
    s.offset = h.sh_offset;
    // SHT_NOBITS sections take no bytes in the file, so a size of 0 makes Section return an empty
    // string for them.
    s.size = h.sh_type == SHT_NOBITS ? 0 : h.sh_size;
    // link is the index of the section's string table, which DynamicFunctions and SoName look up.
    s.link = h.sh_link;
    sections_.push_back(s);
  }
  return true;
}

std::optional<std::string> TElfFile::Section(const std::string &name) const {
  for (const auto &s : sections_)
    if (s.name == name) {
      std::string bytes = Read(s.offset, s.size);
      if (bytes.size() == s.size) return bytes;
      return std::nullopt;
    }
  return std::nullopt;
}

std::vector<TElfSymbol> TElfFile::DynamicFunctions() const {
  std::vector<TElfSymbol> out;
  for (const auto &s : sections_) {
    // The link has to name a known section, because the symbol names are read from it.
    if (s.type != SHT_DYNSYM || s.link >= sections_.size()) continue;
    const std::string symbols = Read(s.offset, s.size);
    const auto &strSection = sections_[s.link];
    const std::string strings = Read(strSection.offset, strSection.size);
    // A trailing partial entry is skipped. Entry 0 has st_shndx SHN_UNDEF, so the filter below
    // drops it.
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.size(); at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, symbols.data() + at, sizeof sym);
      const int type = ELF64_ST_TYPE(sym.st_info), bind = ELF64_ST_BIND(sym.st_info);
      // Keeps functions, indirect ones included, that are defined here with global or weak binding
      // and whose name offset lies inside the string table.
      if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_shndx == SHN_UNDEF ||
          (bind != STB_GLOBAL && bind != STB_WEAK) || sym.st_name >= strings.size())
        continue;
      out.push_back({strings.c_str() + sym.st_name, sym.st_value, sym.st_size});
    }
  }
  return out;
}

std::string TElfFile::SoName() const {
  for (const auto &s : sections_) {
    if (s.type != SHT_DYNAMIC || s.link >= sections_.size()) continue;
    const std::string dynamic = Read(s.offset, s.size);
    const std::string strings = Read(sections_[s.link].offset, sections_[s.link].size);
    for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.size(); at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, dynamic.data() + at, sizeof d);
      // Returns the first DT_SONAME found. The result is empty when no dynamic section has one.
      if (d.d_tag == DT_SONAME && d.d_un.d_val < strings.size()) return strings.c_str() + d.d_un.d_val;
    }
  }
  return {};
}

std::optional<std::string> ReadAppendedBlock(const std::string &fileName) {
  std::ifstream in(fileName, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(in.tellg());
  if (size < 8) return std::nullopt;
  std::uint32_t tail[2];
  in.seekg(static_cast<std::streamoff>(size - 8));
  in.read(reinterpret_cast<char *>(tail), 8);
  // tail is read in the host's byte order; n must fit before the 8-byte trailer.
  if (!in || !IsReporterSignature(tail[1]) || tail[0] > size - 8) return std::nullopt;
  std::string data(tail[0], '\0');
  // With a 1000-byte file and n = 100, the data is read from offset 892 up to the trailer at 992.
  in.seekg(static_cast<std::streamoff>(size - 8 - tail[0]));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (!in) return std::nullopt;
  return data;
}
