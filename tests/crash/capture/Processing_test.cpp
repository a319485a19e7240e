// The processing of exceptions end to end: the fault-injection program runs with the reporter's own
// processing (--real) in a child process per case; a recording dialog, sender and event receivers
// write what they were given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crash/report/ELogManager.h"
#include "tests/crash/capture/FaultProgramRun.h"

extern char **environ;

namespace {

using namespace faultprog_test;

struct ChildRun {
  bool finished = false;
  int exitCode = -1;
  std::vector<Record> records;
  std::string standardOutput, standardError;
  std::string folder;  // the case's own folder (working folder and fault log folder)

  std::vector<Record> Of(const std::string &kind) const {
    std::vector<Record> result;
    for (const auto &r : records)
      if (r.count("kind") && r.at("kind") == kind) result.push_back(r);
    return result;
  }
  // "receiver" fields of one event, in delivery order ("B,A,proc,...").
  std::string Receivers(const std::string &event, const std::string &action = "") const {
    std::string text;
    for (const auto &r : Of("event"))
      if (r.at("event") == event && (action.empty() || (r.count("action") && r.at("action") == action)))
        text += (text.empty() ? "" : ",") + r.at("receiver");
    return text;
  }
  std::string LogFile() const { return folder + "/faultprog.elf"; }
};



// A fresh folder per case; it is the child's working folder and its fault log folder.
std::string CaseFolder(const std::string &name) {
  std::string folder = ::testing::TempDir() + "processing_" + name + "_" + std::to_string(getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

ChildRun RunProgram(const std::string &folder, const std::string &which, const std::vector<std::string> &extra,
                    bool traced = false) {
  ChildRun run;
  run.folder = folder;
  const std::string recordFile = folder + "/records", outFile = folder + "/stdout", errFile = folder + "/stderr";
  std::vector<std::string> args = {FAULTPROG_PATH, which, recordFile, "--real", "--output=" + folder};
  args.insert(args.end(), extra.begin(), extra.end());
  SpawnOptions options;
  options.standardOutput = outFile;
  options.standardError = errFile;
  options.append = true;  // a restarted program writes to the same files
  options.folder = folder;
  const pid_t child = SpawnProgram(FAULTPROG_PATH, args, options);
  if (child == 0) return run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // As a debugger: attached without stopping the program, every signal passed on.
  if (traced && ptrace(PTRACE_SEIZE, child, nullptr, nullptr) != 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return run;
  }
  for (;;) {
    const pid_t waited = waitpid(child, &status, WNOHANG | __WALL);
    if (waited == child && WIFSTOPPED(status)) {
      const int signal = (status >> 16) != 0 ? 0 : WSTOPSIG(status);
      ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void *>(static_cast<long>(signal)));
      continue;
    }
    if (waited == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      run.standardError = ReadFile(errFile);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.finished = true;
  run.exitCode = ExitCode(status);
  run.standardOutput = ReadFile(outFile);
  run.standardError = ReadFile(errFile);
  run.records = ParseRecords(ReadFile(recordFile));
  return run;
}

// Waits until the record file tells of `starts` starts (a restarted program records its own).
std::vector<Record> WaitForStarts(const std::string &folder, std::size_t starts) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (;;) {
    std::vector<Record> found;
    for (const auto &r : ParseRecords(ReadFile(folder + "/records")))
      if (r.count("kind") && r.at("kind") == "started") found.push_back(r);
    if (found.size() >= starts || std::chrono::steady_clock::now() > deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int LogEntries(const std::string &file) {
  if (!std::filesystem::exists(file)) return 0;
  return TLogFile(file, true).Count();
}

struct ProcessingCase {
  const char *name;
  const char *which;
  std::vector<std::string> extra;
  int exitCode;
  int dialogs;          // dialog requests
  int own;              // the program's own handling ran
  const char *notify;   // receivers of ExceptionNotify in order
  const char *handled;  // receivers of HandledExceptionNotify in order
  int logEntries;
  const char *dialogKind = "2";  // of the first dialog
  bool reportOnStdout = false;
};

class Processing : public ::testing::TestWithParam<ProcessingCase> {};

TEST_P(Processing, FiltersEventsDialogAndLog) {
  const ProcessingCase &c = GetParam();
  ChildRun run = RunProgram(CaseFolder(c.name), c.which, c.extra);
  ASSERT_TRUE(run.finished) << "hung; stderr: " << run.standardError;
  EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError;
  auto dialogs = run.Of("dialog");
  ASSERT_EQ(static_cast<int>(dialogs.size()), c.dialogs) << run.standardError;
  if (c.dialogs > 0) {
    EXPECT_EQ(dialogs[0]["dialog"], c.dialogKind);
    EXPECT_EQ(dialogs[0]["report_names_class"], "1");
    // The dialog runs on the processing thread, not on the faulting one.
    EXPECT_EQ(dialogs[0]["thread"], "other");
  }
  EXPECT_EQ(static_cast<int>(run.Of("own").size()), c.own);
  EXPECT_EQ(run.Receivers("ExceptionNotify"), c.notify);
  EXPECT_EQ(run.Receivers("HandledExceptionNotify"), c.handled);
  EXPECT_EQ(LogEntries(run.LogFile()), c.logEntries);
  EXPECT_EQ(run.standardOutput.find("\r\n  2.5 Type") != std::string::npos, c.reportOnStdout) << run.standardOutput;
  // Every receiver runs on the faulting thread.
  for (const auto &event : run.Of("event")) EXPECT_EQ(event.at("thread"), "main") << event.at("event");
}

TEST(ProcessingLog, FolderOfTheLogIsMadeWhenMissing) {
  const std::string folder = CaseFolder("log_folder");
  ChildRun run = RunProgram(folder, "qt-event", {"--output=" + folder + "/new/reports"});
  ASSERT_TRUE(run.finished) << run.standardError;
  EXPECT_EQ(LogEntries(folder + "/new/reports/faultprog.elf"), 1) << run.standardError;
}

const ProcessingCase kCases[] = {
    {"reporter", "qt-event", {}, 0, 1, 0, "B,A,proc", "", 1},
    // Handed on as an exception_ptr, as the general error handler of Balanços does: processed once.
    {"by_pointer", "qt-event", {"--by-pointer"}, 0, 1, 0, "B,A,proc", "", 1},
    {"by_pointer_program_only", "qt-event", {"--by-pointer", "--filter=EConvertError:1:1:0"}, 0, 0, 1, "", "", 0},
    {"handled_flag", "caught", {"--behaviour=0x158"}, 0, 0, 0, "", "B,A,proc", 1, "", true},
    {"console_uncaught", "uncaught-main", {}, 1, 0, 0, "B,A,proc", "", 1, "", true},
    {"filter_nobody", "qt-event", {"--filter=EConvertError:0:1:0"}, 0, 0, 0, "", "", 0},
    {"filter_program_only", "qt-event", {"--filter=EConvertError:1:1:0"}, 0, 0, 1, "", "", 0},
    // The filter names an ancestor class; its dialog choice 4 is the detailed dialog.
    {"filter_ancestor_detailed", "qt-event", {"--filter=Exception:2:4:0"}, 0, 1, 0, "B,A,proc", "", 1, "3"},
    {"filter_no_dialog", "qt-event", {"--filter=EConvertError:2:0:0"}, 0, 0, 0, "B,A,proc", "", 1},
    {"receiver_clears_handle", "qt-event", {"--clear-handle"}, 0, 0, 1, "B,A,proc", "", 0},
    {"filter_terminates", "qt-event", {"--filter=EConvertError:2:1:1"}, 1, 1, 0, "B,A,proc", "", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, Processing, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProcessingThreads, OtherThreadsAreHeldWhileProcessingWhenBehaviourAsksAndLetGoAfter) {
  struct Case {
    const char *behaviour;
    const char *movesDuringDialog;
  } cases[] = {{"--behaviour=0x58", "1"}, {"--behaviour=0x5C", "0"}, {"--behaviour=0x59", "1"}};
  for (const auto &c : cases) {
    // 0x5C holds foreign threads (the worker is one); 0x59 only the program's own ones.
    ChildRun run = RunProgram(CaseFolder("hold"), "busy-worker-event", {c.behaviour});
    ASSERT_TRUE(run.finished) << run.standardError;
    ASSERT_EQ(run.Of("dialog").size(), 1u) << c.behaviour << run.standardError;
    EXPECT_EQ(run.Of("dialog")[0]["worker_moves"], c.movesDuringDialog) << c.behaviour;
    ASSERT_EQ(run.Of("end").size(), 1u);
    EXPECT_EQ(run.Of("end")[0]["worker_moves"], "1") << c.behaviour;
  }
}

TEST(ProcessingEvents, ReceiversSeeTheEnvironmentOfTheReport) {
  ChildRun run = RunProgram(CaseFolder("environment"), "qt-event", {});
  ASSERT_TRUE(run.finished) << run.standardError;
  auto events = run.Of("event");
  ASSERT_FALSE(events.empty());
  const Record &e = events[0];
  EXPECT_EQ(e.at("_MainModuleName"), "faultprog");
  EXPECT_EQ(e.at("_ExceptModuleName"), "faultprog");
  EXPECT_EQ(e.at("_ExceptMsg"), "'x' is not a valid integer value");
  EXPECT_EQ(e.at("_LineBreak"), "\\r\\n");  // written escaped by the program
  EXPECT_EQ(e.at("_BugReport_names_class"), "1");
  // Handed to the receivers, not written into the process environment the program's threads read.
  EXPECT_EQ(e.at("env_written"), "0");
}

TEST(ProcessingErrors, FailureInsideTheReporterIsAnInternalErrorAndTheProgramGoesOn) {
  ChildRun run = RunProgram(CaseFolder("internal_error"), "qt-event", {"--failing-report"});
  ASSERT_TRUE(run.finished) << run.standardError;
  EXPECT_EQ(run.exitCode, 0);
  const std::string prefix = "[ERROR] - Section: 702 - Address: ";
  const auto at = run.standardError.find(prefix);
  ASSERT_NE(at, std::string::npos) << run.standardError;
  const std::string line = run.standardError.substr(at, run.standardError.find('\n', at) - at);
  EXPECT_EQ(line.size(), prefix.size() + 16 + std::string(" - Message: \"report builder failed\"").size()) << line;
  EXPECT_NE(line.find(" - Message: \"report builder failed\""), std::string::npos) << line;
  // Nothing after the failed step: no dialog, no log; without a debugger no bug report file.
  EXPECT_TRUE(run.Of("dialog").empty());
  EXPECT_EQ(LogEntries(run.LogFile()), 0);
  EXPECT_EQ(run.standardError.find("Probably internal bug"), std::string::npos) << run.standardError;
}

// Under a debugger an internal error leaves the internal bug report file, named after the program: the
// cases that write it run one after the other, in one test.
struct DebuggedRun {
  ChildRun run;
  std::string text;  // of the internal bug report file
};
DebuggedRun RunDebugged(const std::string &name, const std::string &failure) {
  const std::string file = std::string(FAULTPROG_PATH) + ".log";
  std::filesystem::remove(file);
  DebuggedRun debugged{RunProgram(CaseFolder(name), "qt-event", {failure, "--wait-for-tracer"}, true), {}};
  if (std::filesystem::exists(file)) debugged.text = ReadFile(file);
  std::filesystem::remove(file);
  return debugged;
}

TEST(ProcessingErrors, UnderADebuggerTheInternalBugReportFileIsWritten) {
  {
    const DebuggedRun failing = RunDebugged("internal_error_debugged", "--failing-report");
    const ChildRun &run = failing.run;
    const std::string &text = failing.text;
    ASSERT_TRUE(run.finished) << run.standardError;
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardError.find("[ERROR] - Section: 702 - Address: "), std::string::npos) << run.standardError;
    ASSERT_FALSE(text.empty()) << run.standardError;
    EXPECT_EQ(text.rfind("Version   : 6.0.6\r\nDate      : ", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nSection   : 702\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nException : EConvertError\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nMessage   : report builder failed\r\n"), std::string::npos) << text;
    EXPECT_NE(run.standardError.find("Probably internal bug: Error: 'report builder failed'"), std::string::npos)
        << run.standardError;
  }
  {
    // A fault inside the reporter: its test switch makes the report builder read an unmapped address.
    const DebuggedRun faulting = RunDebugged("fault_in_report", "--fault-in-report");
    const ChildRun &run = faulting.run;
    const std::string &text = faulting.text;
    ASSERT_TRUE(run.finished) << run.standardError;
    EXPECT_EQ(run.exitCode, 0) << run.standardError;  // the failure ends the processing, not the program
    EXPECT_NE(run.standardError.find("[ERROR] - Section: 702 - Address: "), std::string::npos) << run.standardError;
    ASSERT_FALSE(text.empty()) << run.standardError;
    EXPECT_NE(text.find("\r\nException : EAccessViolation\r\n"), std::string::npos) << text;
    // The stack is the fault's, from the faulting reporter routine on, with the reporter's own units.
    const auto stack = text.find("Call Stack: ");
    ASSERT_NE(stack, std::string::npos) << text;
    const std::string first = text.substr(stack + 12, text.find("\r\n", stack) - stack - 12);
    EXPECT_NE(first.find("- ReportBuilder.cpp - TBugReportBuilder - BuildReport - "), std::string::npos) << text;
    EXPECT_NE(text.find("- Processing.cpp - "), std::string::npos) << text;
    // A unit that ordinary reports hide (the processing thread's capture) shows here.
    EXPECT_NE(text.find("- ECore.cpp - "), std::string::npos) << text;
  }
}

TEST(ProcessingEvents, ActionsAnnounceDialogAndLogInOrder) {
  ChildRun run = RunProgram(CaseFolder("actions"), "qt-event", {});
  ASSERT_TRUE(run.finished) << run.standardError;
  std::string actions;
  for (const auto &event : run.Of("event"))
    if (event.at("event") == "ExceptionActionNotify" && event.at("receiver") == "proc")
      actions += event.at("action");
  EXPECT_EQ(actions, "0123");
  // Receivers from the last created to the first, then the procedure variable, for every event.
  EXPECT_EQ(run.Receivers("ExceptionActionNotify", "2"), "B,A,proc");
  EXPECT_EQ(run.Receivers("CustomDataRequest"), "B,A,proc");
  // The dialog comes between actions 0 and 1.
  std::string text = ReadFile(run.folder + "/records");
  EXPECT_LT(text.find("action=0"), text.find("kind=dialog"));
  EXPECT_LT(text.find("kind=dialog"), text.find("action=1"));
  // The custom data of the receivers is in the report stored in the log.
  std::string log = ReadFile(run.LogFile());
  for (const char *line : {"8.1 ReceiverB   : here\r\n", "8.2 ReceiverA   : here\r\n", "8.3 Receiverproc: here\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(ProcessingLog, RepeatIsCountedAndNotSent) {
  const std::string folder = CaseFolder("repeat");
  const std::vector<std::string> extra = {"--log-options=0x31", "--mail-mode=1"};
  ChildRun first = RunProgram(folder, "qt-event", extra);
  ASSERT_TRUE(first.finished) << first.standardError;
  EXPECT_EQ(first.Of("send").size(), 1u) << first.standardError;
  std::filesystem::remove(folder + "/records");
  ChildRun second = RunProgram(folder, "qt-event", extra);
  ASSERT_TRUE(second.finished) << second.standardError;
  EXPECT_EQ(second.Of("send").size(), 0u);
  TLogFile log(first.LogFile(), true);
  ASSERT_EQ(log.Count(), 1);
  EXPECT_EQ(log.GetItem("2.8", 0), "2");
}

TEST(ProcessingLog, WithoutRepeatCheckEveryExceptionIsStoredAndSent) {
  const std::string folder = CaseFolder("norepeat");
  const std::vector<std::string> extra = {"--log-options=0x30", "--mail-mode=1"};
  for (int i = 0; i < 2; ++i) {
    ChildRun run = RunProgram(folder, "qt-event", extra);
    ASSERT_TRUE(run.finished) << run.standardError;
  }
  EXPECT_EQ(LogEntries(folder + "/faultprog.elf"), 2);
  EXPECT_EQ(ParseRecords(ReadFile(folder + "/records")).size() > 0, true);
  int sends = 0;
  for (const auto &r : ParseRecords(ReadFile(folder + "/records"))) sends += r.at("kind") == "send";
  EXPECT_EQ(sends, 2);
}

struct RestartCase {
  const char *name;
  const char *which;
  std::vector<std::string> extra;
  int dialogsBeforeEnd;
};

class ProcessingRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(ProcessingRestart, ProgramStartsAgainWithSameArgumentsAndFolder) {
  const RestartCase &c = GetParam();
  std::vector<std::string> extra = c.extra;
  extra.push_back("--once");  // the restarted program only records its start
  ChildRun run = RunProgram(CaseFolder(c.name), c.which, extra);
  ASSERT_TRUE(run.finished) << run.standardError;
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  EXPECT_EQ(static_cast<int>(run.Of("dialog").size()), c.dialogsBeforeEnd);
  auto starts = WaitForStarts(run.folder, 2);
  ASSERT_EQ(starts.size(), 2u) << run.standardError;
  EXPECT_EQ(starts[1]["args"], starts[0]["args"]);
  EXPECT_EQ(starts[1]["cwd"], starts[0]["cwd"]);
  EXPECT_EQ(std::filesystem::canonical(starts[1]["cwd"]), std::filesystem::canonical(run.folder));
  EXPECT_NE(starts[1]["pid"], starts[0]["pid"]);
}

const RestartCase kRestartCases[] = {
    // Ten exceptions within a minute with the default AutoAction: restart after the tenth.
    {"ten_in_a_minute", "ten-events", {}, 10},
    {"filter_restarts", "qt-event", {"--filter=EConvertError:2:1:2"}, 1},
    // The dialog asks for the end; TerminateAction 2 (the default) restarts.
    {"dialog_terminate", "qt-event", {"--dialog-terminate"}, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessingRestart, ::testing::ValuesIn(kRestartCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProcessingRestart, TenExceptionsBelowTheCountGoOn) {
  ChildRun run = RunProgram(CaseFolder("ten_of_eleven"), "ten-events", {"--auto-count=11", "--once"});
  ASSERT_TRUE(run.finished) << run.standardError;
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.Of("dialog").size(), 10u);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(WaitForStarts(run.folder, 1).size(), 1u);
}

TEST(ProcessingRestart, TerminationByFilterDoesNotRestart) {
  ChildRun run = RunProgram(CaseFolder("terminate_only"), "qt-event", {"--filter=EConvertError:2:1:1", "--once"});
  ASSERT_TRUE(run.finished) << run.standardError;
  EXPECT_EQ(run.exitCode, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(WaitForStarts(run.folder, 1).size(), 1u);
}

struct EndCase {
  const char *name;
  std::vector<std::string> extra;
  const char *announcedTo;  // receivers of ExceptionActionNotify 8
  int exitCode;
};

class ProcessingEnd : public ::testing::TestWithParam<EndCase> {};

// The end the user asks for in the dialog is announced (action 8) and a receiver may cancel it; an end
// a filter asks for is no user's and is not announced.
TEST_P(ProcessingEnd, AnnouncedWhenTheUserAskedAndCancelledByAReceiver) {
  const EndCase &c = GetParam();
  ChildRun run = RunProgram(CaseFolder(std::string("end_") + c.name), "qt-event", c.extra);
  ASSERT_TRUE(run.finished) << run.standardError;
  EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError;
  EXPECT_EQ(run.Receivers("ExceptionActionNotify", "8"), c.announcedTo);
}

const EndCase kEndCases[] = {
    {"asked", {"--dialog-terminate", "--once"}, "B,A,proc", 1},
    {"cancelled", {"--dialog-terminate", "--keep-running", "--once"}, "B,A,proc", 0},
    {"by_filter", {"--filter=EConvertError:2:1:1", "--once"}, "", 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessingEnd, ::testing::ValuesIn(kEndCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProcessingWindowed, InterimBoxShowsTheReportOnTheGuiThread) {
  ChildRun run = RunProgram(CaseFolder("box"), "qt-event", {"--box"});
  ASSERT_TRUE(run.finished) << run.standardError;
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  auto boxes = run.Of("box");
  ASSERT_EQ(boxes.size(), 1u) << run.standardError;
  EXPECT_EQ(boxes[0]["message"], "'x' is not a valid integer value");
  EXPECT_EQ(boxes[0]["thread"], "main");
  EXPECT_GT(std::stoi(boxes[0]["report_lines"]), 5);
  EXPECT_TRUE(run.Of("dialog").empty());
}

TEST(ProcessingWindowed, FaultOnTheGuiThreadInItsSignalHandlerGivesTheReportOnStandardError) {
  // The GUI thread waits in its signal handler: no box can be shown, and processing must not wait
  // for it.
  ChildRun run = RunProgram(CaseFolder("box_fault_path"), "qt-event", {"--box", "--abort-in-event"});
  ASSERT_TRUE(run.finished) << run.standardError;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.Of("box").empty());
  EXPECT_NE(run.standardError.find("[WARNING] - Code: eeShowError - Address: "), std::string::npos)
      << run.standardError;
  EXPECT_NE(run.standardError.find("Cannot show the DialogBox window."), std::string::npos);
  EXPECT_NE(run.standardError.find("\r\n  2.5 Type"), std::string::npos) << run.standardError;
  EXPECT_NE(run.standardError.find(": EAbnormalTermination\r\n"), std::string::npos) << run.standardError;
  EXPECT_EQ(LogEntries(run.LogFile()), 1);
}

}  // namespace
