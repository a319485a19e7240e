/*
 * Resolves code addresses in this process into stack entries naming module, unit, class, procedure
 * and line. ResolveAddress finds the loaded object and its registered module, then fills a
 * TResolveModule with the module's cached debug block, password names, exports, foreign source and
 * a code reader. ResolveInModule tries the own block first, then the foreign source, then the
 * exports. Debug blocks are built on first use and cached per module entry in the reporter's stage
 * state; ForgetDebugBlocks drops them. InstallResolution must run before the call-stack scan or
 * the registry can reach this code.
 */
#include "crash/report/EDebug.h"

#include <dlfcn.h>
#include <elf.h>
#include <strings.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "crash/capture/CurrentModule.h"
#include "crash/capture/Reporter.h"
#include "crash/capture/ZeriruCallStack.h"
#include "crash/report/ELogManager.h"
#include "crash/report/ReportStage.h"
#include "crash/report/SymbolName.h"
#include "platform/LoadedObjects.h"

namespace {

// The index of each registered module's block, kept while the entry stays the same.
struct TCachedBlock {
  // handle, lastWriteTime, data and size are the key the block was built from; BlockOf rebuilds
  // the block when any of them differs from the module entry.
  std::uintptr_t handle = 0;
  std::int64_t lastWriteTime = 0;
  // Compared by address only: the same string object with new contents is caught only through
  // size.
  const std::string *data = nullptr;
  std::size_t size = 0;
  std::unique_ptr<TDebugBlock> block;
};
// Lives in the reporter's DebugBlocks stage slot, so the reporter owns every cached block.
struct TBlockIndex : zeriru::StageState {
  std::map<const TZeriruModuleInfo *, TCachedBlock> blocks;
};

// The reporter's index, made on first use.
std::map<const TZeriruModuleInfo *, TCachedBlock> &Blocks() {
  zeriru::Reporter &reporter = TheReporter();
  // A reference to the slot itself, so the make_unique below stores the index in the reporter.
  std::unique_ptr<zeriru::StageState> &index = ReportStageOf(reporter).DebugBlocks;
  std::lock_guard lock(reporter.StagesLock);
  // Only the first call creates the index; later calls return the same map.
  if (!index) index = std::make_unique<TBlockIndex>();
  return static_cast<TBlockIndex &>(*index).blocks;
}

// Returns null when the module has no debug data. Example: a module re-registered at another
// handle no longer matches the cached handle, so its block is built again.
TDebugBlock *BlockOf(const TZeriruModuleInfo &module) {
  // The first need of the block: its stream is inflated here, not when the module was registered.
  const std::string *data = module.DebugData.Get();
  if (!data) return nullptr;
  // operator[] inserts an empty entry with no block on first lookup, so the condition below holds
  // and the block is built.
  TCachedBlock &c = Blocks()[&module];
  if (!c.block || c.handle != module.ModuleHandle || c.lastWriteTime != module.LastWriteTime ||
      c.data != data || c.size != data->size()) {
    c.handle = module.ModuleHandle;
    c.lastWriteTime = module.LastWriteTime;
    c.data = data;
    c.size = data->size();
    // The old block is destroyed here, so a pointer returned by an earlier call is no longer valid
    // once the module entry changes.
    c.block = std::make_unique<TDebugBlock>(*data, module.DataVersion);
  }
  return c.block.get();
}

}  // namespace

// Destroys every cached block, so every pointer BlockOf has handed out becomes invalid.
void ForgetDebugBlocks() { Blocks().clear(); }

