/*
 * Finds source locations for one loaded ELF module. DwarfFileOf picks the file that holds the
 * module's line tables: the module itself, a build-id file under /usr/lib/debug, or a debuglink
 * file. TDwarfDebugInfo builds its index lazily the first time FindLocation is called, under a
 * mutex. That index is a libdwfl module for the symbol table, TDwarfLines for the line tables, and
 * a sorted list of function symbols. FindLocation then combines a line lookup at the file address
 * with a search of the symbol list at the address it is given.
 */
#include "crash/foreign/DwarfSource.h"

#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <gelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "crash/capture/ZeriruModulesList.h"
#include "crash/report/SymbolName.h"
#include "platform/LoadedObjects.h"

namespace {

constexpr const char *kDebugRoot = "/usr/lib/debug";

// Only regular files count; a directory or a missing path gives false.
bool FileExists(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

// Returns the file itself when it has a non-empty .debug_line or .zdebug_line. Otherwise it tries
// the build-id file, then each debuglink location in turn. It gives nullopt when none of these
// exists, or when the file cannot be opened as ELF.
std::optional<std::string> DwarfFileOf(const std::string &fileName) {
  if (elf_version(EV_CURRENT) == EV_NONE) return std::nullopt;
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  bool ownLines = false;
  std::string buildId, debugLink;
  if (Elf *elf = elf_begin(fd, ELF_C_READ, nullptr)) {
    std::size_t names = 0;
    if (elf_kind(elf) == ELF_K_ELF && elf_getshdrstrndx(elf, &names) == 0) {
      for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr shdr;
        if (!gelf_getshdr(scn, &shdr)) continue;
        const char *name = elf_strptr(elf, names, shdr.sh_name);
        if (!name) continue;
        const std::string_view n(name);
        if ((n == ".debug_line" || n == ".zdebug_line") && shdr.sh_type != SHT_NOBITS && shdr.sh_size > 0) ownLines = true;
        Elf_Data *data = n == ".note.gnu.build-id" || n == ".gnu_debuglink" ? elf_getdata(scn, nullptr) : nullptr;
        if (!data || !data->d_buf) continue;
        if (n == ".gnu_debuglink") {
          debugLink.assign(static_cast<const char *>(data->d_buf), strnlen(static_cast<const char *>(data->d_buf), data->d_size));
        } else {
          GElf_Nhdr note;
          std::size_t nameOffset = 0, descOffset = 0;
          for (std::size_t at = 0; (at = gelf_getnote(data, at, &note, &nameOffset, &descOffset)) > 0;) {
            if (note.n_type != NT_GNU_BUILD_ID) continue;
            static const char hex[] = "0123456789abcdef";
            const auto *bytes = static_cast<const unsigned char *>(data->d_buf) + descOffset;
            buildId.clear();
            // Each descriptor byte becomes two lowercase hex digits, high nibble first, so 0xAB
            // becomes "ab". A later build-id note replaces an earlier one.
            for (std::size_t i = 0; i < note.n_descsz; ++i) (buildId += hex[bytes[i] >> 4]) += hex[bytes[i] & 15];
          }
        }
      }
    }
    elf_end(elf);
  }
  ::close(fd);
  if (ownLines) return fileName;
  // The build id is split after two characters. For example, "abcdef" gives
  // /usr/lib/debug/.build-id/ab/cdef.debug.
  if (buildId.size() > 2) {
    const std::string path = std::string(kDebugRoot) + "/.build-id/" + buildId.substr(0, 2) + "/" + buildId.substr(2) + ".debug";
    if (FileExists(path)) return path;
  }
  if (!debugLink.empty()) {
    const std::string folder = FolderOf(fileName);
    // The three debuglink places are tried in order: the module's folder, its .debug subfolder,
    // and the same folder under /usr/lib/debug. The module's own path is skipped, because it has
    // no line tables.
    for (const std::string &path : {folder + "/" + debugLink, folder + "/.debug/" + debugLink,
                                    std::string(kDebugRoot) + folder + "/" + debugLink})
      if (path != fileName && FileExists(path)) return path;
  }
  return std::nullopt;
}

// The debug file is looked up here, at construction, so that opening and scanning it is done
// before the first lookup.
TDwarfDebugInfo::TDwarfDebugInfo(std::uintptr_t moduleHandle, std::uintptr_t loadBias, const std::string &fileName)
    : TELDebugInfoSource(moduleHandle), loadBias_(loadBias), fileName_(fileName), debugFile_(DwarfFileOf(fileName)) {}

TDwarfDebugInfo::~TDwarfDebugInfo() {
  if (dwfl_) dwfl_end(dwfl_);
}

Dwfl_Module *TDwarfDebugInfo::Index() {
  // indexTried_ is set before any work, so a module that fails to index is not retried; each later
  // call returns null.
  if (indexTried_) return module_;
  indexTried_ = true;
  static char *debugInfoPath = nullptr;  // libdw's standard search: beside the file, then /usr/lib/debug
  static const Dwfl_Callbacks callbacks = {
      .find_elf = dwfl_build_id_find_elf,
      .find_debuginfo = dwfl_standard_find_debuginfo,
      .section_address = dwfl_offline_section_address,
      .debuginfo_path = &debugInfoPath,
  };
  dwfl_ = dwfl_begin(&callbacks);
  if (!dwfl_) return nullptr;
  dwfl_report_begin(dwfl_);
  // The module is reported at loadBias_, so the symbol values read below are compared with the
  // same addresses that FindLocation is given.
  module_ = dwfl_report_elf(dwfl_, fileName_.c_str(), fileName_.c_str(), -1, loadBias_, false);
  dwfl_report_end(dwfl_, nullptr, nullptr);
  // Line tables and the symbol table are read here once; lookups then only search them. The line
  // tables are read on their own: opening the whole DWARF would inflate every debug section.
  if (debugFile_ && !lines_.Open(*debugFile_)) module_ = nullptr;
  if (module_) {
    const int count = dwfl_module_getsymtab(module_);
    // Index 0 is skipped because an ELF symbol table's entry 0 is the null symbol.
    for (int i = 1; i < count; ++i) {
      GElf_Sym sym;
      GElf_Addr value = 0;
      const char *name = dwfl_module_getsym_info(module_, i, &sym, &value, nullptr, nullptr, nullptr);
      const int type = GELF_ST_TYPE(sym.st_info);
      if (!name || !*name || sym.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC)) continue;
      const int binding = GELF_ST_BIND(sym.st_info);
      // Of the names of one address the one programs call it by: exported before hidden
      // ("__GI_" aliases), global before weak, local last.
      const bool hidden = GELF_ST_VISIBILITY(sym.st_other) != STV_DEFAULT;
      // For example, global default is 0, weak default 1, global hidden 2, weak hidden 3, and
      // every local symbol 4.
      const int rank = binding == STB_LOCAL ? 4 : (hidden ? 2 : 0) + (binding == STB_WEAK ? 1 : 0);
      functions_.push_back({static_cast<std::uintptr_t>(value), static_cast<std::uintptr_t>(sym.st_size), rank, name});
    }
    // The sort is stable, so among symbols with one address the lowest rank comes first, and the
    // search below lands on it.
    std::stable_sort(functions_.begin(), functions_.end(), [](const TFunctionStart &x, const TFunctionStart &y) {
      return x.Address != y.Address ? x.Address < y.Address : x.Rank < y.Rank;
    });
  }
  return module_;
}

