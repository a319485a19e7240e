#pragma once
// What the processing stage keeps for one reporter: the fault log, the event receivers, the events of
// the reporter itself, the default report builder and the processor. Owned by the reporter object; the
// start-up makes it, else the first use does.
#include <vector>

#include "crash/capture/Reporter.h"
#include "crash/processing/Events.h"
#include "crash/processing/Processing.h"
#include "crash/report/ELogManager.h"

struct ProcessingStage : zeriru::StageState {
  TLogManager FaultLog;
  std::vector<TZeriruVuv *> Receivers;  // guarded by the reporter's ReceiverListLock
  TZeriruEventHandlers Events;
  TBugReportBuilder DefaultReportBuilder;
  TZeriruProcessor Processor;
};

// The processing stage of the reporter bound to this thread (TheReporter()), or of `reporter`.
ProcessingStage &ProcessingStageOf();
ProcessingStage &ProcessingStageOf(zeriru::Reporter &reporter);
