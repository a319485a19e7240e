#include "crash/writers/DwarfLines.h"

#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <unordered_set>

namespace {

// Where functions begin (symbols of any size, compiler parts such as ".cold" included).
using TFunctionStarts = std::unordered_set<std::uint64_t>;

void ReadLines(Dwarf *dwarf, const TFunctionStarts &functionStarts, std::vector<TLineRun> &runs) {
  Dwarf_Off offset = 0, next = 0;
  size_t headerSize = 0;
  while (dwarf_nextcu(dwarf, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
    Dwarf_Die cu;
    if (dwarf_offdie(dwarf, offset + headerSize, &cu)) {
      Dwarf_Lines *lines = nullptr;
      size_t count = 0;
      if (dwarf_getsrclines(&cu, &lines, &count) == 0) {
        for (size_t i = 0; i + 1 < count; ++i) {
          Dwarf_Line *row = dwarf_onesrcline(lines, i), *following = dwarf_onesrcline(lines, i + 1);
          bool end = false;
          dwarf_lineendsequence(row, &end);
          if (end) continue;
          // libdw sorts a sequence's end before a row at the same address. That row either begins
          // the next sequence (then a function begins there) or is the ending sequence's last row,
          // which covers no byte: the padding after it belongs to no line.
          if (i > 0) {
            bool previousEnds = false;
            Dwarf_Addr at = 0, previousAt = 0;
            dwarf_lineendsequence(dwarf_onesrcline(lines, i - 1), &previousEnds);
            dwarf_lineaddr(row, &at);
            dwarf_lineaddr(dwarf_onesrcline(lines, i - 1), &previousAt);
            if (previousEnds && previousAt == at && !functionStarts.count(at)) continue;
          }
          Dwarf_Addr from = 0, to = 0;
          int line = 0;
          dwarf_lineaddr(row, &from);
          dwarf_lineaddr(following, &to);
          dwarf_lineno(row, &line);
          const char *file = dwarf_linesrc(row, nullptr, nullptr);
          // Rows without bytes still count: the first row at a function's entry gives its first line.
          if (to < from || line <= 0 || !file) continue;  // line 0: code of no source line
          runs.push_back({from, to - from, file, line});
        }
      }
    }
    offset = next;
  }
}

void ReadSymbols(Elf *elf, std::vector<TProcedureSymbol> &procedures, TFunctionStarts &starts) {
  struct Sym {
    std::uint64_t address, size;
    bool global;
    std::string name;
  };
  std::vector<Sym> symbols;
  for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB) continue;
    Elf_Data *data = elf_getdata(scn, nullptr);
    if (!data || !sh.sh_entsize) continue;
    for (size_t i = 0; i < sh.sh_size / sh.sh_entsize; ++i) {
      GElf_Sym s;
      if (!gelf_getsym(data, static_cast<int>(i), &s)) continue;
      if (GELF_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF) continue;
      starts.insert(s.st_value);
      if (s.st_size == 0) continue;
      const char *name = elf_strptr(elf, sh.sh_link, s.st_name);
      if (!name || !*name) continue;
      symbols.push_back({s.st_value, s.st_size, GELF_ST_BIND(s.st_info) != STB_LOCAL, name});
    }
  }
  // Of several names for one address the global one is the one programmers know.
  std::stable_sort(symbols.begin(), symbols.end(), [](const Sym &a, const Sym &b) {
    return a.address != b.address ? a.address < b.address : a.global > b.global;
  });
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0 && symbols[i].address == symbols[i - 1].address) continue;
    procedures.push_back({symbols[i].address, symbols[i].size, SplitSymbolName(symbols[i].name)});
  }
}

}  // namespace

bool ReadProgramDebugInfo(const std::string &fileName, TProgramDebugInfo &info, std::string &error) {
  elf_version(EV_CURRENT);
  const int fd = ::open(fileName.c_str(), O_RDONLY);
  if (fd < 0) {
    error = "cannot open " + fileName;
    return false;
  }
  Elf *elf = elf_begin(fd, ELF_C_READ_MMAP, nullptr);
  if (!elf) {
    ::close(fd);
    error = fileName + " is not an ELF file";
    return false;
  }
  size_t phnum = 0;
  elf_getphdrnum(elf, &phnum);
  std::uint64_t low = UINT64_MAX;
  for (size_t i = 0; i < phnum; ++i) {
    GElf_Phdr ph;
    if (gelf_getphdr(elf, static_cast<int>(i), &ph) && ph.p_type == PT_LOAD)
      low = std::min<std::uint64_t>(low, ph.p_vaddr & ~(ph.p_align ? ph.p_align - 1 : 0));
  }
  info.base = low == UINT64_MAX ? 0 : low;
  TFunctionStarts starts;
  ReadSymbols(elf, info.procedures, starts);
  if (Dwarf *dwarf = dwarf_begin_elf(elf, DWARF_C_READ, nullptr)) {
    ReadLines(dwarf, starts, info.runs);
    dwarf_end(dwarf);
  }
  elf_end(elf);
  ::close(fd);
  return true;
}
