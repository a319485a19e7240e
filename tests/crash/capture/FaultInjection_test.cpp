// Each case runs the fault-injection program in a child process and checks what the reporter
// processed: how often, which class and message, which thread, where the stack's top lies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/crash/capture/FaultProgramRun.h"

extern char **environ;

namespace {

using namespace faultprog_test;

struct Outcome {
  bool finished = false;
  int exitCode = -1;
  std::vector<Record> records;
  std::string standardError;
};

Outcome RunCase(const std::string &name, const std::vector<std::string> &extra,
                const std::vector<std::string> &environment = {}) {
  std::string base = ::testing::TempDir() + "faultprog_" + name + "_" + std::to_string(getpid());
  std::string recordFile = base + ".records", errorFile = base + ".stderr";
  std::remove(recordFile.c_str());
  std::vector<std::string> args = {FAULTPROG_PATH, name, recordFile};
  args.insert(args.end(), extra.begin(), extra.end());
  Outcome outcome;
  SpawnOptions options;
  options.standardError = errorFile;
  options.environment = environment;
  const pid_t child = SpawnProgram(FAULTPROG_PATH, args, options);
  if (child == 0) return outcome;
  int status = 0;
  outcome.finished = WaitBounded(child, status);
  outcome.standardError = ReadFile(errorFile);
  if (!outcome.finished) return outcome;
  outcome.exitCode = ExitCode(status);
  outcome.records = ParseRecords(ReadFile(recordFile));
  return outcome;
}

struct FaultCase {
  const char *name;
  std::vector<std::string> extra;
  int exitCode;
  int processed;          // how many processings are expected (0 or 1)
  const char *className;  // of the processed exception
  const char *message;    // a part of its message
  const char *thread;     // main, worker1, worker1|worker2
  const char *top;        // the function that raised or faulted
  const char *handled = "0";
  // The fault address lies in that function; else (abort in the C library) it is among the first
  // three functions of the program on the stack, where stale words may come before it.
  bool atFaultAddress = true;
};

class FaultInjection : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjection, ProcessedOnceWithClassMessageThreadAndTop) {
  const FaultCase &c = GetParam();
  Outcome outcome = RunCase(c.name, c.extra);
  ASSERT_TRUE(outcome.finished) << "hung; stderr: " << outcome.standardError;
  EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.standardError;
  ASSERT_EQ(static_cast<int>(outcome.records.size()), c.processed) << outcome.standardError;
  if (c.processed == 0) return;
  auto &r = outcome.records[0];
  EXPECT_EQ(r["class"], c.className);
  EXPECT_NE(r["message"].find(c.message), std::string::npos) << r["message"];
  EXPECT_NE(std::string(c.thread).find(r["thread"]), std::string::npos) << r["thread"];
  EXPECT_FALSE(r["thread"].empty());
  std::string top = r["top"];
  if (c.atFaultAddress)
    EXPECT_EQ(top.substr(0, top.find(',')), c.top) << top;
  else
    EXPECT_NE(("," + top + ",").find(std::string(",") + c.top + ","), std::string::npos) << top;
  EXPECT_EQ(r["fault_entry"], "1");
  EXPECT_EQ(r["handled"], c.handled);
}

const FaultCase kCases[] = {
    {"qt-event", {}, 0, 1, "EConvertError", "'x' is not a valid integer value", "main", "ThrowFromEvent"},
    {"uncaught-main", {}, 1, 1, "Exception", "uncaught on the main thread", "main", "ThrowUncaught"},
    {"uncaught-worker", {}, 1, 1, "Exception", "uncaught on a worker thread", "worker1", "ThrowOnWorker"},
    {"caught", {}, 0, 0},
    {"caught", {"--behaviour=0x158"}, 0, 1, "EConvertError", "caught by the program", "main", "ThrowCaught", "1"},
    {"abort-uncaught", {}, 1, 0},
    {"abort-caught", {"--behaviour=0x158"}, 0, 0},
    {"segv-read", {}, 1, 1, "EAccessViolation", "Read of address 0000000000000010", "main", "FaultRead"},
    {"segv-write", {}, 1, 1, "EAccessViolation", "Write of address 0000000000000018", "main", "FaultWrite"},
    {"sigfpe", {}, 1, 1, "EDivByZero", "Division by zero.", "main", "FaultDivide"},
    {"sigill", {}, 1, 1, "EPrivilege", "Privileged instruction", "main", "FaultIllegal"},
    {"abort", {}, 1, 1, "EAbnormalTermination", "Abnormal program termination.", "main", "CallAbort", "0", false},
    {"stack-overflow", {}, 1, 1, "EStackOverflow", "Stack overflow.", "main", "Recurse"},
    {"worker-fault", {}, 1, 1, "EAccessViolation", "Write of address 0000000000000018", "worker1", "FaultWrite"},
    {"two-faults", {}, 1, 1, "EAccessViolation", "Write of address 0000000000000018", "worker1|worker2", "FaultWrite"},
    {"two-aborts",
     {},
     1,
     1,
     "EAbnormalTermination",
     "Abnormal program termination.",
     "worker1|worker2",
     "CallAbort",
     "0",
     false},
};

