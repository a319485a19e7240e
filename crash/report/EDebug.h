#pragma once
// Address resolution: turns a code address into module, unit, class, procedure and line, from the
// module's own debug block, a foreign debug source, or its exported names, and hides the reporter's
// own units.
#include <cstdint>
#include <functional>
#include <string>

#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruStackList.h"
#include "crash/report/DebugBlock.h"
#include "crash/report/EForeignDebug.h"

// A module as the search sees it: the registry's entry in this process, or a file read by a tool.
struct TResolveModule {
  std::uintptr_t handle = 0;
  std::string fileName;
  TDebugBlock *block = nullptr;  // none without an own debug block
  TBlockNames names;
  const TZeriruFunctionsList *exports = nullptr;
  TELDebugInfoSource *foreign = nullptr;
  TCodeReader code;
  bool showHiddenUnits = false;  // tools show the reporter's own units, as its own error report does
};

// Fills all fields but ThreadId, IsLiveStack, IsFaultAddress and the leak group: own block, then the
// foreign source, then the exports. module may be none (Kind 0).
void ResolveInModule(const TResolveModule *module, std::uintptr_t address, TZeriruStackEntry &entry);

// In this process, through the module registry. Never fails.
void ResolveAddress(std::uintptr_t address, std::uint32_t threadId, TZeriruStackEntry &entry, bool isFaultAddress,
                    bool isLiveStack);
// For the disassembly: looks for a foreign source of a module without names before giving up.
void ResolveAddressWithForeign(std::uintptr_t address, TZeriruStackEntry &entry);
// "Unit.Class.Procedure" with the unit's extension dropped and empty parts skipped.
std::string LocationName(const TZeriruStackEntry &entry);

// Set while the reporter reports an error inside itself: then its own units (HiddenUnits) are shown.
void SetHandlingOwnError(bool on);
bool HandlingOwnError();

// Drops the block indexes kept per registered module; the registry calls it when it frees entries.
void ForgetDebugBlocks();

// Hands resolution to capture: the call-stack scan's resolution handler and the module registry's
// debug information (password check, foreign sources, forgetting). The start-up calls it; so does a
// test that resolves through the scan or registers modules.
void InstallResolution();

// The export-name rules: fills UnitName, ClassName, ProcedureName and Kind from an exported name.
void ApplyExportName(const std::string &name, TZeriruStackEntry &entry);
// Takes a foreign source's answer; false when it does not count (no procedure name).
bool ApplyForeignAnswer(const TELLocationInfo &answer, TZeriruStackEntry &entry);

// The password check of a module's debug data (run while the module is registered, data version 500
// and above): asks the module's password-request exports, then the program's receivers.
void CheckDebugPassword(TZeriruModuleInfo &module, const void *exceptionRecord = nullptr);
// The program's password-request receivers: given the module, the password so far and the exception
// record (none while modules are registered outside an exception), the password.
using TPasswordRequestReceivers =
    std::function<std::string(const TZeriruModuleInfo &, const std::string &, const void *exceptionRecord)>;
void SetPasswordRequestReceivers(TPasswordRequestReceivers receivers);
