// Resolving a 64-frame call stack of this program (which carries its own debug block) to unit,
// procedure and line: warm (the module registered and its block indexed) and cold (the first use in a
// fresh process: registering the module, reading and inflating the block, indexing it). Beside it the same 64 addresses resolved
// by Boost.Stacktrace with its libbacktrace backend and by addr2line (binutils), as ratios. Then
// capture and resolution together, warm: the live stack 64 frames below the benchmark scanned (with a
// fresh maps snapshot, as a report takes it) and every entry resolved, beside Boost.Stacktrace taking
// the same stack and resolving each frame to name, file and line.
#include <benchmark/benchmark.h>
#include <elf.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "crash/capture/CurrentModule.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/report/EDebug.h"
#include "crash/capture/ZeriruCallStack.h"
#include "crash/report/ModuleFile.h"
#include "platform/LoadedObjects.h"
#include "platform/Threads.h"

#ifdef HAVE_BOOST_STACKTRACE_BACKTRACE
#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/stacktrace.hpp>
#endif

// Passed to posix_spawnp, so addr2line inherits this process's environment.
extern char **environ;

namespace {

// Sets the number of chosen addresses, the recursion depth below the capture benchmarks and the
// frame count printed in the ratio table.
constexpr int kFrames = 64;

// The two vectors are parallel: element i of each is the same code point, once as loaded and once
// as the file lays it out.
struct Stack {
  std::vector<std::uintptr_t> live;       // addresses in this process
  std::vector<std::uint64_t> fileOffsets;  // the same in the file's layout, for addr2line
};

// Reads the ELF64 header, the section header table and the section-name string table. It returns
// the address and size of the section named .text, or {0, 0} when no section has that name.
std::pair<std::uint64_t, std::uint64_t> TextSection(const std::string &fileName) {
  std::ifstream in(fileName, std::ios::binary);
  Elf64_Ehdr eh{};
  in.read(reinterpret_cast<char *>(&eh), sizeof eh);
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  in.seekg(static_cast<std::streamoff>(eh.e_shoff));
  in.read(reinterpret_cast<char *>(sections.data()), static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr)));
  // at() throws if e_shstrndx is past the section count.
  const Elf64_Shdr &names = sections.at(eh.e_shstrndx);
  std::string table(names.sh_size, '\0');
  in.seekg(static_cast<std::streamoff>(names.sh_offset));
  in.read(table.data(), static_cast<std::streamsize>(table.size()));
  for (const auto &s : sections)
    if (std::strcmp(table.c_str() + s.sh_name, ".text") == 0) return {s.sh_addr, s.sh_size};
  return {0, 0};
}

// 64 code addresses spread over the program, each with a line in a unit the report shows.
const Stack &TheStack() {
  // A function-local static, built on the first call. main calls TheStack() before running
  // benchmarks, so no benchmark times the building.
  static const Stack stack = [] {
    Stack s;
    const std::string self = platform::MainProgramFileName();
    TModuleFile file;
    file.Open(self);
    const auto [text, size] = TextSection(self);
    // The fixed seed picks the same addresses on every run of the same binary.
    std::mt19937_64 rng(64);
    while (static_cast<int>(s.live.size()) < kFrames) {
      const std::uint64_t a = text + rng() % size;
      const TZeriruStackEntry e = file.Resolve(a);
      // An address is kept only if the file resolves it to a line entry in a unit that is not
      // hidden. Drawing goes on until kFrames addresses are accepted.
      if (e.Kind != kEntryLine || IsHiddenUnit(e.UnitName)) continue;
      s.fileOffsets.push_back(a);
      // Rebases a file address onto the loaded image by its offset from the file's base. With base
      // 0x400000, a = 0x401230 and handle H, the live address is H + 0x1230.
      s.live.push_back(CurrentModuleHandle() + (a - file.Base()));
    }
    return s;
  }();
  return stack;
}

// Resolves each live address into its own entry and collects the entries in a list. DoNotOptimize
// keeps the list from being discarded.
void ResolveOurs(const Stack &stack) {
  TZeriruStackList list;
  for (auto a : stack.live) {
    TZeriruStackEntry e;
    ResolveAddress(a, 0, e, false, true);
    list.Add(std::move(e));
  }
  benchmark::DoNotOptimize(list);
}

#ifdef HAVE_BOOST_STACKTRACE_BACKTRACE
void ResolveBoost(const Stack &stack) {
  for (auto a : stack.live) {
    // Builds a Boost frame straight from the raw address; name, source file and line are each
    // looked up by the backend.
    boost::stacktrace::frame f(reinterpret_cast<boost::stacktrace::frame::native_frame_ptr_t>(a));
    auto name = f.name();
    auto file = f.source_file();
    auto line = f.source_line();
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(file);
    benchmark::DoNotOptimize(line);
  }
}
#endif