bool TDwarfDebugInfo::FindLocation(std::uintptr_t address, TELLocationInfo &info) {
  // The lock covers the one-time index and the caches that lines_ fills during lookups.
  std::lock_guard<std::mutex> hold(lock_);
  Dwfl_Module *module = Index();
  if (!module) return false;
  info.Address = address;
  info.Source = this;
  auto lineOf = [&](std::uintptr_t at, std::string *file) -> std::int32_t {
    // Line tables hold file addresses, so the bias is subtracted first. An address below the bias
    // finds no line.
    const auto found = at >= loadBias_ ? lines_.Find(at - loadBias_) : std::nullopt;
    if (!found || found->File.empty()) return 0;
    if (file) *file = found->File;
    return found->Line;
  };
  std::string file;
  info.Line = lineOf(address, &file);
  if (!file.empty()) {
    info.SourceFile = file;
    const auto slash = info.SourceFile.rfind('/');
    // The unit name is the part of the path after its last slash, or the whole path when it has
    // none.
    info.UnitName = slash == std::string::npos ? info.SourceFile : info.SourceFile.substr(slash + 1);
  }
  // The function symbol that holds the address; in the padding after a function, the function
  // before it (as addr2line names it). Among symbols of one address the global one.
  const char *name = nullptr;
  std::uintptr_t offset = 0;
  auto it = std::upper_bound(functions_.begin(), functions_.end(), address,
                             [](std::uintptr_t a, const TFunctionStart &f) { return a < f.Address; });
  if (it != functions_.begin()) {
    --it;
    while (it != functions_.begin() && std::prev(it)->Address == it->Address) --it;
    auto holder = it;
    // A function that holds a smaller one inside its range (rare): the one that holds the address.
    for (auto back = it; back != functions_.begin() && it - back < 8 && !(address < holder->Address + holder->Size);) {
      --back;
      if (address < back->Address + back->Size) holder = back;
    }
    // Past the function's end only where the line table still covers the address (the padding of
    // code), never for data.
    if (address < holder->Address + holder->Size || info.Line != 0) {
      name = holder->Name;
      offset = address - holder->Address;
    }
  }
  if (name) {
    // The symbol table's names carry their version ("__libc_start_main@@GLIBC_2.34").
    const std::string_view bare(name, std::strcspn(name, "@"));
    const TSymbolParts parts = SplitSymbolName(bare);
    info.ProcedureName = parts.ClassName.empty() ? parts.ProcedureName : parts.ClassName + "." + parts.ProcedureName;
  }
  // The line offset is the line at the address minus the line at the function's start. For
  // example, 120 - 100 = 20.
  if (name && info.Line != 0) info.LineOffset = info.Line - lineOf(address - offset, nullptr);
  // The location counts as found when it has either a procedure name or a line.
  return !info.ProcedureName.empty() || info.Line != 0;
}
