/*
 * Chooses which reporter a call reaches: the one bound to the calling thread by ReporterScope, or
 * else the process's reporter, which is made once and published through an atomic pointer for the
 * signal path.
 */
#include "crash/capture/Reporter.h"

namespace {

std::atomic<zeriru::Reporter *> gReporter{nullptr};
thread_local zeriru::Reporter *tBound = nullptr;

}  // namespace

zeriru::Reporter &TheReporter() { return tBound ? *tBound : TheProcessReporter(); }

zeriru::Reporter &TheProcessReporter() {
  if (zeriru::Reporter *reporter = gReporter.load(std::memory_order_acquire)) return *reporter;
  // A function-local static is initialised once even when threads race, so only one process
  // reporter is created. The atomic check above lets later calls skip this initialisation.
  static zeriru::Reporter *made = [] {
    auto *reporter = new zeriru::Reporter();
    gReporter.store(reporter, std::memory_order_release);
    return reporter;
  }();
  return *made;
}

zeriru::Reporter *ProcessReporter() { return gReporter.load(std::memory_order_acquire); }

namespace zeriru {

// Scopes nest: each one restores the binding it found.
ReporterScope::ReporterScope(Reporter &reporter) : previous_(tBound) { tBound = &reporter; }
ReporterScope::~ReporterScope() { tBound = previous_; }

Reporter::~Reporter() {
  // The reporter binds itself while it stops, so calls made during teardown reach this reporter
  // rather than the process's.
  ReporterScope scope(*this);
  StopExceptionThread();
  delete Modules;
  delete ThreadRegistry.load();
}

}  // namespace zeriru
