/*
 * Stores the foreign-source factory in the report stage's state; lookups call it when one is set.
 */
#include "crash/report/EForeignDebug.h"

#include "crash/report/ReportStage.h"

namespace {
TForeignSourceFactory &Factory() { return ReportStageOf().ForeignSources; }
}  // namespace

void SetForeignSourceFactory(TForeignSourceFactory factory) { Factory() = std::move(factory); }

std::shared_ptr<TELDebugInfoSource> ForeignSourceFactory(const TZeriruModuleInfo &module) {
  // An empty factory gives no source.
  return Factory() ? Factory()(module) : nullptr;
}
