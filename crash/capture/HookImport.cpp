// Import patching: the GOT slots (R_X86_64_JUMP_SLOT, R_X86_64_GLOB_DAT) through which a module calls a
// routine of a shared library.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>

#include "crash/capture/EHook.h"
#include "crash/capture/HookInternal.h"
#include "platform/LoadedObjects.h"
#include "platform/Memory.h"

namespace {

// One patched GOT slot: the address the library exports, the value written, the names used to find
// it, the slot's address and the value it held before. That old value may be the module's own
// lazy-binding stub rather than hookedRoutine.
struct TSaveDLLProc {
  void *hookedRoutine;
  void *replacement;
  std::string module;
  std::string library;
  void **slot;
  void *oldValue;
};

// Patches are pushed in the order they were made, and RestoreImportPatches takes them from the
// back, so the newest is undone first.
std::vector<TSaveDLLProc> &ImportPatches() {
  // Never freed: the reporter removes its patches after every static destructor has run.
  static auto *patches = new std::vector<TSaveDLLProc>();
  return *patches;
}

std::string FilePart(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty name selects the main program. Otherwise the full path or its file part must match, so
// "libfoo.so" matches "/usr/lib/libfoo.so".
bool SameName(const std::string &wanted, const platform::LoadedObject &o) {
  if (wanted.empty()) return o.isMainProgram;
  return wanted == o.fileName || wanted == FilePart(o.fileName);
}

struct DynamicTables {
  const ElfW(Sym) *symtab = nullptr;
  const char *strtab = nullptr;
  const ElfW(Rela) *jmprel = nullptr;
  std::size_t jmprelSize = 0;
  const ElfW(Rela) *rela = nullptr;
  std::size_t relaSize = 0;
};

// Walks the dynamic entries up to DT_NULL. It succeeds only with both symbol tables and at least
// one relocation table.
bool ReadDynamic(const platform::LoadedObject &o, DynamicTables &t) {
  const ElfW(Dyn) *dyn = platform::DynamicSection(o);
  if (!dyn || !platform::IsReadable(dyn, sizeof *dyn)) return false;
  // The loader rewrites most pointers of the dynamic section to run-time addresses; some loaders and
  // the vdso leave them as offsets.
  auto address = [&](ElfW(Addr) value) -> std::uintptr_t {
    // For example, offset 0x3000 with load bias 0x7f0000000000 becomes 0x7f0000003000, while a
    // value already inside [handle, end) is kept.
    return value >= o.handle && value < o.end ? value : value + o.loadBias;
  };
  for (; dyn->d_tag != DT_NULL; ++dyn) {
    switch (dyn->d_tag) {
      case DT_SYMTAB: t.symtab = reinterpret_cast<const ElfW(Sym) *>(address(dyn->d_un.d_ptr)); break;
      case DT_STRTAB: t.strtab = reinterpret_cast<const char *>(address(dyn->d_un.d_ptr)); break;
      case DT_JMPREL: t.jmprel = reinterpret_cast<const ElfW(Rela) *>(address(dyn->d_un.d_ptr)); break;
      case DT_PLTRELSZ: t.jmprelSize = dyn->d_un.d_val; break;
      case DT_RELA: t.rela = reinterpret_cast<const ElfW(Rela) *>(address(dyn->d_un.d_ptr)); break;
      case DT_RELASZ: t.relaSize = dyn->d_un.d_val; break;
      default: break;
    }
  }
  return t.symtab && t.strtab && (t.jmprel || t.rela);
}

bool WriteSlot(void **slot, void *value) {
  return platform::WriteProtectedMemory(slot, &value, sizeof value);
}

}  // namespace

// Looks the routine up only in a library that is already loaded (RTLD_NOLOAD) and writes its
// address to previous, or null. It then patches every matching slot in each selected object.
// Unless allowMissing is set, it throws when an object's tables cannot be read or when no slot
// changed. It returns whether any slot changed.
bool HookImport(const std::vector<std::string> &moduleNames, const std::string &libraryName, bool allowMissing,
                void **previous, void *replacement, const std::string &routineName, bool record) {
  void *library = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_NOLOAD);
  void *hooked = library ? dlsym(library, routineName.c_str()) : nullptr;
  // Drops the reference the lookup took. The library was loaded before, so it stays loaded.
  if (library) dlclose(library);
  if (previous) *previous = hooked;
  bool patched = false;
  if (hooked) {
    for (const auto &object : platform::LoadedObjects()) {
      bool wanted = false;
      for (const auto &name : moduleNames) wanted = wanted || SameName(name, object);
      if (!wanted) continue;
      DynamicTables t;
      if (!ReadDynamic(object, t)) {
        if (!allowMissing)
          throw EHookingError("Cannot hook the procedure \"" + routineName + "\".");
        continue;
      }
      auto scan = [&](const ElfW(Rela) *relocs, std::size_t size) {
        if (!relocs) return;
        // The table sizes are in bytes, so dividing by the entry size gives the entry count.
        for (std::size_t i = 0; i < size / sizeof(ElfW(Rela)); ++i) {
          const auto type = ELF64_R_TYPE(relocs[i].r_info);
          if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
          const auto &sym = t.symtab[ELF64_R_SYM(relocs[i].r_info)];
          // Only undefined symbols, the module's imports of this exact name, are patched.
          if (sym.st_shndx != SHN_UNDEF || std::strcmp(t.strtab + sym.st_name, routineName.c_str()) != 0) continue;
          // r_offset is relative to the object's load base.
          void **slot = reinterpret_cast<void **>(object.loadBias + relocs[i].r_offset);
          void *value = *slot;
          const auto at = reinterpret_cast<std::uintptr_t>(value);
          // Bound to the library's routine, or still pointing at the module's own lazy-binding stub.
          if (value != hooked && !(at >= object.handle && at < object.end)) continue;
          // A slot that cannot be written is skipped and does not count as patched.
          if (!WriteSlot(slot, replacement)) continue;
          patched = true;
          // Patches made with record false are left out of the list, so RestoreImportPatches never
          // undoes them.
          if (record)
            ImportPatches().push_back({hooked, replacement, object.fileName, libraryName, slot, value});
        }
      };
      scan(t.jmprel, t.jmprelSize);
      // One routine can have a slot in both tables: a PLT call slot and a GOT data slot for its
      // address.
      scan(t.rela, t.relaSize);
    }
  }
  if (!patched && !allowMissing) throw EHookingError("Cannot hook the procedure \"" + routineName + "\".");
  return patched;
}

// Runs until the list is empty. A slot that is no longer readable, or was rewritten since, is
// dropped without being written.
void RestoreImportPatches() {
  auto &patches = ImportPatches();
  while (!patches.empty()) {
    const auto &p = patches.back();
    // Only a slot that still holds our replacement goes back; failures are ignored.
    if (platform::IsReadable(p.slot, sizeof(void *)) && *p.slot == p.replacement) WriteSlot(p.slot, p.oldValue);
    patches.pop_back();
  }
}
