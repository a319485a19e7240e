#include "crash/report/EForeignDebug.h"

namespace {
// Made on first use: modules are registered from the reporter's start-up in static constructors.
TForeignSourceFactory &Factory() {
  static TForeignSourceFactory factory;
  return factory;
}
}  // namespace

void SetForeignSourceFactory(TForeignSourceFactory factory) { Factory() = std::move(factory); }

std::shared_ptr<TELDebugInfoSource> ForeignSourceFactory(const TZeriruModuleInfo &module) {
  return Factory() ? Factory()(module) : nullptr;
}
