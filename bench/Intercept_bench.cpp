// The cost of the reporter on the program's exception path, and of taking a call stack.
//   (a) throw-and-catch round trip with the reporter inactive, then active (goal: at most 2x);
//   (b) capture of a 64-frame stack (scan of the live stack with a fresh maps snapshot, as one
//       processing does; resolution is measured with the debug block reader).
#include <benchmark/benchmark.h>
#include <time.h>

#include "crash/capture/ECore.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/ZeriruCallStack.h"
#include "platform/Exception.h"
#include "platform/Threads.h"

namespace {

__attribute__((noinline)) void Raise(int value) { throw EConvertError("bench " + std::to_string(value)); }

__attribute__((noinline)) int ThrowAndCatch(int value) {
  try {
    Raise(value);
  } catch (const EConvertError &e) {
    return static_cast<int>(e.Message().size());
  }
  return 0;
}

// Nanoseconds of thread CPU time per round trip, measured around the whole loop.
double gInactiveNs = 0;

double LoopNs(benchmark::State &state) {
  timespec start{}, end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ThrowAndCatch(++i));
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  double ns = (end.tv_sec - start.tv_sec) * 1e9 + static_cast<double>(end.tv_nsec - start.tv_nsec);
  return state.iterations() ? ns / static_cast<double>(state.iterations()) : 0;
}

void BM_ThrowCatchInactive(benchmark::State &state) {
  if (ExceptionLogActive()) ExceptionLogDone();
  gInactiveNs = LoopNs(state);
}

void BM_ThrowCatchActive(benchmark::State &state) {
  if (!ExceptionLogActive()) ExceptionLogInit();
  if (!ExceptionLogActive()) state.SkipWithError("the reporter did not start (no embedded data?)");
  double activeNs = LoopNs(state);
  ExceptionLogDone();
  // Goal: at most 2.
  if (gInactiveNs > 0) state.counters["ratio_to_inactive"] = activeNs / gInactiveNs;
}

std::size_t gEntries = 0;

__attribute__((noinline)) void CaptureAtDepth(int depth, bool freshSnapshot) {
  if (depth > 0) {
    CaptureAtDepth(depth - 1, freshSnapshot);
    benchmark::ClobberMemory();
    return;
  }
  static TReadableMemory *warm = nullptr;
  if (freshSnapshot || !warm) {
    delete warm;
    warm = new TReadableMemory();
  }
  std::uintptr_t sp = platform::CurrentStackPointer();
  auto stack = BuildCallStack(0, sp, platform::CurrentStackBounds().top, true, platform::CurrentThreadId(), *warm);
  gEntries = static_cast<std::size_t>(stack->Count());
}

void BM_Capture64Frames(benchmark::State &state) {
  for (auto _ : state) CaptureAtDepth(64, true);
  state.counters["entries"] = static_cast<double>(gEntries);
}

void BM_Capture64FramesSameSnapshot(benchmark::State &state) {
  for (auto _ : state) CaptureAtDepth(64, false);
  state.counters["entries"] = static_cast<double>(gEntries);
}

}  // namespace

BENCHMARK(BM_ThrowCatchInactive);
BENCHMARK(BM_ThrowCatchActive);
BENCHMARK(BM_Capture64Frames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Capture64FramesSameSnapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
