#pragma once
// The process-wide registry of loaded modules the reporter has met: file facts, exported functions,
// each module's options and embedded debug data. Entries are made on first lookup.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crash/capture/DebugData.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "platform/Exception.h"

DECLARE_EXCEPTION(EAssertionFailed, Exception)

// Foreign debug information of a module without embedded data (its readers come later).
class TELDebugInfoSource;

struct TZeriruFunctionInfo {
  std::string Name;
  std::uintptr_t Address = 0;
  std::uint32_t Size = 0;
};

class TZeriruFunctionsList {
 public:
  void Add(TZeriruFunctionInfo info) { items_.push_back(std::move(info)); }
  void SortByAddress();
  int Count() const { return static_cast<int>(items_.size()); }
  const TZeriruFunctionInfo &Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  // The function whose range holds address, if any.
  const TZeriruFunctionInfo *FindByAddress(std::uintptr_t address) const;
  const TZeriruFunctionInfo *FindByName(const std::string &name) const;

 private:
  std::vector<TZeriruFunctionInfo> items_;
};

enum : std::uint8_t { kModuleKindUnknown = 0, kModuleKindExecutable = 1, kModuleKindPackage = 2, kModuleKindLibrary = 3 };

struct TZeriruModuleInfo {
  std::uintptr_t ModuleHandle = 0;
  std::string FileName;
  std::string FileDescription;
  std::string FileVersion;
  std::uint32_t FileSize = 0;
  TZeriruFunctionsList Exports;
  std::uint8_t Kind = kModuleKindUnknown;
  std::uint16_t DataVersion = 0;
  double CompileDate = 0;
  std::unique_ptr<TZeriruModuleOptionsEx> Options;
  TDebugData DebugData;  // inflated at the first resolution
  std::shared_ptr<TELDebugInfoSource> FallbackDebugInfo;
  std::int64_t LastWriteTime = 0;  // nanoseconds since 1970 of the file's last write
  std::string DebugPassword;
  bool DebugPasswordValid = true;
  // Kept for the later steps: leak flags and the symbol table of the resource form.
  std::uint8_t LeakFlags = 0;
  std::uint8_t LeakFlagsFromMain = 0;
  std::string SymbolTable;
  std::string DebugCheck;
  bool HasReporterData = false;
};

class TZeriruModulesList {
 public:
  TZeriruModuleInfo *FindModule(std::uintptr_t moduleHandle);
  TZeriruModuleInfo *FindModuleOfAddress(std::uintptr_t address);
  // Deletes the entries whose files were written since they were registered.
  void DropChangedModules();
  // Brings the registry up to date with the modules loaded now (their handles): drops the entries of
  // modules no longer loaded, registers the others in the light form and sorts by handle.
  void Collect(const std::vector<std::uintptr_t> &loadedHandles);
  // Asks again for the debug password of every module whose password was not accepted: a program's
  // receivers are not listening yet when the modules are registered at start-up.
  void RecheckPasswords(const void *exceptionRecord);
  int Count() const { return static_cast<int>(items_.size()); }
  TZeriruModuleInfo &Item(int index) { return *items_.at(static_cast<std::size_t>(index)); }

 private:
  std::unique_ptr<TZeriruModuleInfo> Register(std::uintptr_t moduleHandle);
  std::vector<std::unique_ptr<TZeriruModuleInfo>> items_;
};

// Start-up and shutdown of the registry and of this module's shared "MODULE" block.
void StartModulesList();
void StopModulesList();
// None before start-up.
TZeriruModulesList *ModulesList();

// The light form (while the freeze watchdog starts): no exports, no debug data, Kind 0.
void SetLightForm(bool on);
bool LightForm();

// FindModule / FindModuleOfAddress on the process registry; none before start-up.
TZeriruModuleInfo *FindModule(std::uintptr_t moduleHandle);
TZeriruModuleInfo *FindModuleOfAddress(std::uintptr_t address);
void DropChangedModules();

// Options of the module this code belongs to; EAssertionFailed before start-up.
TZeriruModuleOptionsEx &CurrentZeriruVuvOptions();

// What the registry asks of resolution, which lives above capture and hands itself in at start-up
// (InstallResolution); without it modules are registered without a password check or a foreign source.
class IModuleDebugInfo {
 public:
  virtual ~IModuleDebugInfo() = default;
  // The password check of a module's debug data (data version 500 and above), with the exception
  // record in course when there is one.
  virtual void CheckPassword(TZeriruModuleInfo &module, const void *exceptionRecord) = 0;
  // A source of locations for a module without reporter data; null when none can read it.
  virtual std::shared_ptr<TELDebugInfoSource> ForeignSource(const TZeriruModuleInfo &module) = 0;
  // Drops what resolution keeps of registered modules; called when entries are freed.
  virtual void ForgetModules() = 0;
};
void SetModuleDebugInfo(IModuleDebugInfo *debugInfo);
// The same, or null before start-up, for the paths that go on without them.
TZeriruModuleOptionsEx *FindCurrentZeriruVuvOptions();
extern const char *const kCurrentOptionsAssertion;
inline constexpr const char *kCurrentOptionsAssertionUnit = "ExceptionLog";

bool IsLibraryModule(std::uintptr_t moduleHandle);
bool HasReporterData(std::uintptr_t moduleHandle);
bool HasCurrentReporterData(std::uintptr_t moduleHandle);
// Address of the symbol-table entry with that id in this module's resource-form data: CodeBase
// (handle + 0x1000) plus the entry's first value.
std::optional<std::uintptr_t> ReadSymbol(std::uint8_t id);
