// Time from an exception escaping a handler to its report stored in the fault log: raise, capture of
// the stacks, processing (options, filters, events, report with system information, module and
// process lists, listing) and the fault log written. Twenty repetitions of one exception each; the
// median is the figure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "crash/capture/ECore.h"
#include "crash/processing/Processing.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/ZeriruModulesList.h"
#include "platform/Exception.h"

namespace {

std::string gFolder;

__attribute__((noinline)) void RefreshRefused() { throw EConvertError("refresh refused after a failed write"); }

__attribute__((noinline)) void EventHandler() {
  try {
    RefreshRefused();
  } catch (...) {
    // As the application's general error handler does.
    ExceptionManagerForCurrent(kCallerApplication);
  }
}

void BM_FaultToFaultLog(benchmark::State &state) {
  if (!ExceptionLogActive()) ExceptionLogInit();
  if (!ExceptionLogActive()) {
    state.SkipWithError("the reporter did not start (no embedded data?)");
    return;
  }
  SetExceptionProcessor(&ZeriruProcessor());
  if (gFolder.empty()) {
    gFolder = std::filesystem::temp_directory_path() / ("processing_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(gFolder);
  }
  CurrentZeriruVuvOptions().SetOutputPath(gFolder);
  for (auto _ : state) EventHandler();
  state.counters["log_bytes"] =
      static_cast<double>(std::filesystem::file_size(gFolder + "/Processing_bench.elf"));
}

BENCHMARK(BM_FaultToFaultLog)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gFolder.empty()) std::filesystem::remove_all(gFolder);
  ExceptionLogDone();
  return 0;
}
