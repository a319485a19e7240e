// The parts of the processing that need no child process: warning and error formats, the internal bug
// report text, AutoAction, the identifier, event delivery order and the leak entry points.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "crash/processing/Events.h"
#include "crash/processing/LeakReport.h"
#include "crash/processing/Processing.h"
#include "crash/processing/Warnings.h"
#include "crash/codecs/EHash.h"

namespace {

TEST(Warnings, ExactFormatOnStandardErrorAndKeptAsLast) {
  ::testing::internal::CaptureStderr();
  // The address prints as 16 hex digits in the exact line checked below.
  ZeriruWarning(eeShowError, "Cannot show the DialogBox window.", 0x401234);
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "[WARNING] - Code: eeShowError - Address: 0000000000401234 - Message: \"Cannot show the DialogBox "
            "window.\"\n");
  // The warning also stays available as the last warning.
  EXPECT_EQ(LastWarning().Code, eeShowError);
  EXPECT_EQ(LastWarning().Message, "Cannot show the DialogBox window.");
  // Clearing returns the code to eeNone and the message to empty.
  ClearLastWarning();
  EXPECT_EQ(LastWarning().Code, eeNone);
  EXPECT_EQ(LastWarning().Message, "");
}

TEST(Warnings, CodeNamesInOrder) {
  const char *expected[] = {"eeNone",           "eeShowError",     "eeLogError",     "eeEmailMAPIError",
                            "eeEmailShellError", "eeEmailSMTPError", "eeWebHTTPError", "eeWebHTTPSError",
                            "eeWebFTPError",    "eeWebTrakerError"};
  // Codes 0 to 9 map to names in enum order.
  for (int code = 0; code < 10; ++code)
    EXPECT_STREQ(ErrorCodeName(static_cast<TZeriruVuvErrorCode>(code)), expected[code]);
}

TEST(Warnings, MessageForms) {
  const std::string message = "disk full";
  // With a message the source is bracketed before it; without one a general error text names the
  // source.
  EXPECT_EQ(WarningMessage("Console", &message), "[Console] disk full");
  EXPECT_EQ(WarningMessage("GUI", nullptr), "General 'GUI' error.");
}

TEST(InternalErrors, FormatAndIgnoredClasses) {
  struct Case {
    const char *className;
    const char *expected;
  } cases[] = {
      {"EAccessViolation", "[ERROR] - Section: 702 - Address: 00000000DEADBEEF - Message: \"boom\"\n"},
      {"EAbort", ""},
      {"RIdevovIzodidErevo", ""},
  };
  // EAbort and the other listed class print nothing; other classes print section, address and
  // message.
  for (const auto &c : cases) {
    ::testing::internal::CaptureStderr();
    ZeriruInternalError("702", 0xDEADBEEF, c.className, "boom");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected) << c.className;
  }
}

// noinline keeps a real function body at this address, so there are code bytes to dump.
__attribute__((noinline)) int CodeToDump(int x) { return x * 3 + 1; }

TEST(InternalErrors, BugReportTextLayout) {
  const auto address = reinterpret_cast<std::uintptr_t>(&CodeToDump);
  const std::string text = InternalBugReportText("15", address, "ELogFileError", "cannot write");
  const char *labels[] = {"Version   : 6.0.6\r\n", "Date      : ", "OS        : Linux ", "RAD       : ",
                          "Dump      : $",        "Section   : 15\r\n", "LastExcept: ",
                          "Address   : ",          "Exception : ELogFileError\r\n",
                          "Message   : cannot write\r\n", "Call Stack: "};
  std::size_t at = 0;
  // Each label is searched from where the previous one was found, so a missing or reordered label
  // fails the check.
  for (const char *label : labels) {
    std::size_t found = text.find(label, at);
    ASSERT_NE(found, std::string::npos) << label << "\n" << text;
    at = found;
  }
  // 32 code bytes as "$XX ".
  std::size_t dump = text.find("Dump      : ") + 12;
  // 32 bytes of 4 characters each ("$XX ") make 128 characters.
  std::string bytes = text.substr(dump, text.find("\r\n", dump) - dump);
  EXPECT_EQ(bytes.size(), 32u * 4) << bytes;
  char first[8];
  // The first dumped byte must equal the first byte of the function's code.
  std::snprintf(first, sizeof first, "$%02X ", *reinterpret_cast<const unsigned char *>(address));
  EXPECT_EQ(bytes.substr(0, 4), first);
}

