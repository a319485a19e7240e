/*
 * Keeps the reporter's list of loaded modules and what is known about each: file data, ELF
 * exports, embedded reporter data and options. FindModule is the entry point: it returns a
 * registered entry, or builds one through Register from the loaded object, the file on disk, its
 * ELF tables, the embedded data and any options the module published at run time. The light form,
 * a flag in the reporter's shared state, registers modules cheaply with an unknown kind and no
 * exports, and a later full lookup replaces such entries. Collect, DropChangedModules and
 * StopModulesList prune the list and tell the debug-info provider to forget modules; the free
 * functions act on the reporter's one list and do nothing until it is started.
 */
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/Reporter.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "crash/capture/CurrentModule.h"
#include "crash/capture/ElfFile.h"
#include "crash/capture/InstructionLength.h"
#include "crash/capture/EmbeddedData.h"
#include "crash/capture/SharedBlock.h"
#include "platform/LoadedObjects.h"
#include "platform/Memory.h"

// Thrown by CurrentZeriruVuvOptions when the running module cannot be registered.
const char *const kCurrentOptionsAssertion =
    "\r\nCannot use 'CurrentZeriruVuvOptions' function without activate ZeriruVuv.\r\n"
    "To activate ZeriruVuv use the new IDE \"Project/ZeriruVuv Options...\" menu.";

void TZeriruFunctionsList::SortByAddress() {
  // Stable, so equal addresses keep their insertion order; FindByAddress needs this sorted order.
  std::stable_sort(items_.begin(), items_.end(), [](const auto &a, const auto &b) { return a.Address < b.Address; });
}

const TZeriruFunctionInfo *TZeriruFunctionsList::FindByAddress(std::uintptr_t address) const {
  // upper_bound finds the first function that starts after address, so the one before it is the
  // only candidate. With functions at 0x1000 (size 0x20) and 0x1040, address 0x1010 finds the
  // first, while 0x1030 and 0x0FFF find nothing. A size of 0 counts as 1.
  auto it = std::upper_bound(items_.begin(), items_.end(), address,
                             [](std::uintptr_t a, const TZeriruFunctionInfo &f) { return a < f.Address; });
  if (it == items_.begin()) return nullptr;
  --it;
  return address < it->Address + std::max<std::uint32_t>(it->Size, 1) ? &*it : nullptr;
}

const TZeriruFunctionInfo *TZeriruFunctionsList::FindByName(const std::string &name) const {
  // Linear scan; returns the first exact, case-sensitive match.
  for (const auto &f : items_)
    if (f.Name == name) return &f;
  return nullptr;
}

namespace {


std::optional<struct stat> StatFile(const std::string &fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return std::nullopt;
  return st;
}

std::int64_t WriteTimeOf(const struct stat &st) {
  // Nanoseconds since the epoch; compared only for equality by DropChangedModules.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// "libfoo.so.1.2.3" -> "1.2.3"; empty without numbers or when all are zero.
std::string VersionFromName(const std::string &name) {
  // The last ".so." counts: "libx.so.2.0" gives "2.0", "libx.so.0.0" gives an empty string, and
  // "libx.so.1a" gives an empty string.
  const auto so = name.rfind(".so.");
  if (so == std::string::npos) return {};
  std::string numbers = name.substr(so + 4);
  if (numbers.empty() || numbers.find_first_not_of("0123456789.") != std::string::npos) return {};
  if (numbers.find_first_not_of("0.") == std::string::npos) return {};
  return numbers;
}

std::string FileVersionOf(const std::string &fileName, const TElfFile &elf) {
  char resolved[PATH_MAX];
  // realpath follows symbolic links, so a link "libx.so.1" to "libx.so.1.2.3" yields "1.2.3";
  // otherwise the ELF soname is tried.
  if (::realpath(fileName.c_str(), resolved)) {
    std::string v = VersionFromName(resolved);
    if (!v.empty()) return v;
  }
  return VersionFromName(elf.SoName());
}

// The object's DT_FLAGS_1, from its dynamic section in memory.
std::uint64_t Flags1(const platform::LoadedObject &o) {
  // Scans entries up to DT_NULL; 0 when the object has no dynamic section.
  const ElfW(Dyn) *dyn = platform::DynamicSection(o);
  if (!dyn) return 0;
  for (; dyn->d_tag != DT_NULL; ++dyn)
    if (dyn->d_tag == DT_FLAGS_1) return dyn->d_un.d_val;
  return 0;
}

// The ELF header is where the loader mapped the file's start: in the lowest loaded segment, when that
// one is readable and maps offset 0. Told from the program headers, without reading the memory map
// (modules are registered while a fault's stacks are taken).
bool HeaderMapped(const platform::LoadedObject &o) {
  for (int i = 0; i < o.phnum; ++i) {
    const auto &ph = o.phdr[i];
    // The segment must start at file offset 0 within its alignment, its aligned start must be the
    // module handle, and its file bytes must cover a whole ELF header.
    const std::uintptr_t align = ph.p_align ? ph.p_align - 1 : 0;
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_R) && (ph.p_offset & ~align) == 0 &&
        o.loadBias + (ph.p_vaddr & ~align) == o.handle && (ph.p_offset & align) + ph.p_filesz >= sizeof(ElfW(Ehdr)))
      return true;
  }
  return false;
}