std::string CaseName(const ::testing::TestParamInfo<FaultCase> &info) {
  std::string name = info.param.name;
  for (auto &ch : name)
    if (ch == '-') ch = '_';
  for (const auto &e : info.param.extra) name += e.find("behaviour") != std::string::npos ? "_bit8" : "_opt";
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultInjection, ::testing::ValuesIn(kCases), CaseName);

TEST(FaultInjectionStacks, OtherThreadsAppearWhenStackOptionsAskForThem) {
  Outcome with = RunCase("other-stacks", {"--stack-options=0x0F"});
  ASSERT_TRUE(with.finished) << with.standardError;
  ASSERT_EQ(with.records.size(), 1u) << with.standardError;
  EXPECT_EQ(with.records[0]["others"], "worker1");
  EXPECT_NE(with.records[0]["other_functions"].find("WorkerIdle"), std::string::npos)
      << with.records[0]["other_functions"];

  Outcome without = RunCase("other-stacks", {"--stack-options=0x03"});
  ASSERT_TRUE(without.finished) << without.standardError;
  ASSERT_EQ(without.records.size(), 1u) << without.standardError;
  EXPECT_EQ(without.records[0]["others"], "");
}

TEST(FaultInjectionStacks, FaultingWorkerCarriesItsCreationStack) {
  Outcome outcome = RunCase("worker-fault", {});
  ASSERT_TRUE(outcome.finished) << outcome.standardError;
  ASSERT_EQ(outcome.records.size(), 1u) << outcome.standardError;
  EXPECT_EQ(outcome.records[0]["creation"], "main");
  EXPECT_NE(outcome.records[0]["creation_functions"].find("StartWorker"), std::string::npos)
      << outcome.records[0]["creation_functions"];
}

struct StuckCase {
  const char *name;
  const char *className;
  const char *why;
};

class BoundedWait : public ::testing::TestWithParam<StuckCase> {};

TEST_P(BoundedWait, StuckCaptureOrHandOverEndsTheProcessWithAMinimalReport) {
  Outcome outcome = RunCase(GetParam().name, {}, {"ZERIRU_CAPTURE_TIMEOUT_MS=1000"});
  ASSERT_TRUE(outcome.finished) << outcome.standardError;
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(outcome.records.empty());
  EXPECT_NE(outcome.standardError.find(std::string("ZeriruVuv: ") + GetParam().className + " at address "),
            std::string::npos)
      << outcome.standardError;
  EXPECT_NE(outcome.standardError.find(GetParam().why), std::string::npos) << outcome.standardError;
}

// A thrown fault waits in ProcessException; abort() waits in the signal handler. The capture that
// does not move, and the processing thread that never takes the fault.
const StuckCase kStuck[] = {
    {"registry-locked", "EAccessViolation", "the call stack could not be taken in time"},
    {"registry-locked-abort", "EAbnormalTermination", "the call stack could not be taken in time"},
    {"processing-held", "EAccessViolation", "the fault was not taken for processing in time"},
    {"processing-held-abort", "EAbnormalTermination", "the fault was not taken for processing in time"}};

INSTANTIATE_TEST_SUITE_P(Paths, BoundedWait, ::testing::ValuesIn(kStuck), [](const auto &info) {
  std::string name = info.param.name;
  for (auto &ch : name)
    if (ch == '-') ch = '_';
  return name;
});

}  // namespace
