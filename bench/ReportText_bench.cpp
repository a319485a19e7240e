// Building the report text of one exception from collected values: a 60-frame stack over two threads,
// this process's modules and the machine's processes, the machine's system values.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/report/BugReport.h"
#include "crash/report/SystemInformation.h"
#include "platform/Memory.h"

namespace {

// Fills one ReportInput from fixed values and live collections. The input keeps pointers into the
// caller's objects (Stack points at stack, StackPointer at stackWords' data), so both must outlive
// the returned input.
ReportInput MakeInput(TZeriruStackList &stack, std::vector<std::uint64_t> &stackWords) {
  ReportInput input;
  // Start and exception times are taken three hours apart, so the two times differ by a known
  // span.
  input.StartTime = std::chrono::system_clock::now() - std::chrono::hours(3);
  input.ExceptionTime = std::chrono::system_clock::now();
  input.MainModulePath = "/opt/veltrano/balancos";
  input.ExceptionClassName = "EDatabaseError";
  input.ExceptionMessage = "Refresh refused\r\nSQL: select * from BALANCOS";
  input.ExceptionAddress = reinterpret_cast<std::uintptr_t>(&MakeInput);
  input.StackPointer = reinterpret_cast<std::uintptr_t>(stackWords.data());
  input.FaultThreadId = static_cast<std::uint32_t>(getpid());
  input.MainThreadId = input.FaultThreadId;
  for (int i = 0; i < 60; ++i) {
    TZeriruStackEntry e;
    e.Kind = static_cast<std::uint8_t>(2 + i % 3);
    e.ThreadId = i < 40 ? input.FaultThreadId : input.FaultThreadId + 1;
    e.IsFaultAddress = i == 0;
    e.Address = 0x401000 + 16 * i;
    e.ModuleFileName = "/opt/veltrano/balancos";
    e.UnitName = "udm.cpp";
    e.ClassName = "Tdm";
    e.ProcedureName = "BalancosAfterPost" + std::to_string(i);
    e.Line = e.Kind == 4 ? 100 + i : 0;
    e.LineOffset = static_cast<std::uint32_t>(i);
    stack.Add(e);
  }
  input.Stack = &stack;
  // LastWriteTime is widened to 64 bits before the multiplication by 10^9, so the product cannot
  // overflow a 32-bit value.
  for (const auto &m : CollectModules())
    input.Modules.push_back({m.ModuleHandle, m.FileName, m.FileDescription, m.FileVersion, m.FileSize,
                             static_cast<std::int64_t>(m.LastWriteTime) * 1000000000});
  CollectProcesses(input.Processes);
  input.SystemValues = CollectSystemValues("/proc/self/exe");
  input.AssemblerText = std::string(40, 'x') + "\r\n";
  return input;
}

void BM_BuildReport(benchmark::State &state) {
  TZeriruModuleOptions options("/opt/veltrano/balancos", false);
  TZeriruStackList stack;
  std::vector<std::uint64_t> stackWords(64, 0x1234);
  auto input = MakeInput(stack, stackWords);
  // The memory snapshot is taken once, outside the timed loop, and input.Memory points at it, so
  // it must stay alive until the loop ends.
  const auto memory = platform::MemoryMap::Snapshot();
  input.Memory = &memory;
  TBugReport report;
  // The same report object is rebuilt on each iteration. DoNotOptimize on the text keeps the build
  // from being optimised away.
  for (auto _ : state) {
    report.BuildReport(input, options);
    benchmark::DoNotOptimize(report.FullText().data());
  }
  // These counters depend on the machine the benchmark runs on, so the bytes figure is only
  // comparable on one host.
  state.counters["modules"] = static_cast<double>(input.Modules.size());
  state.counters["processes"] = static_cast<double>(input.Processes.size());
  state.counters["bytes"] = static_cast<double>(report.FullText().size());
}
BENCHMARK(BM_BuildReport)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