bool IsLibrary(const platform::LoadedObject &o) {
  // The main program is never a library, and the header is read only after HeaderMapped confirms
  // it is in memory.
  if (o.isMainProgram) return false;
  if (!HeaderMapped(o)) return false;
  const auto *eh = reinterpret_cast<const ElfW(Ehdr) *>(o.handle);
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0) return false;
  // A position-independent executable is also ET_DYN, so the DF_1_PIE flag sets it apart from a
  // library.
  return eh->e_type == ET_DYN && !(Flags1(o) & DF_1_PIE);
}

// End of the executable segment holding address, or 0; *readable: whether that segment is mapped
// readable (code can be execute-only).
std::uintptr_t CodeEnd(const platform::LoadedObject &o, std::uintptr_t address, bool *readable) {
  for (int i = 0; i < o.phnum; ++i) {
    const auto &ph = o.phdr[i];
    // Uses p_memsz, the in-memory extent of the segment.
    const std::uintptr_t start = o.loadBias + ph.p_vaddr, end = start + ph.p_memsz;
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) && address >= start && address < end) {
      *readable = (ph.p_flags & PF_R) != 0;
      return end;
    }
  }
  return 0;
}

// For a symbol without a size: the bytes up to and including the first instruction whose opcode is
// one of C2 to CB, not past the end of the code; 1 when there is none, 0 when decoding fails.
std::uint32_t ScannedRoutineSize(const platform::LoadedObject &o, std::uintptr_t address) {
  bool readable = false;
  const std::uintptr_t end = CodeEnd(o, address, &readable);
  // Outside any executable segment the size is 1; in an unreadable one it is 0, because the bytes
  // cannot be decoded.
  if (!end) return 1;
  if (!readable) return 0;
  std::uintptr_t at = address;
  while (at < end) {
    // At most 15 bytes are offered to each decode, clipped at the segment end.
    const std::size_t available = std::min<std::uintptr_t>(15, end - at);
    TInstructionInfo info;
    if (!DecodeInstruction(reinterpret_cast<const std::uint8_t *>(at), available, TCpuMode::Bits64, info)) return 0;
    at += static_cast<std::uintptr_t>(info.length);
    // The size includes the matching instruction: from 0x1000, a 3-byte instruction and then a
    // matching 1-byte one give 4.
    if (info.opcodeMap == 0 && info.opcode >= 0xC2 && info.opcode <= 0xCB)
      return static_cast<std::uint32_t>(at - address);
  }
  return 1;
}

void FillExports(TZeriruModuleInfo &info, const platform::LoadedObject &o, const TElfFile &elf) {
  for (const auto &sym : elf.DynamicFunctions()) {
    const auto address = static_cast<std::uintptr_t>(o.loadBias + sym.value);
    auto size = static_cast<std::uint32_t>(sym.size);
    // A size of 0 comes from a failed scan; FindByAddress treats it as 1.
    if (size == 0) size = ScannedRoutineSize(o, address);
    info.Exports.Add({sym.name, address, size});
  }
  info.Exports.SortByAddress();
}

