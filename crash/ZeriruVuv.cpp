// The reporter's start-up, where its stages are wired, and the program's side of it.
#include "crash/ZeriruVuv.h"

#include "crash/capture/ECore.h"
#include "crash/processing/Processing.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/FreezeWatch.h"
#include "crash/capture/ProgramKind.h"
#include "crash/dialogs/DialogsStage.h"
#include "crash/foreign/ForeignSources.h"
#include "crash/processing/Events.h"
#include "crash/report/EDebug.h"
#include "crash/processing/ProcessingStage.h"
#include "crash/report/ReportStage.h"

extern "C" {
int ZeriruVuvAutoStart = 1;
}

namespace {

// Before the program's own static constructors, after its static destructors.
__attribute__((constructor(101))) void StartReporter() {
  // The stages' state, owned by the process's reporter.
  zeriru::Reporter &reporter = TheReporter();
  {
    std::lock_guard lock(reporter.StagesLock);
    if (!reporter.ReportStage) reporter.ReportStage = std::make_unique<ReportStage>();
    if (!reporter.ProcessingStage) reporter.ProcessingStage = std::make_unique<ProcessingStage>();
    if (!reporter.DialogsStage) reporter.DialogsStage = std::make_unique<DialogsStage>();
  }
  // The exception dialogs run in the dialog host, never in this process.
  SetExceptionDialog(&DialogsStageOf(reporter).Dialog);
  // Resolution first: the registry that activation fills checks passwords with it.
  InstallResolution();
  InstallForeignSources();
  // A module's enciphered names are opened by the password the program's receivers give.
  SetPasswordRequestReceivers([](const TZeriruModuleInfo &, const std::string &, const void *exceptionRecord) {
    auto *record = static_cast<const TZeriruExceptionRecord *>(exceptionRecord);
    return FirePasswordRequest(const_cast<TZeriruExceptionRecord *>(record));
  });
  ExceptionLogInit();
  if (ExceptionLogActive() && !ExceptionProcessor()) SetExceptionProcessor(&ZeriruProcessor());
}
__attribute__((destructor(101))) void StopReporter() { ExceptionLogDone(); }

}  // namespace

namespace zeriru {

bool Active() { return ExceptionLogActive(); }

void UseWindowedProgram(WindowedProgram program) {
  SetWindowedProgram(true);
  SetMainThreadPump(std::move(program.PumpEvents));
  SetMainThreadPost(std::move(program.PostToMainThread));
  TProgramHooks hooks;
  hooks.ShowBox = std::move(program.ShowBox);
  hooks.BringToFront = std::move(program.BringToFront);
  hooks.CopyToClipboard = std::move(program.CopyToClipboard);
  hooks.FocusedControl = std::move(program.FocusedControl);
  SetProgramHooks(std::move(hooks));
}

bool ProcessApplicationException(std::exception_ptr error) {
  return ExceptionManager(&error, 0, kCallerApplication, 0);
}

}  // namespace zeriru
