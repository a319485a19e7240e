#include "crash/report/ReportInput.h"

#include "crash/capture/ZeriruExceptionRecord.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "platform/LoadedObjects.h"

std::vector<ReportModuleRow> ModuleRowsOf(TZeriruModulesList &modules) {
  std::vector<ReportModuleRow> rows;
  for (int i = 0; i < modules.Count(); ++i) {
    const auto &m = modules.Item(i);
    rows.push_back({m.ModuleHandle, m.FileName, m.FileDescription, m.FileVersion, m.FileSize, m.LastWriteTime});
  }
  return rows;
}

std::vector<ReportThread> ReportThreadsOf(const TZeriruThreadsList &threads, std::uint32_t mainThreadId) {
  std::vector<ReportThread> result;
  for (int i = 0; i < threads.Count(); ++i) {
    const auto &t = threads.Item(i);
    ReportThread thread;
    thread.ThreadId = t.ThreadId;
    if (t.Priority != kPriorityUnknown) thread.Priority = t.Priority;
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
  input.ActiveControlClass = params.ActiveControlClass;
  input.ActiveControlText = params.ActiveControlText;
  input.MainModulePath = platform::MainProgramFileName();
  if (!record.Modules) return;
  for (const auto &object : platform::LoadedObjects()) {
    if (!object.isMainProgram) continue;
    if (const auto *main = record.Modules->FindModule(object.handle)) {
      input.MainModulePath = main->FileName;
      input.MainModuleDescription = main->FileDescription;
      input.MainModuleVersion = main->FileVersion;
      input.CompileDate = main->CompileDate;
    }
  }
  if (record.RaiseAddress != 0) {
    if (const auto *module = record.Modules->FindModuleOfAddress(record.RaiseAddress)) {
      input.ExceptModulePath = module->FileName;
      input.ExceptModuleDescription = module->FileDescription;
      input.ExceptModuleVersion = module->FileVersion;
    }
  }
  input.Modules = ModuleRowsOf(*record.Modules);
}
