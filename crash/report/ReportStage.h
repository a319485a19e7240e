#pragma once
// What the report stage keeps for one reporter: the foreign-source factory, the password-request
// receivers, the bug report in the making, resolution's side of the module registry and its index of
// debug blocks. Owned by the reporter object; the start-up makes it, else the first use does.
#include <memory>

#include "crash/capture/Reporter.h"
#include "crash/report/BugReport.h"
#include "crash/report/EDebug.h"
#include "crash/report/EForeignDebug.h"

struct ReportStage : zeriru::StageState {
  TForeignSourceFactory ForeignSources;
  TPasswordRequestReceivers PasswordReceivers;
  TBugReport CurrentReport;
  std::unique_ptr<IModuleDebugInfo> DebugInfo;          // made by InstallResolution (EDebug)
  std::unique_ptr<zeriru::StageState> DebugBlocks;      // the block index (EDebug), made on first use
};

// The report stage of the reporter bound to this thread (TheReporter()), or of `reporter`.
ReportStage &ReportStageOf();
ReportStage &ReportStageOf(zeriru::Reporter &reporter);
