// The cost of the reporter on the program's exception path, and of taking a call stack.
//   (a) throw-and-catch round trip with the reporter inactive, then active, with 0, 11 (a UI
//       handler's depth) and 96 KiB of stack above the thrower (goals: 1.3x at 0 KiB, 1.6x at 96 KiB);
//   (b) capture of a 64-frame stack (scan of the live stack with a fresh maps snapshot, as one
//       processing does; resolution is measured with the debug block reader).
#include <benchmark/benchmark.h>
#include <time.h>

#include <functional>
#include <map>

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

// Nanoseconds of thread CPU time per round trip at each depth (KiB), measured around the whole loop.
std::map<int, double> gInactiveNs;

// Runs `run` with about `kib` KiB of this program's frames between it and where it was called.
__attribute__((noinline)) void AtDepth(int kib, const std::function<void()> &run) {
  if (kib <= 0) {
    run();
    return;
  }
  volatile char frame[1000];
  frame[0] = static_cast<char>(kib);
  AtDepth(kib - 1, run);
  benchmark::DoNotOptimize(frame[0]);
}

double LoopNs(benchmark::State &state) {
  double ns = 0;
  AtDepth(static_cast<int>(state.range(0)), [&] {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ThrowAndCatch(++i));
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    ns = (end.tv_sec - start.tv_sec) * 1e9 + static_cast<double>(end.tv_nsec - start.tv_nsec);
  });
  return state.iterations() ? ns / static_cast<double>(state.iterations()) : 0;
}

void BM_ThrowCatchInactive(benchmark::State &state) {
  if (ExceptionLogActive()) ExceptionLogDone();
  gInactiveNs[static_cast<int>(state.range(0))] = LoopNs(state);
}

void BM_ThrowCatchActive(benchmark::State &state) {
  if (!ExceptionLogActive()) ExceptionLogInit();
  if (!ExceptionLogActive()) state.SkipWithError("the reporter did not start (no embedded data?)");
  double activeNs = LoopNs(state);
  ExceptionLogDone();
  const double inactive = gInactiveNs[static_cast<int>(state.range(0))];
  if (inactive > 0) state.counters["ratio_to_inactive"] = activeNs / inactive;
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

BENCHMARK(BM_ThrowCatchInactive)->Arg(0)->Arg(11)->Arg(96);
BENCHMARK(BM_ThrowCatchActive)->Arg(0)->Arg(11)->Arg(96);
BENCHMARK(BM_Capture64Frames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Capture64FramesSameSnapshot)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