// The embedded data, resource form first. False when there is none or it is unusable.
bool LoadEmbeddedData(TZeriruModuleInfo &info, bool light) {
  // A scratch object with an empty name and publishing off, so loading into it never publishes.
  TZeriruModuleOptions scratch("", false);
  auto data = ReadEmbeddedDataOfFile(info.FileName, scratch, light, true);
  if (!data) return false;
  info.DataVersion = data->DataVersion;
  info.CompileDate = data->CompileDate;
  info.LeakFlags = data->LeakFlags;
  info.LeakFlagsFromMain = data->LeakFlagsFromMain;
  info.SymbolTable = data->SymbolTable;
  info.DebugCheck = data->DebugCheck;
  // The light form takes no debug data; a deflated debug stream is taken before plain debug data.
  if (!light && !data->DebugStream.empty())
    info.DebugData = TDebugData::Deflated(std::move(data->DebugStream));
  else if (!light && data->DebugData)
    info.DebugData = TDebugData::Plain(std::move(*data->DebugData));
  // Copy inside a bracket so that loading built-in options publishes nothing.
  info.Options->BeginUpdate();
  // Assign's own closing Changed still sees this outer bracket open and returns.
  info.Options->Assign(&scratch);
  info.Options->EndUpdate();
  return true;
}

}  // namespace

std::unique_ptr<TZeriruModuleInfo> TZeriruModulesList::Register(std::uintptr_t moduleHandle) {
  // Modules without a loaded object or a file name are not registered.
  const auto object = platform::LoadedObjectOfHandle(moduleHandle);
  if (!object || object->fileName.empty()) return nullptr;
  const bool light = TheReporter().LightForm;
  auto info = std::make_unique<TZeriruModuleInfo>();
  info->ModuleHandle = moduleHandle;
  info->FileName = object->fileName;
  info->DebugPassword.clear();
  // Starts with an empty password marked valid; RecheckPasswords later retries only entries marked
  // invalid.
  info->DebugPasswordValid = true;
  if (const auto st = StatFile(info->FileName)) {
    info->LastWriteTime = WriteTimeOf(*st);
    // The size is clamped to UINT32_MAX; when stat fails, time and size keep their defaults.
    info->FileSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st->st_size), UINT32_MAX));
  }
  TElfFile elf;
  const bool elfOpen = elf.Open(info->FileName);
  if (elfOpen) info->FileVersion = FileVersionOf(info->FileName, elf);
  if (light) {
    // The unknown kind marks a light entry, which FindModule replaces once the light form is over.
    info->Kind = kModuleKindUnknown;
  } else {
    // Exports are read only for shared objects other than the main program, and only when the ELF
    // file opened.
    if (!object->isMainProgram && elfOpen) FillExports(*info, *object, elf);
    info->Kind = IsLibrary(*object) ? kModuleKindLibrary : kModuleKindExecutable;
  }
  // The name is the module's file name, so these options publish only when this module is the
  // running one.
  info->Options = std::make_unique<TZeriruModuleOptionsEx>(info->FileName, true);
  info->HasReporterData = LoadEmbeddedData(*info, light);
  IModuleDebugInfo *debugInfo = TheReporter().ModuleDebugInfo.load();
  // A password check needs a provider, reporter data, the full form, data version 500 or more and
  // a non-empty check value.
  if (debugInfo && info->HasReporterData && !light && info->DataVersion >= 500 && !info->DebugCheck.empty())
    debugInfo->CheckPassword(*info, nullptr);
  if (!info->HasReporterData) {
    // Without reporter data the entry gets the current version, compile date 0, no debug data and,
    // in the full form, a fallback source from the provider.
    info->DataVersion = kCurrentDataVersion;
    info->CompileDate = 0;
    info->DebugData.reset();
    if (!light && debugInfo) info->FallbackDebugInfo = debugInfo->ForeignSource(*info);
  }
  // The running module is skipped; its own options are the ones it publishes.
  if (moduleHandle != CurrentModuleHandle()) {
    // Needs a nonzero marker byte and more than one byte, the form Notify writes; parsing starts
    // after the marker.
    if (const auto payload = ReadModuleBlock(moduleHandle); payload && payload->size() > 1 && (*payload)[0] != 0) {
      // Options the module published at run time override its built-in ones.
      TZeriruModuleOptions published("", false);
      // Any EStreamError from a malformed payload leaves the built-in options in place; other
      // exceptions propagate.
      TByteReader r(payload->data() + 1, payload->size() - 1);
      try {
        published.LoadFromStream(r);
        info->Options->BeginUpdate();
        info->Options->Assign(&published);
        info->Options->EndUpdate();
      } catch (const EStreamError &) {
      }
    }
  }
  return info;
}