TEST(InternalErrors, MailHeaderDate) {
  // TZ is saved so that it can be restored after the cases.
  const char *saved = std::getenv("TZ");
  std::string keep = saved ? saved : "";
  struct Case {
    const char *zone;
    std::int64_t seconds;
    const char *expected;
  } cases[] = {
      {"UTC0", 0, "Thu, 1 Jan 1970 00:00:00 +0000"},
      {"CET-1", 1797094800, "Sat, 12 Dec 2026 18:00:00 +0100"},
      {"BRT3", 1797094800, "Sat, 12 Dec 2026 14:00:00 -0300"},
  };
  // The same instant 1797094800 shows as 18:00 +0100 under CET-1 and 14:00 -0300 under BRT3, four
  // hours apart.
  for (const auto &c : cases) {
    setenv("TZ", c.zone, 1);
    // tzset makes the C library pick up the changed TZ.
    tzset();
    EXPECT_EQ(MailHeaderDate(c.seconds), c.expected) << c.zone;
  }
  if (saved)
    setenv("TZ", keep.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(AutoAction, DueWhenTheLastCountFitInTheMinutes) {
  struct Case {
    std::vector<double> times;
    int count, minutes;
    bool due;
  } cases[] = {
      {{0, 5, 10, 15, 20, 25, 30, 35, 40, 59}, 10, 1, true},
      {{0, 5, 10, 15, 20, 25, 30, 35, 40, 60}, 10, 1, true},   // exactly one minute apart
      {{0, 5, 10, 15, 20, 25, 30, 35, 40, 61}, 10, 1, false},  // a moment too long
      {{0, 5, 10, 15, 20, 25, 30, 35, 40}, 10, 1, false},      // nine
      {{0, 100, 200}, 3, 5, true},
      {{}, 0, 1, false},
  };
  // Due when there are count times and the last count of them span at most minutes*60 seconds. So
  // 0 to 60 is due and 0 to 61 is not; nine times never fill a count of ten.
  for (const auto &c : cases) EXPECT_EQ(AutoActionDue(c.times, c.count, c.minutes), c.due);
}

TEST(AutoAction, KeepsTheLastCountTimes) {
  std::vector<double> times;
  // Only the latest 10 are kept, so 25 notes leave 15 to 24.
  for (int i = 0; i < 25; ++i) NoteExceptionTime(times, i, 10);
  ASSERT_EQ(times.size(), 10u);
  EXPECT_EQ(times.front(), 15);
  EXPECT_EQ(times.back(), 24);
}

// Unit and class are fixed, so only thread, kind, procedure, line and offset vary between entries.
TZeriruStackEntry Entry(std::uint32_t thread, std::uint8_t kind, const char *procedure, int line, int offset) {
  TZeriruStackEntry entry;
  entry.ThreadId = thread;
  entry.Kind = kind;
  entry.UnitName = "udm.cpp";
  entry.ClassName = "TDM";
  entry.ProcedureName = procedure;
  entry.Line = line;
  entry.LineOffset = static_cast<std::uint32_t>(offset);
  return entry;
}

TEST(Identifier, ClassAndFullyResolvedFramesOfTheFirstThread) {
  TZeriruStackList stack;
  stack.Add(Entry(7, kEntryLine, "BalancosAfterPost", 120, 3));
  stack.Add(Entry(7, kEntryUnit, "Helper", 0, 0));  // not fully resolved: left out
  stack.Add(Entry(7, kEntryLine, "ApplyAndRefresh", 80, 1));
  stack.Add(Entry(9, kEntryLine, "OtherThread", 10, 2));  // another thread: left out
  // The hash input is the class name followed by unit, class, procedure and line offset of each
  // kEntryLine frame of the first thread. Line numbers are left out.
  EXPECT_EQ(ExceptionIdentifierOf("EDatabaseError", stack),
            Crc16Hex("EDatabaseErrorudm.cppTDMBalancosAfterPost3udm.cppTDMApplyAndRefresh1"));

  // Lines moved by an edit elsewhere: the same identifier; another offset inside a procedure: another.
  TZeriruStackList moved;
  moved.Add(Entry(7, kEntryLine, "BalancosAfterPost", 135, 3));
  moved.Add(Entry(7, kEntryLine, "ApplyAndRefresh", 95, 1));
  TZeriruStackList shifted;
  shifted.Add(Entry(7, kEntryLine, "BalancosAfterPost", 121, 4));
  shifted.Add(Entry(7, kEntryLine, "ApplyAndRefresh", 80, 1));
  // New line numbers keep the identifier, while a new offset in BalancosAfterPost changes it.
  EXPECT_EQ(ExceptionIdentifierOf("EDatabaseError", moved), ExceptionIdentifierOf("EDatabaseError", stack));
  EXPECT_NE(ExceptionIdentifierOf("EDatabaseError", shifted), ExceptionIdentifierOf("EDatabaseError", stack));
  // The identifier is four characters long.
  EXPECT_EQ(ExceptionIdentifierOf("EDatabaseError", stack).size(), 4u);
}

TEST(Events, ReceiversLastToFirstThenProcedureVariableAndFailuresPassedOver) {
  std::string order;
  TZeriruExceptionRecord record;
  {
    TZeriruVuv first, second, third;
    first.OnExceptionNotify = [&](TZeriruExceptionRecord &, bool &) { order += "1"; };
    second.OnExceptionNotify = [&](TZeriruExceptionRecord &, bool &handle) {
      order += "2";
      handle = false;
      throw std::runtime_error("a failing receiver");
    };
    third.OnExceptionNotify = [&](TZeriruExceptionRecord &, bool &) { order += "3"; };
    ZeriruVuvEvents().OnExceptionNotify = [&](TZeriruExceptionRecord &, bool &handle) {
      order += handle ? "P+" : "P-";
    };
    bool handle = true;
    // Receivers run from the last created to the first, then the procedure variable. The second
    // receiver clears handle and then throws; the rest still run, and the procedure variable sees
    // false.
    FireExceptionNotify(record, false, handle);
    EXPECT_EQ(order, "321P-");
    EXPECT_FALSE(handle);
    // The handled event reaches only its own handlers.
    order.clear();
    handle = true;
    // With true as second argument none of these handlers run.
    FireExceptionNotify(record, true, handle);
    EXPECT_EQ(order, "");
  }
  // Resets the global procedure variable so that later tests do not reach it.
  ZeriruVuvEvents().OnExceptionNotify = nullptr;
  // Receivers that are gone receive nothing.
  order.clear();
  bool handle = true;
  // Receivers that have been destroyed are no longer called.
  FireExceptionNotify(record, false, handle);
  EXPECT_EQ(order, "");
}

TEST(Events, FlagsStartValuesAndLists) {
  TZeriruExceptionRecord record;
  TZeriruVuv receiver;
  std::vector<int> actions;
  receiver.OnExceptionActionNotify = [&](TZeriruExceptionRecord &, int action, bool &execute) {
    // execute starts as true for each action.
    EXPECT_TRUE(execute);
    actions.push_back(action);
    // Vetoing atSavingLog makes FireExceptionActionNotify return false.
    if (action == atSavingLog) execute = false;
  };
  receiver.OnExceptionErrorNotify = [&](TZeriruExceptionRecord &, int error, bool &retry) {
    // retry starts as false and is set only for aeSendingWeb.
    EXPECT_FALSE(retry);
    retry = error == aeSendingWeb;
  };
  receiver.OnCustomDataRequest = [](TZeriruExceptionRecord &, std::vector<std::string> &lines) {
    lines.push_back("Store=12345678000190");
  };
  receiver.OnPasswordRequest = [](TZeriruExceptionRecord *, std::string &password) {
    password = std::string(300, 'x');
  };
  EXPECT_TRUE(FireExceptionActionNotify(record, atShowingDialog));
  EXPECT_FALSE(FireExceptionActionNotify(record, atSavingLog));
  EXPECT_EQ(actions, (std::vector<int>{0, 2}));
  EXPECT_FALSE(FireExceptionErrorNotify(record, aeSendingEmail));
  EXPECT_TRUE(FireExceptionErrorNotify(record, aeSendingWeb));
  EXPECT_EQ(FireCustomDataRequest(record), (std::vector<std::string>{"Store=12345678000190"}));
  // A 300-character password is cut to 255.
  EXPECT_EQ(FirePasswordRequest(&record).size(), 255u);
  char buffer[16];
  // The export fills all 16 bytes of the buffer with password characters.
  ZeriruVuv_PasswordRequestEvent(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(16, 'x'));
  // While the leak report runs, nothing is delivered.
  SetEventsSuspended(true);
  EXPECT_TRUE(FireCustomDataRequest(record).empty());
  SetEventsSuspended(false);
}

TEST(Events, ExportRunsThisModulesReceiversWithTheRecordAsCurrent) {
  TZeriruVuv receiver;
  std::string seen;
  receiver.OnExceptionNotify = [&](TZeriruExceptionRecord &record, bool &handle) {
    seen = record.ReportText;
    handle = false;
  };
  TZeriruExceptionRecord record;
  record.ReportText = "report";
  bool handle = true;
  // The export hands the record to this module's receivers and passes back the handle they set.
  ZeriruVuv_ExceptionNotifyEvent(&record, &handle);
  EXPECT_EQ(seen, "report");
  EXPECT_FALSE(handle);
}

TEST(Leaks, EntryPointsKeepTotalsAndTexts) {
  // (Internal_ResetLeaks starts the reporter: not in this test process.)
  const auto size = LeakTotalSize(), count = LeakTotalCount();
  const auto entries = LeakEntryCount();
  // Without resolution no entry is of kind 2 to 4: the leaks are counted, their entries dropped.
  Internal_AddLeak("TStringList", 64, 2, {reinterpret_cast<std::uintptr_t>(&CodeToDump)});
  Internal_AddLeak("TList", 32, 1, {});
  // The size argument is a total: 64 + 32 add 96, and counts 2 + 1 add 3.
  EXPECT_EQ(LeakTotalSize(), size + 96);
  EXPECT_EQ(LeakTotalCount(), count + 3);
  // The leaks are counted, but no entry is kept.
  EXPECT_EQ(LeakEntryCount(), entries);
  KeepLeakTexts("Multi Free memory leak.", "Memory Overrun leak.");
  // MultiFree throws EMultiFree; MemoryOverrun carries the text kept by KeepLeakTexts.
  EXPECT_THROW(Internal_MultiFree(), EMultiFree);
  try {
    Internal_MemoryOverrun();
  } catch (const EMemoryOverrun &e) {
    EXPECT_EQ(e.Message(), "Memory Overrun leak.");
  }
  char pid[16];
  // The process id as 8 upper-case hex digits must appear in the hand-over file name.
  std::snprintf(pid, sizeof pid, "%08X", static_cast<unsigned>(getpid()));
  const std::string file = LeakHandOverFile();
  EXPECT_NE(file.find(pid), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 4), ".bin");
  Internal_EndLeaks();
}

}  // namespace
