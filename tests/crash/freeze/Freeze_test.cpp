// The freeze watchdog end to end: the freeze program under Xvfb, its main thread blocked for longer or
// shorter than FreezeTimeout (2 s in its embedded options).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/VirtualDisplay.h"

namespace {

using Record = std::map<std::string, std::string>;

// Each line becomes one record of tab-separated key=value fields, and a field without '=' maps its
// whole text to an empty value; for example "kind=blocking\tat=5120" gives kind→blocking and
// at→5120. A missing file yields no records.
std::vector<Record> ReadRecords(const std::string &path) {
  std::vector<Record> records;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    Record record;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) {
      const auto eq = field.find('=');
      record[field.substr(0, eq)] = eq == std::string::npos ? "" : field.substr(eq + 1);
    }
    records.push_back(record);
  }
  return records;
}

// at("kind") throws std::out_of_range for a record with no kind field, so such a line fails the
// test instead of being skipped.
std::vector<Record> OfKind(const std::vector<Record> &records, const std::string &kind) {
  std::vector<Record> found;
  for (const Record &r : records)
    if (r.at("kind") == kind) found.push_back(r);
  return found;
}

// The line of the blocking call in the program's source.
int FreezeLine() {
  std::ifstream in(FREEZEPROG_SOURCE);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Lines count from 1. The first line holding the marker wins, and the -1 below (file
    // unreadable or marker absent) is caught by the ASSERT_GT in the test.
    if (line.find("// the freeze") != std::string::npos) return number;
  }
  return -1;
}

struct ProgramRun {
  // Stays -1 with no records when posix_spawn fails, so every expectation on the run then fails.
  int exitCode = -1;
  std::vector<Record> records;
};

// Runs the program on the xcb platform of the test's display; killed after 60 s.
ProgramRun RunFreezeProgram(const std::vector<std::string> &arguments) {
  // The test process's pid keeps parallel test processes from sharing a record file. Removing it
  // first means leftover lines from an earlier run cannot be counted.
  const std::string recordFile =
      std::filesystem::temp_directory_path() / ("freezeprog_" + std::to_string(getpid()) + ".txt");
  std::filesystem::remove(recordFile);
  std::vector<std::string> args = {"freezeprog", recordFile};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  // argv points into the strings of args, so args must stay alive and unchanged until posix_spawn
  // has run.
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"QT_QPA_PLATFORM=xcb"};
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.emplace_back(*e);
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's output goes to /dev/null; results arrive only through the record file.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  ProgramRun run;
  const int rc = posix_spawn(&child, FREEZEPROG_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polling every 20 ms instead of a blocking wait lets a hung program be killed once the deadline
  // passes.
  while (waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child ended by a signal maps to 128 + signal, so a SIGKILL at the deadline reads 137 and
  // matches neither the expected 0 nor 1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.records = ReadRecords(recordFile);
  std::filesystem::remove(recordFile);
  return run;
}

class FreezeWatch : public ::testing::Test {
 protected:
  // One Xvfb serves the whole suite, and SetUp fails each test when it has no display name.
  static void SetUpTestSuite() { display_ = new testsupport::VirtualDisplay(); }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(display_->Name().empty()) << "Xvfb did not start"; }
  static testsupport::VirtualDisplay *display_;
};
testsupport::VirtualDisplay *FreezeWatch::display_ = nullptr;

TEST_F(FreezeWatch, OneReportPerTimeoutOfSilence) {
  struct Case {
    const char *name;
    std::vector<std::string> arguments;
    int reports;
    bool unblocked;  // the program went on after the block and ended by itself
  };
  // With the 2 s timeout, a 5000 ms block gives reports near 2 s and 4 s, and 1200 ms gives none.
  // With --terminate the first report ends the program with code 1, so no unblocked record is
  // written.
  const Case cases[] = {
      {"block shorter than the timeout", {"1200"}, 0, true},
      {"block of two and a half timeouts", {"5000"}, 2, true},
      {"terminated from the report", {"5000", "--terminate"}, 1, false},
      {"no visible main window", {"3000", "--no-window"}, 0, true},
      {"watchdog disabled at run time", {"3000", "--disable"}, 0, true},
  };
  const int line = FreezeLine();
  ASSERT_GT(line, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = RunFreezeProgram(c.arguments);
    EXPECT_EQ(run.exitCode, c.unblocked ? 0 : 1);
    EXPECT_EQ(OfKind(run.records, "unblocked").size(), c.unblocked ? 1u : 0u);
    const auto reports = OfKind(run.records, "report");
    ASSERT_EQ(static_cast<int>(reports.size()), c.reports);
    for (const Record &report : reports) {
      EXPECT_EQ(report.at("class"), "EFrozenApplication");
      EXPECT_EQ(report.at("message"), "The application seems to be frozen.");
      EXPECT_EQ(report.at("thread"), "main");
      ASSERT_TRUE(report.count("entry0"));
      // The top own entry is the blocking function, with its file and line.
      const std::string &top = report.at("entry0");
      EXPECT_NE(top.find("BlockMainThread@"), std::string::npos) << top;
      EXPECT_NE(top.find("FreezeProgram.cpp:" + std::to_string(line)), std::string::npos) << top;
    }
    // A second report needs another full timeout of silence after the first.
    if (reports.size() == 2) {
      // The at values are milliseconds from the program's steady clock, so they can be subtracted
      // directly.
      EXPECT_GE(std::stoll(reports[1].at("at")) - std::stoll(reports[0].at("at")), 2000);
    }
    if (!reports.empty()) {
      const auto blocking = OfKind(run.records, "blocking");
      ASSERT_EQ(blocking.size(), 1u);
      // The first report must come at least 1700 ms after the blocking record, which is 300 ms
      // less than the 2000 ms timeout.
      EXPECT_GE(std::stoll(reports[0].at("at")) - std::stoll(blocking[0].at("at")), 1700);
    }
  }
}

TEST_F(FreezeWatch, FollowsTheOptionsAtRunTime) {
  // Stopped when FreezeEnabled is cleared; not started by FreezeEnabled while Enabled is clear;
  // started when Enabled is set again, and then reports.
  const ProgramRun run = RunFreezeProgram({"3000", "--toggle"});
  // Exactly one watch record is expected, written after the toggling sequence. Exactly one report
  // follows, because the 3000 ms block outlasts one timeout.
  EXPECT_EQ(run.exitCode, 0);
  const auto watch = OfKind(run.records, "watch");
  ASSERT_EQ(watch.size(), 1u);
  EXPECT_EQ(watch[0].at("stopped"), "1");
  EXPECT_EQ(watch[0].at("started_while_off"), "0");
  EXPECT_EQ(watch[0].at("running"), "1");
  EXPECT_EQ(OfKind(run.records, "report").size(), 1u);
}

}  // namespace