TZeriruModuleInfo *TZeriruModulesList::FindModule(std::uintptr_t moduleHandle) {
  // Handle 0 returns null without any registration attempt.
  if (!moduleHandle) return nullptr;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if ((*it)->ModuleHandle != moduleHandle) continue;
    // A full entry, or any entry while the light form is still on, is returned as it is.
    if ((*it)->Kind != kModuleKindUnknown || TheReporter().LightForm) return it->get();
    // Erasing frees the old entry, so pointers returned for it earlier no longer hold.
    items_.erase(it);  // registered in the light form, which is over: register in full
    break;
  }
  // A failed registration is not stored, so the next lookup tries again.
  auto info = Register(moduleHandle);
  if (!info) return nullptr;
  items_.push_back(std::move(info));
  return items_.back().get();
}

TZeriruModuleInfo *TZeriruModulesList::FindModuleOfAddress(std::uintptr_t address) {
  // Null when the address lies in no loaded object.
  const auto object = platform::LoadedObjectOfAddress(address);
  return object ? FindModule(object->handle) : nullptr;
}

void TZeriruModulesList::DropChangedModules() {
  // A module whose file vanished or whose modification time changed is dropped; its next lookup
  // registers it afresh.
  const auto dropped = std::erase_if(items_, [](const std::unique_ptr<TZeriruModuleInfo> &info) {
    const auto st = StatFile(info->FileName);
    return !st || WriteTimeOf(*st) != info->LastWriteTime;
  });
  if (dropped)
    if (IModuleDebugInfo *debugInfo = TheReporter().ModuleDebugInfo.load()) debugInfo->ForgetModules();
}

void TZeriruModulesList::Collect(const std::vector<std::uintptr_t> &loadedHandles) {
  // Entries whose handle is not among loadedHandles are dropped first.
  const auto dropped = std::erase_if(items_, [&](const std::unique_ptr<TZeriruModuleInfo> &info) {
    return std::find(loadedHandles.begin(), loadedHandles.end(), info->ModuleHandle) == loadedHandles.end();
  });
  if (dropped)
    if (IModuleDebugInfo *debugInfo = TheReporter().ModuleDebugInfo.load()) debugInfo->ForgetModules();
  const bool wasLight = TheReporter().LightForm;
  // New modules are registered in the light form, and the previous setting is restored afterwards;
  // the list ends sorted by handle.
  TheReporter().LightForm = true;
  for (const auto handle : loadedHandles) FindModule(handle);
  TheReporter().LightForm = wasLight;
  std::sort(items_.begin(), items_.end(),
            [](const auto &a, const auto &b) { return a->ModuleHandle < b->ModuleHandle; });
}

void TZeriruModulesList::RecheckPasswords(const void *exceptionRecord) {
  IModuleDebugInfo *debugInfo = TheReporter().ModuleDebugInfo.load();
  if (!debugInfo) return;
  // Retries only entries with reporter data, an invalid password, version 500 or more and a check
  // value, passing the exception record along.
  for (auto &info : items_)
    if (info->HasReporterData && !info->DebugPasswordValid && info->DataVersion >= 500 && !info->DebugCheck.empty())
      debugInfo->CheckPassword(*info, exceptionRecord);
}

void StartModulesList() {
  // Starting twice does nothing; the shared block is started after the list exists.
  if (TheReporter().Modules) return;
  TheReporter().Modules = new TZeriruModulesList;
  StartModuleBlock();
}

