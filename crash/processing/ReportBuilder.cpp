// The bug report of the exception in course, made by the report text unit from what the processing
// knows: the record, the notify parameters, the registry snapshot, the system information and the
// listing of the faulting code.
#include <chrono>
#include <cstring>
#include <optional>

#include "crash/capture/ECore.h"
#include "crash/capture/EHook.h"
#include "crash/processing/Processing.h"
#include "crash/capture/ProgramKind.h"
#include "crash/capture/ZeriruCallStack.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "crash/report/AssemblerText.h"
#include "crash/report/EDebug.h"
#include "crash/capture/InstructionLength.h"
#include "crash/report/BugReport.h"
#include "crash/report/SystemInformation.h"
#include "crash/report/ReportInput.h"
#include "platform/Process.h"

namespace {

// What the listing needs of this process: readability from one maps snapshot, resolution.
class TProcessAssemblerEnvironment : public zeriru::TAssemblerEnvironment {
 public:
  explicit TProcessAssemblerEnvironment(const TReadableMemory &memory) : memory_(memory) {}
  bool IsReadable(uint64_t address, size_t size) const override { return memory_.IsReadable(address, size); }
  void ReadMemory(uint64_t address, void *buffer, size_t size) const override {
    std::memcpy(buffer, reinterpret_cast<const void *>(address), size);
  }
  zeriru::TAssemblerLocation Resolve(uint64_t address) const override {
    TZeriruStackEntry entry;
    ResolveAddressWithForeign(address, entry);
    zeriru::TAssemblerLocation location;
    location.Kind = entry.Kind;
    location.Name = LocationName(entry);
    location.Line = entry.Line;
    location.LineOffset = static_cast<int>(entry.LineOffset);
    return location;
  }
  // The patching's length decoder, which knows every instruction form the disassembler may not.
  size_t InstructionLength(uint64_t address) const override {
    std::size_t available = 15;
    while (available > 0 && !memory_.IsReadable(address, available)) --available;
    if (available == 0) return 0;
    TInstructionInfo info;
    if (!DecodeInstruction(reinterpret_cast<const std::uint8_t *>(address), available, TCpuMode::Bits64, info) ||
        info.invalid)
      return 0;
    return static_cast<size_t>(info.length);
  }
  uint64_t FollowImportStub(uint64_t address) const override {
    return FollowStub(address, memory_);
  }

 private:
  const TReadableMemory &memory_;
};

std::chrono::system_clock::time_point FromSeconds(double seconds) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

std::string TBugReportBuilder::BuildReport(const TZeriruExceptionRecord &record, const TExceptNotifyParams &params,
                                           const TZeriruModuleOptionsEx &options, const std::string &identifier,
                                           bool withLists) {
  (void)identifier;  // the report computes the same identifier from the same stack
  if (FaultInReport()) {
    static volatile std::uintptr_t unmapped = 16;
    (void)*reinterpret_cast<volatile const int *>(unmapped);
  }
  const TReporterState &state = ReporterState();
  ReportInput input;
  // The modules table lists every module loaded now, not only those that resolution met.
  if (withLists && record.Modules) CollectModules(*record.Modules);
  FillFromException(input, record, params);
  input.StartTime = FromSeconds(state.StartTime);
  input.ExceptionTime = std::chrono::system_clock::now();
  std::vector<std::string> arguments = platform::CommandLineArguments();
  if (!arguments.empty()) input.Parameters.assign(arguments.begin() + 1, arguments.end());
  input.SystemValues = CollectSystemValues(input.MainModulePath);
  input.SystemUpTimeDays = SystemUpTimeDays();
  input.MayShowWindows = MayShowWindows();
  input.MainThreadId = state.MainThreadId;
  if (params.Threads) input.Threads = ReportThreadsOf(*params.Threads, state.MainThreadId);
  if (withLists)
    CollectProcesses(input.Processes);
  else
    input.Modules.clear();
  std::optional<TReadableMemory> own;
  if (!params.Memory) own.emplace();
  const TReadableMemory &memory = params.Memory ? *params.Memory : *own;
  input.Memory = &memory.Map();
  if (options.LogOptions() & 0x20) {
    TProcessAssemblerEnvironment environment(memory);
    input.AssemblerText = zeriru::GetAssemblerText(record.RaiseAddress, environment, options.GetText(14)).Listing;
  }
  TBugReport &report = CurrentBugReport();
  report.BuildReport(input, options);
  return report.FullText();
}

void TBugReportBuilder::AddCustomSection(std::string &reportText, const std::string &title,
                                         const std::vector<std::string> &lines) {
  TBugReport &report = CurrentBugReport();
  report.AddCustomSection(title, lines);
  reportText = report.FullText();
}
