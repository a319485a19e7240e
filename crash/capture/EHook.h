#pragma once
// Code, import and virtual-method patching: how the reporter attaches itself to a compiled program
// without its cooperation. Every patch is recorded and undone by EHookDone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exception.h"

DECLARE_EXCEPTION(EHookError, Exception)
DECLARE_EXCEPTION(EProcNull, EHookError)
DECLARE_EXCEPTION(EHookingError, EHookError)
DECLARE_EXCEPTION(ESharedArea, EHookError)

// Redirects routine to replacement. The returned trampoline runs the routine as before: its first
// whole instructions (at least 5 bytes), moved and fixed up, then a jump to the rest. A routine is hooked
// once; a second request returns the first trampoline.
void *HookCode(void *routine, void *replacement, const std::string &name);
// Writes the saved first bytes back and frees the trampoline; false when the routine is not hooked.
bool UnhookCode(void *routine);

template <class F>
F HookCode(F routine, F replacement, const std::string &name) {
  return reinterpret_cast<F>(HookCode(reinterpret_cast<void *>(routine), reinterpret_cast<void *>(replacement), name));
}

// Replaces, in the GOT of each named loaded module ("" or the program's file name for the program,
// otherwise a library's file name or path), the slots of routineName imported from libraryName by
// replacement. Returns whether any slot was patched; *previous receives the routine's address in the
// library. Nothing patched and !allowMissing raises EHookingError.
bool HookImport(const std::vector<std::string> &moduleNames, const std::string &libraryName, bool allowMissing,
                void **previous, void *replacement, const std::string &routineName, bool record = true);

// Virtual slots of C++ classes: vtable is the address an object's vtable pointer holds.
void *PatchVmtSlot(void **vtable, int slotIndex, void *method);
void RestoreVmtSlot(void **vtable, int slotIndex);

void WriteCode(void *address, const void *bytes, std::size_t count);
// 0xE9 and the 32-bit displacement target - address - 5.
void WriteJump(void *address, void *target);
// The target of an import stub (jmp [rip+disp32], optionally after endbr64 and a bnd prefix) whose
// pointer is readable; else the address itself.
void *FollowImportStub(void *address);

// "EHook.Init" and "EHook.Done": the latter undoes every recorded patch, code patches last to first.
void EHookInit();
void EHookDone();

// Code patches currently in force (for tests and the report).
std::size_t HookedCodeCount();