// The first use in a fresh process: this program started again with "--cold ours|boost" and the
// stack's offsets from the module base; it times the resolution alone and prints the seconds.
int ColdChild(const std::string &which, int count, char **offsets) {
  // Offsets arrive in hex, the format TimeInFreshProcess writes them in. They are rebased on this
  // child's own module handle, so the addresses stay right when the child is loaded at a different
  // base.
  Stack stack;
  for (int i = 0; i < count; ++i) stack.live.push_back(CurrentModuleHandle() + std::strtoull(offsets[i], nullptr, 16));
  // The clock starts before StartModulesList, so the cold figure includes registering the module.
  const auto start = std::chrono::steady_clock::now();
  if (which == "ours") {
    StartModulesList();
    ResolveOurs(stack);
  }
#ifdef HAVE_BOOST_STACKTRACE_BACKTRACE
  else if (which == "boost") {
    ResolveBoost(stack);
  }
#endif
  else {
    // An unknown mode prints nothing, so the parent's fscanf fails and the parent reports -1.
    return 2;
  }
  // Prints one number in seconds, the only thing the parent reads from the pipe.
  std::printf("%.9f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

double TimeInFreshProcess(const char *which) {
  const Stack &stack = TheStack();
  // The program path is single-quoted because popen hands the command to the shell.
  std::string command = "'" + platform::MainProgramFileName() + "' --cold " + which;
  for (auto a : stack.live) {
    char hex[24];
    std::snprintf(hex, sizeof hex, " %llx", static_cast<unsigned long long>(a - CurrentModuleHandle()));
    command += hex;
  }
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  double seconds = -1;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
  // Returns -1 if the pipe cannot be opened, if no number is read or if the child's status is
  // nonzero.
  return ::pclose(pipe) == 0 ? seconds : -1;
}

// One resolution before the loop registers and indexes the module, so the timed iterations measure
// only the warm path. StopModulesList undoes the start afterwards.
void BM_Ours_Warm(benchmark::State &state) {
  const Stack &stack = TheStack();
  StartModulesList();
  ResolveOurs(stack);
  for (auto _ : state) ResolveOurs(stack);
  StopModulesList();
}
BENCHMARK(BM_Ours_Warm)->Unit(benchmark::kMillisecond);

void BM_Ours_Cold(benchmark::State &state) {
  for (auto _ : state) {
    // Each iteration runs one fresh child, and the child's own measured time is used as the
    // iteration time. Process start-up is therefore left out of the figure.
    const double s = TimeInFreshProcess("ours");
    if (s < 0) state.SkipWithError("the child process failed");
    state.SetIterationTime(s);
  }
}
// A fixed ten iterations, since each one starts a process.
BENCHMARK(BM_Ours_Cold)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

#ifdef HAVE_BOOST_STACKTRACE_BACKTRACE
void BM_BoostBacktrace_Warm(benchmark::State &state) {
  const Stack &stack = TheStack();
  // A warm-up resolution outside the loop, as in BM_Ours_Warm.
  ResolveBoost(stack);
  for (auto _ : state) ResolveBoost(stack);
}
BENCHMARK(BM_BoostBacktrace_Warm)->Unit(benchmark::kMillisecond);

void BM_BoostBacktrace_Cold(benchmark::State &state) {
  for (auto _ : state) {
    const double s = TimeInFreshProcess("boost");
    if (s < 0) state.SkipWithError("the child process failed");
    state.SetIterationTime(s);
  }
}
BENCHMARK(BM_BoostBacktrace_Cold)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
#endif

// addr2line as a server: addresses written to its standard input one per line, answers read back.
class Addr2line {
 public:
  // Two pipes: "in" carries addresses to the child's standard input and "out" brings its standard
  // output back. After spawning, the parent closes the child's ends and wraps its own ends in FILE
  // streams. If a pipe cannot be made, pid_ stays -1 and Ok() is false.
  Addr2line() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child's copies of the parent's ends are closed, so the child sees end of input once the
    // parent closes to_.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string self = platform::MainProgramFileName();
    // -f gives the function line before file:line, and -C demangles. Together they make the two
    // answer lines Resolve reads for each address.
    const char *argv[] = {"addr2line", "-f", "-C", "-e", self.c_str(), nullptr};
    if (posix_spawnp(&pid_, "addr2line", &actions, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  // Closing to_ ends addr2line's input so it can exit, and waitpid then reaps it.
  ~Addr2line() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool Ok() const { return pid_ > 0 && to_ && from_; }
  // Two answer lines per address: the function, then file:line.
  bool Resolve(const std::vector<std::uint64_t> &addresses) {
    char line[4096];
    for (auto a : addresses) {
      std::fprintf(to_, "0x%llx\n", static_cast<unsigned long long>(a));
      // Each address is flushed on its own. Without the flush the address could sit in the buffer
      // while fgets waits for an answer that never comes.
      std::fflush(to_);
      if (!std::fgets(line, sizeof line, from_) || !std::fgets(line, sizeof line, from_)) return false;
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  FILE *to_ = nullptr, *from_ = nullptr;
};

// Uses fileOffsets because addr2line works on the file's layout, not on live addresses. The first
// Resolve, before the loop, both checks that the tool works and warms it.
void BM_Addr2line_Warm(benchmark::State &state) {
  const Stack &stack = TheStack();
  Addr2line tool;
  if (!tool.Ok() || !tool.Resolve(stack.fileOffsets)) {
    state.SkipWithError("addr2line (binutils) is not available");
    return;
  }
  for (auto _ : state)
    if (!tool.Resolve(stack.fileOffsets)) state.SkipWithError("addr2line stopped answering");
}
BENCHMARK(BM_Addr2line_Warm)->Unit(benchmark::kMillisecond);

// Each iteration starts a new addr2line and times spawning plus resolution. The iteration time is
// taken before the object goes out of scope, so the wait for the child to exit is not counted.
void BM_Addr2line_Cold(benchmark::State &state) {
  const Stack &stack = TheStack();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Addr2line tool;
    if (!tool.Ok() || !tool.Resolve(stack.fileOffsets)) {
      state.SkipWithError("addr2line (binutils) is not available");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_Addr2line_Cold)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Runs `run` kFrames calls below here.
__attribute__((noinline)) void BelowFrames(int frames, const std::function<void()> &run) {
  if (frames <= 0) {
    run();
    return;
  }
  BelowFrames(frames - 1, run);
  benchmark::ClobberMemory();
}

// Holds the entry count of the last capture, read after the loop for the counter.
std::size_t gEntries = 0;

void CaptureAndResolveOurs() {
  TReadableMemory memory;
  // Captures from the current stack pointer up to the top of this thread's stack, so the capture
  // includes the kFrames levels of BelowFrames and everything above them.
  auto stack = BuildCallStack(0, platform::CurrentStackPointer(), platform::CurrentStackBounds().top, true,
                              platform::CurrentThreadId(), memory);
  gEntries = static_cast<std::size_t>(stack->Count());
}

void BM_Ours_CaptureWarm(benchmark::State &state) {
  // Resolution is installed and the modules list started before a warm-up capture, so the timed
  // captures are warm.
  InstallResolution();
  StartModulesList();
  BelowFrames(kFrames, CaptureAndResolveOurs);
  for (auto _ : state) BelowFrames(kFrames, CaptureAndResolveOurs);
  StopModulesList();
  state.counters["entries"] = static_cast<double>(gEntries);
}
BENCHMARK(BM_Ours_CaptureWarm)->Unit(benchmark::kMillisecond);

#ifdef HAVE_BOOST_STACKTRACE_BACKTRACE
void CaptureAndResolveBoost() {
  boost::stacktrace::stacktrace stack;
  for (const auto &f : stack) {
    auto name = f.name();
    auto file = f.source_file();
    auto line = f.source_line();
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(file);
    benchmark::DoNotOptimize(line);
  }
  gEntries = stack.size();
}

void BM_BoostBacktrace_CaptureWarm(benchmark::State &state) {
  BelowFrames(kFrames, CaptureAndResolveBoost);
  for (auto _ : state) BelowFrames(kFrames, CaptureAndResolveBoost);
  state.counters["entries"] = static_cast<double>(gEntries);
}
BENCHMARK(BM_BoostBacktrace_CaptureWarm)->Unit(benchmark::kMillisecond);
#endif

// The console report, then each rival's time as a multiple of ours.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Prints the runs as the console reporter does. It then records real time under the function
  // name for error-free iteration runs; a later run of the same name overwrites the earlier one.
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto &r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
  // Prints one line for each phase that has a time of ours, with each rival's time and its ratio:
  // ours 2.000 ms and Addr2line 30.000 ms print (15.0x). Keys are built as BM_<name>_<phase>, so a
  // renamed benchmark drops out of this table.
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nTime for %d frames, as a multiple of ours (goals: warm <= 5 ms, cold <= 50 ms):\n", kFrames);
    for (const char *phase : {"Warm", "Cold", "CaptureWarm"}) {
      const auto ours = times_.find(std::string("BM_Ours_") + phase);
      if (ours == times_.end()) continue;
      std::printf("  %s: ours %.3f ms", phase, ours->second);
      for (const char *rival : {"BoostBacktrace", "Addr2line"}) {
        const auto it = times_.find(std::string("BM_") + rival + "_" + phase);
        if (it != times_.end()) std::printf(", %s %.3f ms (%.1fx)", rival, it->second, it->second / ours->second);
      }
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
  // The child mode is handled before benchmark::Initialize, so a child only resolves and prints
  // its time. Its arguments after the mode are the offsets.
  if (argc >= 3 && std::strcmp(argv[1], "--cold") == 0) return ColdChild(argv[2], argc - 3, argv + 3);
  benchmark::Initialize(&argc, argv);
  // Builds the shared stack before any timing starts.
  TheStack();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
