/*
 * Looks up a reporter's processing stage state, by default the calling thread's reporter's.
 */
#include "crash/processing/ProcessingStage.h"

ProcessingStage &ProcessingStageOf(zeriru::Reporter &reporter) {
  return zeriru::StageStateOf<ProcessingStage>(&zeriru::Reporter::ProcessingStage, reporter);
}

ProcessingStage &ProcessingStageOf() { return ProcessingStageOf(TheReporter()); }
