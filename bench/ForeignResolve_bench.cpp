// Resolving 64 code addresses spread over three system libraries (the C library, the maths library
// and the dynamic loader: no debug block of ours, their DWARF from the system's debug package found by
// build-id) to unit, procedure and line: warm (modules registered, each library's index built) and
// cold (the first use in a fresh process: registering the modules, finding and reading their debug
// files, building the indexes). Beside it the same addresses through Boost.Stacktrace with its
// libbacktrace backend and through addr2line (binutils; one process per library), as ratios.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "crash/capture/ZeriruModulesList.h"
#include "crash/foreign/ForeignSources.h"
#include "crash/report/EDebug.h"
#include "platform/LoadedObjects.h"

#ifdef HAVE_BOOST_STACKTRACE_BACKTRACE
#include <boost/stacktrace/frame.hpp>
#endif

namespace {

// Split across the three libraries as 21, 21 and 22 addresses.
constexpr int kFrames = 64;

// A library found among the loaded objects, with addresses as they appear in its file; each live
// address is loadBias plus one of these.
struct Library {
  std::string fileName;
  std::uintptr_t loadBias = 0;
  std::vector<std::uint64_t> fileAddresses;  // for addr2line
};

// Live addresses for every found library, in the order libc, libm, loader; a library that is not
// found contributes none.
struct Stack {
  std::vector<std::uintptr_t> live;
  std::vector<Library> libraries;
};

// Returns the address and size of the file's .text section, or {0, 0} when the file cannot be read
// as ELF or has no such section.
std::pair<std::uint64_t, std::uint64_t> TextSection(const std::string &file) {
  std::pair<std::uint64_t, std::uint64_t> range{0, 0};
  // libelf requires the version to be set before elf_begin.
  elf_version(EV_CURRENT);
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (Elf *elf = elf_begin(fd, ELF_C_READ, nullptr)) {
    std::size_t names = 0;
    // Index of the section-name string table, used to look up each section's name.
    elf_getshdrstrndx(elf, &names);
    for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
      GElf_Shdr shdr;
      gelf_getshdr(scn, &shdr);
      if (const char *n = elf_strptr(elf, names, shdr.sh_name); n && std::strcmp(n, ".text") == 0) range = {shdr.sh_addr, shdr.sh_size};
    }
    elf_end(elf);
  }
  ::close(fd);
  return range;
}

// The fixed seed makes every process draw the same file addresses, so the cold child, the warm
// runs and addr2line resolve the same places even though load biases differ between processes.
Stack MakeStack() {
  Stack s;
  std::mt19937_64 rng(64);
  const char *const names[] = {"/libc.so.6", "/libm.so.6", "/ld-linux-x86-64.so.2"};
  // This draw also consumes the first number from rng, before any address is picked.
  benchmark::DoNotOptimize(std::cbrt(static_cast<double>(rng() % 7)));  // the maths library stays linked
  for (int l = 0; l < 3; ++l) {
    std::optional<platform::LoadedObject> object;
    // Matches on the suffix including its slash, so ".../libc.so.6" matches while a name with no
    // directory part does not; if several objects match, the last one wins.
    for (const auto &o : platform::LoadedObjects())
      if (o.fileName.size() > std::strlen(names[l]) && o.fileName.compare(o.fileName.size() - std::strlen(names[l]), std::string::npos, names[l]) == 0) object = o;
    if (!object) continue;
    Library lib{object->fileName, object->loadBias, {}};
    const auto [text, size] = TextSection(lib.fileName);
    // kFrames / 3 = 21 for the first two libraries and 64 - 42 = 22 for the loader, 64 in total.
    const int count = l == 2 ? kFrames - 2 * (kFrames / 3) : kFrames / 3;
    for (int i = 0; i < count; ++i) {
      // Picks an address in [text, text + size).
      const std::uint64_t a = text + rng() % size;
      lib.fileAddresses.push_back(a);
      s.live.push_back(object->loadBias + a);
    }
    s.libraries.push_back(std::move(lib));
  }
  return s;
}

// Built on first use and then reused by every benchmark in the process.
const Stack &TheStack() {
  static const Stack stack = MakeStack();
  return stack;
}

// The setup the cold child times with the resolution; the warm benchmark runs it once, before its
// untimed first pass.
void StartOurs() {
  InstallResolution();
  InstallForeignSources();
  StartModulesList();
}

// Resolves each address into an entry and collects the entries into a list; DoNotOptimize keeps
// the work from being discarded.
void ResolveOurs(const std::vector<std::uintptr_t> &addresses) {
  TZeriruStackList list;
  for (auto a : addresses) {
    TZeriruStackEntry e;
    ResolveAddress(a, 0, e, false, true);
    list.Add(std::move(e));
  }
  benchmark::DoNotOptimize(list);
}

