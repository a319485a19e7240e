#include "crash/report/EForeignDebug.h"

namespace {
TForeignSourceFactory gFactory;
}

void SetForeignSourceFactory(TForeignSourceFactory factory) { gFactory = std::move(factory); }

std::shared_ptr<TELDebugInfoSource> ForeignSourceFactory(const TZeriruModuleInfo &module) {
  return gFactory ? gFactory(module) : nullptr;
}