namespace {

// Code of a loaded module: readable when it lies in one of the module's readable loaded segments,
// which stay mapped while the module is loaded (no maps snapshot per frame).
// The reader refers to `object`, which must outlive it (one resolution).
TCodeReader ModuleCodeReader(const platform::LoadedObject &object) {
  // Captures `object` by reference, which is why it must outlive the reader.
  return [&object](std::uintptr_t address, std::uint8_t *out, std::size_t count) {
    for (int i = 0; i < object.phnum; ++i) {
      const auto &ph = object.phdr[i];
      // Only the file-backed part (p_filesz) of a segment counts as readable here.
      const std::uintptr_t start = object.loadBias + ph.p_vaddr, end = start + ph.p_filesz;
      // The whole span [address, address + count) must fit in one segment. Example: start 0x400000
      // and p_filesz 0x100 give end 0x400100; a read of 8 at 0x4000FC ends at 0x400104 and is
      // skipped.
      if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_R) || address < start || address + count > end) continue;
      std::memcpy(out, reinterpret_cast<const void *>(address), count);
      return true;
    }
    // No segment holds the span: nothing is written to `out`.
    return false;
  };
}

void ResetEntry(TZeriruStackEntry &entry) {
  const TStackEntrySource source = entry.Source;  // how the scan found it is not resolution's to change
  // Every other field returns to its default, so nothing from an earlier resolution stays in the
  // entry.
  entry = TZeriruStackEntry{};
  entry.Source = source;
}

