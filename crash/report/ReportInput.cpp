/*
 * Turns the capture side's records into the flat report input. FillFromException copies the
 * exception record's stack pointer, fault thread and raise address, and the notify parameters'
 * context, stack copy and active control, into the input. It then looks up the main and faulting
 * modules in the record's module registry and copies the registry's rows through ModuleRowsOf.
 * ReportThreadsOf works apart from it: it maps each registry thread to a ReportThread. A missing
 * priority comes from the live thread, and a missing class from the thread's start routine or its
 * name.
 */
#include "crash/report/ReportInput.h"

#include "crash/capture/ZeriruExceptionRecord.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "crash/report/EDebug.h"
#include "platform/LoadedObjects.h"
#include "platform/ThreadPriority.h"

std::vector<ReportModuleRow> ModuleRowsOf(TZeriruModulesList &modules) {
  std::vector<ReportModuleRow> rows;
  // One row per registry entry, in the registry's order.
  for (int i = 0; i < modules.Count(); ++i) {
    const auto &m = modules.Item(i);
    rows.push_back({m.ModuleHandle, m.FileName, m.FileDescription, m.FileVersion, m.FileSize, m.LastWriteTime});
  }
  return rows;
}

namespace {
// A thread without an object of a thread class is named by the routine it was started with, else by
// the name it carries (a library's thread routine is seldom exported, but its threads are named).
std::string ThreadClassName(const TZeriruThreadEntry &thread) {
  if (!thread.ClassName.empty()) return thread.ClassName;
  // WindowsStartRoutine is preferred when set. When both routines are zero, resolution is skipped
  // and the thread's own name is used.
  const std::uintptr_t routine = thread.WindowsStartRoutine ? thread.WindowsStartRoutine : thread.StartRoutine;
  if (routine != 0) {
    TZeriruStackEntry entry;
    ResolveAddressWithForeign(routine, entry);
    // A procedure name beginning with '?' is not taken from resolution. A taken name is qualified
    // as Class.Procedure when its class is known.
    if (!entry.ProcedureName.empty() && entry.ProcedureName[0] != '?')
      return entry.ClassName.empty() ? entry.ProcedureName : entry.ClassName + "." + entry.ProcedureName;
    if (auto symbol = platform::SymbolOfAddress(routine); !symbol.empty()) return symbol;
  }
  // A thread id of 0 gives an empty class rather than a name lookup.
  return thread.ThreadId ? platform::ThreadName(thread.ThreadId) : std::string();
}
}  // namespace

std::vector<ReportThread> ReportThreadsOf(const TZeriruThreadsList &threads, std::uint32_t mainThreadId) {
  std::vector<ReportThread> result;
  for (int i = 0; i < threads.Count(); ++i) {
    const auto &t = threads.Item(i);
    ReportThread thread;
    thread.ThreadId = t.ThreadId;
    // With no registry priority and a zero id, the priority stays empty.
    if (t.Priority != kPriorityUnknown)
      thread.Priority = t.Priority;
    else if (t.ThreadId != 0)
      thread.Priority = platform::ThreadPriority(t.ThreadId);
    thread.ClassName = ThreadClassName(t);
    thread.IsMain = t.ThreadId == mainThreadId;
    result.push_back(thread);
  }
  return result;
}

void FillFromException(ReportInput &input, const TZeriruExceptionRecord &record, const TExceptNotifyParams &params) {
  input.Stack = record.Stack.get();
  input.FaultThreadId = record.FaultThreadId;
  input.ExceptionAddress = record.RaiseAddress;
  ExceptionFacts facts;
  // Class and message stay empty unless the record holds a valid raised object. ExceptionTypeText
  // and ExceptionMessageText then build the texts from these facts.
  facts.isObject = record.RaisedObject.Valid();
  if (facts.isObject) {
    // A fault's object already carries the access-violation text made when it was raised.
    facts.className = record.RaisedObject.ClassName();
    facts.message = record.RaisedObject.Message();
  }
  input.ExceptionClassName = ExceptionTypeText(facts);
  input.ExceptionMessage = ExceptionMessageText(facts);
  input.Context = params.Context;
  input.StackPointer = params.StackPointer;
  input.StackCopy = params.StackCopy.get();
  input.ActiveControlClass = params.ActiveControlClass;
  input.ActiveControlText = params.ActiveControlText;
  // Set first, so the main module path is known even without a module registry, or when no loaded
  // object flagged as the main program is registered.
  input.MainModulePath = platform::MainProgramFileName();
  // Without a module registry the main module keeps only its path, and the faulting module's facts
  // and the module rows stay empty.
  if (!record.Modules) return;
  for (const auto &object : platform::LoadedObjects()) {
    // Each loaded object flagged as the main program is looked up. If several are found, the last
    // one found sets the facts.
    if (!object.isMainProgram) continue;
    if (const auto *main = record.Modules->FindModule(object.handle)) {
      input.MainModulePath = main->FileName;
      input.MainModuleDescription = main->FileDescription;
      input.MainModuleVersion = main->FileVersion;
      input.CompileDate = main->CompileDate;
    }
  }
  // An address of zero is not looked up, so the faulting module's facts stay empty.
  if (record.RaiseAddress != 0) {
    if (const auto *module = record.Modules->FindModuleOfAddress(record.RaiseAddress)) {
      input.ExceptModulePath = module->FileName;
      input.ExceptModuleDescription = module->FileDescription;
      input.ExceptModuleVersion = module->FileVersion;
    }
  }
  input.Modules = ModuleRowsOf(*record.Modules);
}
