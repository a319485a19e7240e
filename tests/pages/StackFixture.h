#pragma once
// A call stack of two threads (the faulting one with a unit-only entry of the executable, which the
// list leaves out, and another running thread with the stack of the thread that started it) and one
// memory leak, with what the registries know of them.
#include <string>
#include <vector>

#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruStackList.h"
#include "crash/report/ListRows.h"
#include "crash/report/ReportInput.h"

namespace pagestest {

inline constexpr std::uintptr_t kProgram = 0x400000, kLibrary = 0x7f0000000000;

inline TZeriruStackEntry Entry(std::uint32_t thread, bool live, bool fault, std::uint8_t kind, std::uintptr_t module,
                               std::uintptr_t address, const std::string &procedure, int line = 0, unsigned offset = 0) {
  TZeriruStackEntry e;
  e.ThreadId = thread;
  e.IsLiveStack = live;
  e.IsFaultAddress = fault;
  e.Kind = kind;
  e.ModuleHandle = module;
  e.ModuleFileName = module == kProgram ? "/opt/app/balancos" : "/usr/lib/libqt.so.6";
  e.Address = address;
  e.UnitName = kind >= kEntryUnit ? "UMirlon.cpp" : "";
  e.ClassName = "TMirlon";
  e.ProcedureName = procedure;
  e.Line = line;
  e.LineOffset = offset;
  return e;
}

inline TZeriruStackList TwoThreads() {
  TZeriruStackList stack;
  stack.Add(Entry(100, true, true, kEntryLine, kProgram, 0x401000, "BitBtn5Click", 248, 3));
  stack.Add(Entry(100, true, false, kEntryLine, kProgram, 0x401100, "ApplyAndRefresh", 90, 1));
  stack.Add(Entry(100, true, false, kEntryUnit, kProgram, 0x401200, "Hidden"));  // unit only, in the executable
  stack.Add(Entry(100, true, false, kEntryProcedure, kLibrary, 0x7f0000001000, "QWidget::event"));
  stack.Add(Entry(200, true, false, kEntryLine, kProgram, 0x402000, "Execute", 12, 0));
  stack.Add(Entry(200, true, false, kEntryModule, kLibrary, 0x7f0000002000, ""));  // kind 1: not shown
  stack.Add(Entry(300, false, false, kEntryLine, kProgram, 0x403000, "StartWorker", 30, 4));
  TZeriruStackEntry leak = Entry(0, true, false, kEntryLine, kProgram, 0x404000, "Leaky", 7, 1);
  leak.IsLeak = true;
  leak.LeakTypeName = "Data";
  leak.LeakSize = 48;
  leak.LeakCount = 2;
  stack.Add(leak);
  return stack;
}

inline std::vector<ReportThread> Threads() {
  return {{100, 5, "TWorkerThread", true}, {300, 0, "", false}};
}

inline TListModuleLookup Modules() {
  return [](std::uintptr_t handle) -> std::optional<TListModuleFacts> {
    if (handle == kProgram) return TListModuleFacts{kModuleKindExecutable, 46000.5};
    if (handle == kLibrary) return TListModuleFacts{kModuleKindLibrary, 0};
    return std::nullopt;
  };
}

}  // namespace pagestest