std::string WithoutExtension(const std::string &name) {
  // The last dot wins: "a.b.pas" gives "a.b"; a name without a dot stays whole.
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FileNamePart(const std::string &path) {
  // Both separators count, so "dir\\Unit.pas" and "dir/Unit.pas" both give "Unit.pas".
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty parts are kept, so the count is always separators plus one: "a..b" gives {"a", "", "b"}
// and "" gives {""}.
std::vector<std::string> SplitAt(const std::string &s, char c) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const auto at = s.find(c, from);
    parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

void UnderscoreLeadingAt(std::string &name) {
  if (!name.empty() && name[0] == '@') name[0] = '_';
}

// "Unit.Procedure" or "Unit.Class.Procedure": Kind 3; other counts leave the entry as it is.
void SplitDottedName(const std::string &name, TZeriruStackEntry &entry) {
  const auto parts = SplitAt(name, '.');
  if (parts.size() == 2) {
    // The unit gets kUnitSourceExtension appended, which LocationName drops again. Example:
    // "Main.Form.Show" gives unit "Main" plus the extension, class "Form", procedure "Show".
    entry.UnitName = CutName(std::string(parts[0]).append(fault_log::kUnitSourceExtension));
    entry.ClassName.clear();
    entry.ProcedureName = CutName(parts[1]);
    entry.Kind = kEntryUnit;
  } else if (parts.size() == 3) {
    entry.UnitName = CutName(std::string(parts[0]).append(fault_log::kUnitSourceExtension));
    entry.ClassName = CutName(parts[1]);
    entry.ProcedureName = CutName(parts[2]);
    entry.Kind = kEntryUnit;
  }
}

// Leftmost export whose [Address, Address + Size] holds the address (both ends inclusive).
const TZeriruFunctionInfo *FindExport(const TZeriruFunctionsList &exports, std::uintptr_t address) {
  // The halving search needs the exports sorted by Address.
  int lo = 0, hi = exports.Count() - 1, found = -1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const auto &f = exports.Item(mid);
    if (f.Address <= address && address <= f.Address + f.Size) {
      found = mid;
      // A match keeps searching to the left, so the leftmost holding export is found.
      hi = mid - 1;
    } else if (address < f.Address) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  if (found >= 0) return &exports.Item(found);
  // The halving search steps over an export that holds a shorter one inside its range (the sizes
  // make the order by address no order by end): look at every export that starts at or before it.
  for (int i = 0; i < exports.Count() && exports.Item(i).Address <= address; ++i)
    if (address <= exports.Item(i).Address + exports.Item(i).Size) return &exports.Item(i);
  // No export covers the address: the caller keeps the entry at module level.
  return nullptr;
}

bool SearchOwnBlock(const TResolveModule &module, std::uintptr_t address, TZeriruStackEntry &entry) {
  if (!module.block) return false;
  // The block search gets the module handle plus 0x1000, the names (version, password) and the
  // code reader.
  if (!module.block->Search(module.handle + 0x1000, address, module.names, module.code, entry)) return false;
  // Hiding is skipped for tools (showHiddenUnits) and while the reporter handles its own error.
  if (!module.showHiddenUnits && !HandlingOwnError() && IsHiddenUnit(entry.UnitName)) {
    // The reporter's own code never shows: module level, and the foreign source may still answer.
    entry.Kind = kEntryModule;
    entry.UnitName.clear();
    entry.ClassName.clear();
    entry.ProcedureName.clear();
    entry.Line = 0;
    entry.LineOffset = 0;
    // Returning false lets ResolveInModule go on to the foreign source and the exports.
    return false;
  }
  return true;
}

TPasswordRequestReceivers &Receivers() { return ReportStageOf().PasswordReceivers; }

// Forwards the registry's debug-information calls to the free functions here; InstallResolution
// installs one instance.
class RegistryDebugInfo : public IModuleDebugInfo {
 public:
  void CheckPassword(TZeriruModuleInfo &module, const void *exceptionRecord) override {
    CheckDebugPassword(module, exceptionRecord);
  }
  std::shared_ptr<TELDebugInfoSource> ForeignSource(const TZeriruModuleInfo &module) override {
    return ForeignSourceFactory(module);
  }
  void ForgetModules() override { ForgetDebugBlocks(); }
};

// The module's own password-request export, when it has one.
std::string PasswordFromModule(const TZeriruModuleInfo &module, const void *exceptionRecord) {
  // The callee is told 255, so the last zero byte stays even when it fills the buffer.
  char buffer[256] = {};  // up to 255 characters and the terminating zero
  // A library by its name; the program itself is not known to the loader by its path.
  void *self = ::dlopen(module.FileName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  // A null path gives the program's handle, whose dlsym also searches other objects, which is why
  // `own` checks where the symbol lies.
  if (!self) self = ::dlopen(nullptr, RTLD_LAZY);
  if (!self) return {};
  auto own = [&](const char *name) -> void * {
    void *symbol = ::dlsym(self, name);
    Dl_info info{};
    if (!symbol || !::dladdr(symbol, &info)) return nullptr;
    // Only the module's own export counts, not one found elsewhere in the search order.
    const auto object = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    // Compares the containing object's base address with ModuleHandle, so ModuleHandle must be the
    // module's load base.
    return object == module.ModuleHandle ? symbol : nullptr;
  };
  // The signatures of the reporter's own exports (Events): record, buffer, its length.
  if (void *ex = exceptionRecord ? own("ZeriruVuv_PasswordRequestEventEx") : nullptr) {
    reinterpret_cast<void (*)(const void *, char *, int)>(ex)(exceptionRecord, buffer, sizeof buffer - 1);
  } else if (void *plain = own("ZeriruVuv_PasswordRequestEvent")) {
    reinterpret_cast<void (*)(char *, int)>(plain)(buffer, sizeof buffer - 1);
  }
  ::dlclose(self);
  return std::string(buffer);
}

}  // namespace

// Example of the '@' form: "@Unit@Class@Proc$qqrv" is cut at '$' to "@Unit@Class@Proc", loses its
// leading '@', and its '@'s become dots, giving "Unit.Class.Proc", which SplitDottedName splits
// into three parts.
void ApplyExportName(const std::string &exportName, TZeriruStackEntry &entry) {
  std::string name = exportName;
  if (name.size() > 1 && name[0] == '@' && name[1] != '$' && name.find('$') != std::string::npos) {
    name.erase(name.find('$'));
    if (!name.empty() && name.back() == '@') name.pop_back();
    name.erase(0, 1);
    // "@@" becomes "@_", so the second '@' survives as an underscore: "Unit@@Init" turns into
    // "Unit._Init".
    if (const auto at = name.find("@@"); at != std::string::npos) name[at + 1] = '_';
    for (std::size_t i = 0; i < name.size(); ++i)
      if (name[i] == '@') {
        name[i] = '.';
        ++i;  // the character after it stays
      }
    SplitDottedName(name, entry);
  } else if (name.find('.') != std::string::npos) {
    // Anything from the first '@' on is dropped: "Unit.Proc@8" gives "Unit.Proc".
    if (const auto at = name.find('@'); at != std::string::npos) name.erase(at);
    SplitDottedName(name, entry);
  } else if (name.size() > 2 && name[0] == '_' && name[1] == 'Z') {
    // An Itanium-mangled C++ name: class and procedure from its demangled form.
    const TSymbolParts parts = SplitSymbolName(name);
    entry.UnitName.clear();
    entry.ClassName = CutName(parts.ClassName);
    entry.ProcedureName = CutName(parts.ProcedureName);
    entry.Kind = kEntryProcedure;
  } else if (name.empty() || name[0] != '?') {
    entry.UnitName.clear();
    entry.ClassName.clear();
    entry.ProcedureName = CutName(name);
    entry.Kind = kEntryProcedure;
  }
  // Runs in every branch, including the one that leaves the names alone.
  UnderscoreLeadingAt(entry.ProcedureName);
}

bool ApplyForeignAnswer(const TELLocationInfo &answer, TZeriruStackEntry &entry) {
  if (answer.ProcedureName.empty()) return false;
  entry.Address = answer.Address;
  // The unit comes from UnitName or else SourceFile, with its directory stripped.
  entry.UnitName = CutName(FileNamePart(answer.UnitName.empty() ? answer.SourceFile : answer.UnitName));
  const auto parts = SplitAt(answer.ProcedureName, '.');
  // Three or more parts: only the last two count. Example: "A.B.C.D" gives class "C" and procedure
  // "D".
  if (parts.size() >= 3) {
    entry.ClassName = CutName(parts[parts.size() - 2]);
    entry.ProcedureName = CutName(parts.back());
  } else if (parts.size() == 2) {
    // With two parts, the first is the class unless it names the unit, compared case-insensitively
    // without extension. Example: unit "Main.pas" with "main.Run" gives no class.
    const bool isUnit = ::strcasecmp(parts[0].c_str(), WithoutExtension(entry.UnitName).c_str()) == 0;
    entry.ClassName = isUnit ? std::string() : CutName(parts[0]);
    entry.ProcedureName = CutName(parts[1]);
  } else {
    entry.ClassName.clear();
    entry.ProcedureName = CutName(answer.ProcedureName);
  }
  UnderscoreLeadingAt(entry.ProcedureName);
  entry.Line = answer.Line;
  // A negative or zero offset is stored as 0.
  entry.LineOffset = answer.LineOffset > 0 ? static_cast<std::uint32_t>(answer.LineOffset) : 0;
  // Kind is the most specific level that has data: a line, then a unit, then a procedure, then the
  // module.
  if (entry.Line != 0) entry.Kind = kEntryLine;
  else if (!entry.UnitName.empty()) entry.Kind = kEntryUnit;
  else if (!entry.ProcedureName.empty()) entry.Kind = kEntryProcedure;
  else entry.Kind = entry.ModuleHandle ? kEntryModule : kEntryNoModule;
  return true;
}

void ResolveInModule(const TResolveModule *module, std::uintptr_t address, TZeriruStackEntry &entry) {
  if (module) {
    entry.ModuleHandle = module->handle;
    entry.ModuleFileName = module->fileName;
    if (SearchOwnBlock(*module, address, entry)) return;
    if (module->foreign) {
      TELLocationInfo answer;
      answer.Address = address;
      answer.Source = module->foreign;
      if (module->foreign->FindLocation(address, answer) && ApplyForeignAnswer(answer, entry)) return;
    }
  }
  // This fallback is reached with no module or when neither the own block nor the foreign source
  // answered. It keeps the raw address with no line, and with a module it takes the name of an
  // export covering the address, if any.
  entry.Kind = kEntryNoModule;
  entry.Address = address;
  entry.Line = 0;
  if (!module) return;
  entry.Kind = kEntryModule;
  if (module->exports && module->exports->Count() > 0)
    if (const auto *f = FindExport(*module->exports, address)) ApplyExportName(f->Name, entry);
}

void ResolveAddress(std::uintptr_t address, std::uint32_t threadId, TZeriruStackEntry &entry, bool isFaultAddress,
                    bool isLiveStack) {
  // Clears the entry first, so it holds only this resolution and keeps only its Source.
  ResetEntry(entry);
  entry.ThreadId = threadId;
  entry.IsLiveStack = isLiveStack;
  entry.IsFaultAddress = isFaultAddress;
  entry.IsLeak = false;
  const auto object = platform::LoadedObjectOfAddress(address);
  // The address is outside every loaded object, or the object is not registered: no module.
  TZeriruModuleInfo *info = object ? FindModule(object->handle) : nullptr;
  if (!info) {
    ResolveInModule(nullptr, address, entry);
    return;
  }
  TResolveModule module;
  module.handle = info->ModuleHandle;
  module.fileName = info->FileName;
  // May build the debug block now, on its first need.
  module.block = BlockOf(*info);
  module.names.version = info->DataVersion;
  module.names.password = info->DebugPassword;
  module.names.passwordValid = info->DebugPasswordValid;
  module.exports = &info->Exports;
  module.foreign = info->FallbackDebugInfo.get();
  // The reader is used only inside ResolveInModule below, while `object` is still in scope.
  module.code = ModuleCodeReader(*object);
  ResolveInModule(&module, address, entry);
}

void ResolveAddressWithForeign(std::uintptr_t address, TZeriruStackEntry &entry) {
  ResolveAddress(address, 0, entry, false, true);
  // A Kind above module level means names were found and nothing more is tried.
  if (entry.Kind > kEntryModule) return;
  TZeriruModuleInfo *info = FindModuleOfAddress(address);
  // A foreign source is made at most once per module. A module that already has one, even one that
  // did not answer, is not tried again.
  if (!info || info->FallbackDebugInfo) return;
  // Stored in the module entry, so later resolutions use it too.
  info->FallbackDebugInfo = ForeignSourceFactory(*info);
  if (info->FallbackDebugInfo) ResolveAddress(address, 0, entry, false, true);
}

// Example: unit "Main.pas", no class, procedure "Run" gives "Main.Run".
std::string LocationName(const TZeriruStackEntry &entry) {
  std::string result;
  for (const std::string &part : {WithoutExtension(entry.UnitName), entry.ClassName, entry.ProcedureName}) {
    if (part.empty()) continue;
    if (!result.empty()) result += '.';
    result += part;
  }
  return result;
}

void InstallResolution() {
  zeriru::Reporter &reporter = TheReporter();
  std::unique_ptr<IModuleDebugInfo> &debugInfo = ReportStageOf(reporter).DebugInfo;
  {
    std::lock_guard lock(reporter.StagesLock);
    // Created once under the lock and owned by the stage; later calls reuse it.
    if (!debugInfo) debugInfo = std::make_unique<RegistryDebugInfo>();
  }
  SetResolveAddressHandler(&ResolveAddress);
  SetModuleDebugInfo(debugInfo.get());
}

// A single flag on the reporter, seen by every thread that resolves.
void SetHandlingOwnError(bool on) { TheReporter().HandlingOwnError = on; }
bool HandlingOwnError() { return TheReporter().HandlingOwnError; }

void SetPasswordRequestReceivers(TPasswordRequestReceivers receivers) { Receivers() = std::move(receivers); }

void CheckDebugPassword(TZeriruModuleInfo &module, const void *exceptionRecord) {
  std::string password = PasswordFromModule(module, exceptionRecord);
  module.DebugPassword = password;
  module.DebugPasswordValid = IsDebugPasswordValid(module.DebugCheck, password);
  // The receivers are not asked when the password is already valid, when the module is the
  // reporter's own current module, or when none are set.
  if (module.DebugPasswordValid || module.ModuleHandle == CurrentModuleHandle() || !Receivers()) return;
  // The receivers get the password found so far; their answer replaces it and is checked again.
  password = Receivers()(module, password, exceptionRecord);
  module.DebugPassword = password;
  module.DebugPasswordValid = IsDebugPasswordValid(module.DebugCheck, password);
}