#ifdef HAVE_BOOST_STACKTRACE_BACKTRACE
void ResolveBoost(const std::vector<std::uintptr_t> &addresses) {
  for (auto a : addresses) {
    // Each of name(), source_file() and source_line() asks the backend for that address.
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

// The first use in a fresh process: this program started again with "--cold ours|boost"; it makes
// the same stack, times the resolution alone and prints the seconds.
int ColdChild(const std::string &which) {
  // The stack is built before the clock starts, so only setup and resolution are timed.
  const Stack stack = MakeStack();
  const auto start = std::chrono::steady_clock::now();
  if (which == "ours") {
    StartOurs();
    ResolveOurs(stack.live);
  }
#ifdef HAVE_BOOST_STACKTRACE_BACKTRACE
  else if (which == "boost") {
    ResolveBoost(stack.live);
  }
#endif
  else {
    // An unknown choice exits with 2, which the parent reads as a failure.
    return 2;
  }
  // Nine decimals on standard output, the one number the parent reads back.
  std::printf("%.9f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

// Runs this program with --cold and returns the seconds it prints. Returns -1 if the pipe cannot
// be opened, no number can be read, or the child exits with a nonzero status.
double TimeInFreshProcess(const char *which) {
  const std::string command = "'" + platform::MainProgramFileName() + "' --cold " + which;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  double seconds = -1;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
  return ::pclose(pipe) == 0 ? seconds : -1;
}

// The untimed first pass registers the modules and builds the indexes, so the loop measures warm
// resolution only.
void BM_Ours_Warm(benchmark::State &state) {
  StartOurs();
  ResolveOurs(TheStack().live);
  for (auto _ : state) ResolveOurs(TheStack().live);
  StopModulesList();
}
BENCHMARK(BM_Ours_Warm)->Unit(benchmark::kMillisecond);

// Each iteration records the child's own measurement, which excludes process start and stack
// building.
void BM_Ours_Cold(benchmark::State &state) {
  for (auto _ : state) {
    const double s = TimeInFreshProcess("ours");
    if (s < 0) state.SkipWithError("the child process failed");
    state.SetIterationTime(s);
  }
}
BENCHMARK(BM_Ours_Cold)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

#ifdef HAVE_BOOST_STACKTRACE_BACKTRACE
void BM_BoostBacktrace_Warm(benchmark::State &state) {
  // Untimed first pass, as for ours, so the backend has loaded its data before timing begins.
  ResolveBoost(TheStack().live);
  for (auto _ : state) ResolveBoost(TheStack().live);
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

// addr2line (binutils), one process per library with that library's addresses on its command line.
bool Addr2lineAll() {
  // One addr2line process per library, with all of that library's file addresses on the command
  // line. Because of -f, each address prints a function line and a file:line line, so anything
  // other than 2 lines per address, or a nonzero exit, counts as failure.
  for (const auto &l : TheStack().libraries) {
    std::string command = "addr2line -f -C -e '" + l.fileName + "'";
    for (auto a : l.fileAddresses) {
      char hex[24];
      // A leading space, "0x" and up to 16 hex digits fit in 24 bytes; 0x1a2b is appended as "
      // 0x1a2b".
      std::snprintf(hex, sizeof hex, " 0x%llx", static_cast<unsigned long long>(a));
      command += hex;
    }
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    char line[4096];
    std::size_t lines = 0;
    while (std::fgets(line, sizeof line, pipe)) ++lines;
    if (::pclose(pipe) != 0 || lines != 2 * l.fileAddresses.size()) return false;
  }
  return true;
}

void BM_Addr2line_Cold(benchmark::State &state) {
  // Builds the shared stack before timing, so the first iteration does not pay for it.
  TheStack();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!Addr2lineAll()) {
      state.SkipWithError("addr2line (binutils) is not available");
      return;
    }
    // The time includes starting each process and reading its output.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_Addr2line_Cold)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The console report, then each rival's time as a multiple of ours.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps the adjusted real time of each successful per-iteration run, keyed by function name;
  // aggregate rows are left out.
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto &r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
  // After the normal console output, prints one line per phase that has an "ours" time, with each
  // rival found shown as rival divided by ours; for example, ours at 2 ms and addr2line at 30 ms
  // prints 15.0x. Addr2line has only a Cold run, so the Warm line lists Boost alone.
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nTime for %d frames over %zu libraries, as a multiple of ours (goal: cold faster than both):\n", kFrames,
                TheStack().libraries.size());
    for (const char *phase : {"Warm", "Cold"}) {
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
  // Every benchmark is registered in milliseconds, so these times are in milliseconds.
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
  // Child mode is handled before benchmark::Initialize, so the child only prints its single
  // number.
  if (argc >= 3 && std::strcmp(argv[1], "--cold") == 0) return ColdChild(argv[2]);
  benchmark::Initialize(&argc, argv);
  // Lists the libraries actually found; fewer than three means fewer than kFrames addresses.
  for (const auto &l : TheStack().libraries) std::printf("library: %s (%zu frames)\n", l.fileName.c_str(), l.fileAddresses.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
