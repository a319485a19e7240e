// Faults that used to hang the process or end it without a word: each case runs the fault program in
// a child with a bound and checks that it ends, and with what report.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "crash/report/ELogManager.h"
#include "tests/crash/capture/FaultProgramRun.h"

namespace {

using namespace faultprog_test;

struct ChildRun {
  bool finished = false;
  int exitCode = -1;
  std::vector<Record> records;
  std::string standardOutput, standardError;
};

std::string TempBase(const std::string &name) {
  return ::testing::TempDir() + "never_silent_" + name + "_" + std::to_string(getpid());
}

pid_t Start(const std::string &name, const std::vector<std::string> &extra, const std::string &base,
            const std::vector<std::string> &environment = {}) {
  std::remove((base + ".records").c_str());
  std::vector<std::string> args = {FAULTPROG_PATH, name, base + ".records"};
  args.insert(args.end(), extra.begin(), extra.end());
  SpawnOptions options;
  options.standardOutput = base + ".stdout";
  options.standardError = base + ".stderr";
  options.environment = environment;
  return SpawnProgram(FAULTPROG_PATH, args, options);
}

ChildRun Finish(pid_t child, const std::string &base) {
  ChildRun run;
  int status = 0;
  run.finished = child != 0 && WaitBounded(child, status, std::chrono::seconds(30));
  run.exitCode = ExitCode(status);
  run.records = ParseRecords(ReadFile(base + ".records"));
  run.standardOutput = ReadFile(base + ".stdout");
  run.standardError = ReadFile(base + ".stderr");
  return run;
}

ChildRun RunCase(const std::string &name, const std::vector<std::string> &extra,
            const std::vector<std::string> &environment = {}) {
  const std::string base = TempBase(name);
  return Finish(Start(name, extra, base, environment), base);
}

const Record *Find(const std::vector<Record> &records, const std::string &key, const std::string &value) {
  for (const auto &r : records)
    if (r.count(key) && r.at(key) == value) return &r;
  return nullptr;
}

struct SilentCase {
  const char *name;
  std::vector<std::string> extra;
  const char *className;  // of the one processed exception
  const char *caller;     // a function of the program among the first three of its stack
};

class NeverSilent : public ::testing::TestWithParam<SilentCase> {};

TEST_P(NeverSilent, TerminateWithoutAnExceptionIsReportedWithItsCaller) {
  const SilentCase &c = GetParam();
  ChildRun run = RunCase(c.name, c.extra);
  ASSERT_TRUE(run.finished) << "hung; stderr: " << run.standardError;
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  ASSERT_EQ(run.records.size(), 1u) << run.standardError;
  EXPECT_EQ(run.records[0]["class"], c.className);
  EXPECT_NE(("," + run.records[0]["top"] + ",").find(std::string(",") + c.caller + ","), std::string::npos)
      << run.records[0]["top"];
}

const SilentCase kSilent[] = {
    {"terminate", {}, "EAbnormalTermination", "CallTerminate"},
    {"pure-virtual", {}, "EAbnormalTermination", "CallPureVirtual"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NeverSilent, ::testing::ValuesIn(kSilent), [](const auto &info) {
  std::string name = info.param.name;
  for (auto &ch : name)
    if (ch == '-') ch = '_';
  return name;
});

// A second fault on the faulting thread while its report is made: the processing waits for that
// thread, so the process ends with the minimal report instead of waiting for ever.
struct NestedCase {
  const char *name;
  std::vector<std::string> extra;
};

class NoHang : public ::testing::TestWithParam<NestedCase> {};

TEST_P(NoHang, SecondFaultDuringProcessingEndsWithTheMinimalReport) {
  ChildRun run = RunCase(GetParam().name, GetParam().extra);
  ASSERT_TRUE(run.finished) << "hung; stderr: " << run.standardError;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.standardError.find("ZeriruVuv: EAccessViolation at address "), std::string::npos) << run.standardError;
  EXPECT_NE(run.standardError.find("a fault while its report was made"), std::string::npos) << run.standardError;
}

const NestedCase kNested[] = {
    {"qt-event", {"--real", "--fault-in-receiver"}},
    {"qt-event", {"--fault-in-timer"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, NoHang, ::testing::ValuesIn(kNested), [](const auto &info) {
  return std::string(info.param.extra.back() == "--fault-in-receiver" ? "in_receiver" : "in_timer");
});

TEST(NeverSilent, AbortInsideFreeWithOneHeapArenaIsLogged) {
  // The C library aborts inside free() holding the lock of the process's only heap arena: the
  // processing thread allocates from an arena of its own, so the report reaches the fault log.
  const std::string folder = TempBase("heap_locked");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string base = folder + "/p";
  ChildRun run = Finish(Start("heap-locked", {"--real", "--output=" + folder, "--log-options=0x20"}, base,
                              {"MALLOC_ARENA_MAX=1", "ZERIRU_CAPTURE_TIMEOUT_MS=5000"}),
                        base);
  ASSERT_TRUE(run.finished) << "hung; stderr: " << run.standardError;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.standardError.find("could not be taken in time"), std::string::npos) << run.standardError;
  EXPECT_EQ(TLogFile(folder + "/faultprog.elf", true).Count(), 1) << run.standardError;
}

TEST(NoHang, CrashInsidePrintfStillPrintsTheReport) {
  // The console report goes to standard output while the faulting thread holds its stdio lock.
  ChildRun run = RunCase("printf-fault", {"--real"});
  ASSERT_TRUE(run.finished) << "hung; stderr: " << run.standardError;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.standardOutput.find("EAccessViolation"), std::string::npos) << run.standardOutput << run.standardError;
}

TEST(NoHang, BringingTheWindowToTheFrontIsBounded) {
  // A fault on a thread other than the GUI thread of a windowed program, and a bring-to-front that
  // never returns (it waits for a thread that cannot answer): the dialog still comes.
  ChildRun run = RunCase("worker-fault-windowed", {"--real", "--stuck-front"});
  ASSERT_TRUE(run.finished) << "hung; stderr: " << run.standardError;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(Find(run.records, "kind", "dialog"), nullptr) << run.standardError;
}

TEST(NoHang, FaultOnTheX11EventThreadOfAWindowedProgram) {
  // On a real display (Xvfb): the bring-to-front waits for the GUI thread, which waits for the event
  // thread that faulted; the bound lets the dialog come all the same.
  const std::string base = TempBase("x11");
  std::remove((base + ".records").c_str());
  SpawnOptions options;
  options.standardOutput = base + ".stdout";
  options.standardError = base + ".stderr";
  const pid_t child = SpawnProgram("/usr/bin/xvfb-run",
                                   {"xvfb-run", "-a", FAULTPROG_PATH, "x11-thread-fault", base + ".records", "--real"},
                                   options);
  ChildRun run = Finish(child, base);
  ASSERT_TRUE(run.finished) << "hung; stderr: " << run.standardError;
  ASSERT_NE(Find(run.records, "kind", "x11-thread"), nullptr) << ReadFile(base + ".records") << run.standardError;
  const Record *dialog = Find(run.records, "kind", "dialog");
  ASSERT_NE(dialog, nullptr) << run.standardError;
  EXPECT_EQ(dialog->at("class"), "EExternalException");
  EXPECT_EQ(run.exitCode, 1);
}

TEST(SignalTruth, SentSegvIsAnExternalExceptionNamingTheSender) {
  const std::string base = TempBase("sent");
  const pid_t child = Start("wait-for-signal", {}, base);
  ASSERT_NE(child, 0);
  // Wait for the program to be ready (its record), with a bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFile(base + ".records").find("kind=ready") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(kill(child, SIGSEGV), 0);
  ChildRun run = Finish(child, base);
  ASSERT_TRUE(run.finished) << run.standardError;
  EXPECT_EQ(run.exitCode, 1);
  const Record *processed = Find(run.records, "class", "EExternalException");
  ASSERT_NE(processed, nullptr) << ReadFile(base + ".records") << run.standardError;
  EXPECT_EQ(processed->at("message"), "External exception SIGSEGV sent by process " + std::to_string(getpid()) +
                                          " (user " + std::to_string(getuid()) + ").");
}

// Processes crashing into one fault log at the same moment: every report is in the log.
void CrashTogether(int processes, int rounds) {
  const std::string folder = TempBase("shared_log_" + std::to_string(processes));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (int round = 0; round < rounds; ++round) {
    // A fresh log each round: the log keeps a limited number of entries.
    std::filesystem::remove(folder + "/faultprog.elf");
    std::vector<std::pair<pid_t, std::string>> children;
    for (int i = 0; i < processes; ++i) {
      const std::string base = folder + "/p" + std::to_string(i);
      children.emplace_back(Start("segv-read", {"--real", "--output=" + folder, "--log-options=0x20"}, base), base);
    }
    for (auto &[child, base] : children) {
      ChildRun run = Finish(child, base);
      ASSERT_TRUE(run.finished) << run.standardError;
    }
    TLogFile log(folder + "/faultprog.elf", true);
    ASSERT_EQ(log.Count(), processes) << "round " << round;
  }
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    EXPECT_NE(entry.path().filename().string().rfind(".zeriru-", 0), 0u) << entry.path();
}

int Rounds() {
  const char *text = std::getenv("ZERIRU_LOG_ROUNDS");
  return text && std::atoi(text) > 0 ? std::atoi(text) : 3;
}

TEST(NeverLost, TwoProcessesCrashingIntoOneLog) { CrashTogether(2, Rounds()); }
TEST(NeverLost, EightProcessesCrashingIntoOneLog) { CrashTogether(8, Rounds()); }

TEST(NeverLost, TemporaryOfAKilledSaveIsCleanedAtTheNextSave) {
  const std::string folder = TempBase("leftover");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string leftover = folder + "/.zeriru-faultprog.elf-Ab12Cd";
  const std::string other = folder + "/.zeriru-other.elf-Ab12Cd";
  for (const auto &path : {leftover, other}) std::fclose(std::fopen(path.c_str(), "w"));
  const std::string base = folder + "/p";
  ChildRun run = Finish(Start("segv-read", {"--real", "--output=" + folder, "--log-options=0x20"}, base), base);
  ASSERT_TRUE(run.finished);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(other));  // another file's: not this log's to remove
  EXPECT_EQ(TLogFile(folder + "/faultprog.elf", true).Count(), 1);
}

}  // namespace
