// The report's input taken from the exception record, the thread registry and the module registry.
#include "crash/report/ReportInput.h"

#include <gtest/gtest.h>

#include "crash/capture/ZeriruExceptionRecord.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/report/BugReport.h"
#include "crash/capture/ZeriruModulesList.h"
#include "platform/Exception.h"
#include "platform/LoadedObjects.h"

namespace {

// FillFromException copies the exception record and the notify parameters into the report input.
TEST(ReportInput, FromTheExceptionRecord) {
  TZeriruExceptionRecord record;
  // The class name comes from the type of the thrown object, and the message gains a final dot.
  record.RaisedObject = TRaisedObject::FromPointer(std::make_exception_ptr(EConvertError("'12,5x' is not a number")));
  record.RaiseAddress = 0x401000;
  record.FaultThreadId = 77;
  record.Stack = std::make_shared<TZeriruStackList>();
  TExceptNotifyParams params;
  params.StackPointer = 0x7ffc0000;
  params.ActiveControlClass = "QLineEdit";
  params.ActiveControlText = "12,5x";

  ReportInput input;
  FillFromException(input, record, params);
  // The input borrows the stack: it holds record.Stack.get(), so the record must outlive the
  // input's use of it.
  EXPECT_EQ(input.Stack, record.Stack.get());
  EXPECT_EQ(input.FaultThreadId, 77u);
  EXPECT_EQ(input.ExceptionAddress, 0x401000u);
  EXPECT_EQ(input.ExceptionClassName, "EConvertError");
  EXPECT_EQ(input.ExceptionMessage, "'12,5x' is not a number.");
  EXPECT_EQ(input.StackPointer, 0x7ffc0000u);
  EXPECT_EQ(input.ActiveControlClass, "QLineEdit");
  EXPECT_EQ(input.ActiveControlText, "12,5x");
}

TEST(ReportInput, ModuleFactsFromTheRegistry) {
  TZeriruModulesList modules;
  TZeriruExceptionRecord record;
  record.Modules = &modules;
  // The raise address lies inside FillFromException itself, so the exception's module is whichever
  // module holds the report code. Here that is this test program.
  record.RaiseAddress = reinterpret_cast<std::uintptr_t>(&FillFromException);
  ReportInput input;
  FillFromException(input, record, TExceptNotifyParams{});
  EXPECT_EQ(input.MainModulePath, platform::MainProgramFileName());
  EXPECT_EQ(input.ExceptModulePath, platform::MainProgramFileName()) << "the report code is linked in";
  ASSERT_FALSE(input.Modules.empty());
  // There is one input row per module in the registry.
  EXPECT_EQ(input.Modules.size(), static_cast<std::size_t>(modules.Count()));
}

TEST(ReportInput, NoObjectIsAnUnknownException) {
  TZeriruExceptionRecord record;
  ReportInput input;
  // With no raised object, fixed texts stand in for both the class name and the message.
  FillFromException(input, record, TExceptNotifyParams{});
  EXPECT_EQ(input.ExceptionClassName, "Unknown exception type");
  EXPECT_EQ(input.ExceptionMessage, "Unknown error message.");
}

TEST(ReportInput, ThreadsFromTheRegistry) {
  TZeriruThreadsList threads;
  auto main = TZeriruThreadsList::NewEntry();
  main.ThreadId = 10;
  main.Priority = 0;
  threads.Add(main);
  // The worker gets no priority, so its row must carry nullopt rather than 0.
  auto worker = TZeriruThreadsList::NewEntry();
  // Priority not known yet, and no thread of the system has this id to ask (above any pid_max).
  worker.ThreadId = 0x7ffffff0;
  threads.Add(worker);
  // Thread 10 is passed as the main id, so only its row is marked IsMain.
  const auto rows = ReportThreadsOf(threads, 10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ThreadId, 10u);
  // A priority that is known stays known even when it is 0.
  EXPECT_EQ(rows[0].Priority, std::optional<std::int32_t>(0));
  EXPECT_TRUE(rows[0].IsMain);
  EXPECT_EQ(rows[1].Priority, std::nullopt);
  EXPECT_FALSE(rows[1].IsMain);
}

TEST(ReportInput, SystemUpTimeAndEmailAreFormattedByTheReport) {
  TZeriruModuleOptions options("m", false);
  // Only bits 18 and 30 are set in the item mask; the header is expected to show the email and
  // up-time lines.
  options.SetReportItems((std::uint64_t{1} << 18) | (std::uint64_t{1} << 30));
  ReportInput input;
  // 1 day + 3/24 + 30/86400 is 86400 + 10800 + 30 = 97230 s. With zero minutes, that gives "1 day,
  // 3 hours, 30 seconds".
  input.SystemUpTimeDays = 1.0 + 3.0 / 24 + 30.0 / 86400;
  input.UserEmail = "ana@example.com";
  TBugReport report;
  report.BuildReport(input, options);
  EXPECT_NE(report.HeaderPart().find("  3.3 Email: ana@example.com"), std::string::npos) << report.HeaderPart();
  EXPECT_NE(report.HeaderPart().find("  5.6 System Up Time: 1 day, 3 hours, 30 seconds"), std::string::npos)
      << report.HeaderPart();
}

}  // namespace
