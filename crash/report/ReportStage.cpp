/*
 * Both overloads reach the reporter's ReportStage through StageStateOf; the parameterless one does
 * so via TheReporter().
 */
#include "crash/report/ReportStage.h"

ReportStage &ReportStageOf(zeriru::Reporter &reporter) {
  return zeriru::StageStateOf<ReportStage>(&zeriru::Reporter::ReportStage, reporter);
}

ReportStage &ReportStageOf() { return ReportStageOf(TheReporter()); }