void StopModulesList() {
  // The block stops first, then the provider forgets modules, then the list is deleted; entry
  // pointers are invalid after this.
  StopModuleBlock();
  if (IModuleDebugInfo *debugInfo = TheReporter().ModuleDebugInfo.load()) debugInfo->ForgetModules();
  delete TheReporter().Modules;
  TheReporter().Modules = nullptr;
}

TZeriruModulesList *ModulesList() { return TheReporter().Modules; }
void SetModuleDebugInfo(IModuleDebugInfo *debugInfo) { TheReporter().ModuleDebugInfo.store(debugInfo); }
void SetLightForm(bool on) { TheReporter().LightForm = on; }
bool LightForm() { return TheReporter().LightForm; }

TZeriruModuleInfo *FindModule(std::uintptr_t moduleHandle) {
  return TheReporter().Modules ? TheReporter().Modules->FindModule(moduleHandle) : nullptr;
}

TZeriruModuleInfo *FindModuleOfAddress(std::uintptr_t address) {
  return TheReporter().Modules ? TheReporter().Modules->FindModuleOfAddress(address) : nullptr;
}

void DropChangedModules() {
  if (TheReporter().Modules) TheReporter().Modules->DropChangedModules();
}

TZeriruModuleOptionsEx &CurrentZeriruVuvOptions() {
  TZeriruModuleInfo *info = FindModule(CurrentModuleHandle());
  // Throws when the running module cannot be registered; FindCurrentZeriruVuvOptions returns null
  // instead.
  if (!info) throw EAssertionFailed(kCurrentOptionsAssertion);
  return *info->Options;
}

TZeriruModuleOptionsEx *FindCurrentZeriruVuvOptions() {
  TZeriruModuleInfo *info = FindModule(CurrentModuleHandle());
  return info ? info->Options.get() : nullptr;
}

bool IsLibraryModule(std::uintptr_t moduleHandle) {
  const auto object = platform::LoadedObjectOfHandle(moduleHandle);
  return object && IsLibrary(*object);
}

namespace {
std::optional<std::uint16_t> ReporterDataVersion(std::uintptr_t moduleHandle) {
  const auto object = platform::LoadedObjectOfHandle(moduleHandle);
  if (!object || object->fileName.empty()) return std::nullopt;
  TElfFile elf;
  if (elf.Open(object->fileName)) {
    // The section form needs at least 6 bytes: a 4-byte signature and then a 2-byte version,
    // copied out with memcpy in host byte order.
    if (const auto section = elf.Section(kReporterSectionName); section && section->size() >= 6) {
      std::uint32_t signature;
      std::uint16_t version;
      std::memcpy(&signature, section->data(), 4);
      std::memcpy(&version, section->data() + 4, 2);
      if (IsReporterSignature(signature)) return NormalizeDataVersion(version);
    }
  }
  // Without a usable section, the first two bytes of the appended block give the version.
  if (const auto appended = ReadAppendedBlock(object->fileName); appended && appended->size() >= 2) {
    std::uint16_t version;
    std::memcpy(&version, appended->data(), 2);
    return NormalizeDataVersion(version);
  }
  return std::nullopt;
}
}  // namespace

bool HasReporterData(std::uintptr_t moduleHandle) { return ReporterDataVersion(moduleHandle).has_value(); }

bool HasCurrentReporterData(std::uintptr_t moduleHandle) {
  const auto version = ReporterDataVersion(moduleHandle);
  // 6006 is the same value as kCurrentDataVersion.
  return version && *version >= 6006;
}

std::optional<std::uintptr_t> ReadSymbol(std::uint8_t id) {
  TZeriruModuleInfo *info = FindModule(CurrentModuleHandle());
  if (!info) return std::nullopt;
  const std::string &table = info->SymbolTable;
  // Records are 9 bytes: an id byte and a 4-byte value, with the last 4 bytes not read here. The
  // first record with the id wins, and a partial record at the end is ignored.
  for (std::size_t at = 0; at + 9 <= table.size(); at += 9) {
    if (static_cast<std::uint8_t>(table[at]) != id) continue;
    std::uint32_t value;
    std::memcpy(&value, table.data() + at + 1, 4);
    return info->ModuleHandle + 0x1000 + value;
  }
  return std::nullopt;
}
