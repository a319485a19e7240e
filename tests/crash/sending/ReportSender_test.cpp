// The sender on a reporter of the test's own: both channels with one archive, the combined outcome,
// the program's events around each channel, the unsent report on the clipboard, and no temporary file
// left, in this process and through the sending process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "crash/capture/ECore.h"
#include "crash/capture/Reporter.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/processing/Events.h"
#include "crash/processing/Processing.h"
#include "crash/processing/Warnings.h"
#include "crash/sending/ReportSender.h"
#include "platform/TempFolder.h"
#include "tests/crash/sending/LoopbackServers.h"

using namespace sendtest;
namespace fs = std::filesystem;

namespace {

struct SenderCase {
  const char *name;
  bool throughSendingProcess;
  std::string httpMode;  // servers.py http mode
  bool sent;
};

class ReportSending : public ::testing::TestWithParam<SenderCase> {};

TEST_P(ReportSending, BothChannelsOneArchiveOneOutcome) {
  const SenderCase &c = GetParam();
  const std::string folder = FreshFolder(std::string("sender-") + c.name);
  auto smtp = Server::Python({"smtp", folder + "/inbox"});
  auto http = Server::Python({"http", folder + "/site", c.httpMode});
  ASSERT_TRUE(smtp && http);

  zeriru::Reporter reporter;
  zeriru::ReporterScope scope(reporter);
  std::vector<std::string> events;
  ZeriruVuvEvents().OnExceptionActionNotify = [&](TZeriruExceptionRecord &, int action, bool &) {
    events.push_back("action " + std::to_string(action));
  };
  ZeriruVuvEvents().OnExceptionErrorNotify = [&](TZeriruExceptionRecord &, int error, bool &) {
    events.push_back("error " + std::to_string(error));
  };
  std::string clipboard;
  TProgramHooks hooks;
  // The clipboard hook catches what the sender copies. Both these hooks and the events are global,
  // so they are reset at the end of the test.
  hooks.CopyToClipboard = [&](const std::string &text) { clipboard = text; };
  SetProgramHooks(hooks);

  TZeriruModuleOptionsEx options(folder + "/balancos", false);
  options.SetMailMode(2);
  options.SetMailTo("suporte@localhost");
  options.SetSmtpHost("127.0.0.1");
  options.SetSmtpPort(smtp->port);
  options.SetWebMode(1);
  options.SetWebUrl("http://127.0.0.1/upload");
  options.SetWebPort(http->port);
  options.SetAttachToWeb(false);
  options.SetSendOptions(0);
  options.SetBehaviourOptions(kBehaviourUnsentToClipboard);
  options.SetOutputPath(folder + "/logs");
  TZeriruExceptionRecord record;
  record.ReportText = "EAccessViolation\r\n.line with a dot";

  TReportSender sender;
  // "-" runs the job in this process.
  sender.SetSendProgram(c.throughSendingProcess ? ZERIRU_SEND_PATH : "-");
  EXPECT_EQ(sender.SendReportNow(record, options), c.sent) << LastWarning().Message;

  // The mail arrives even in the case where the web upload fails.
  ASSERT_TRUE(WaitForMails(folder + "/inbox", 1, 5000));
  const std::string mailed = ReadAll(folder + "/inbox/0.parts/BugReport.zip");
  ASSERT_FALSE(mailed.empty());
  if (c.httpMode == "ok") {
    EXPECT_EQ(ReadAll(folder + "/site/BugReport.zip"), mailed);  // one archive, both channels
  }
  const std::vector<std::string> sentEvents = {"action 4", "action 5", "action 6", "action 7"};
  // A failure adds "error 7" just before "action 7".
  const std::vector<std::string> failedEvents = {"action 4", "action 5", "action 6", "error 7", "action 7"};
  EXPECT_EQ(events, c.sent ? sentEvents : failedEvents);
  // Successful cases must leave the clipboard untouched.
  EXPECT_EQ(clipboard, c.sent ? "" : record.ReportText + "\r\n\r\n\r\n");
  if (!c.sent) {
    EXPECT_EQ(LastWarning().Message, "HTTP error code: 500 (Internal Server Error)");
  }
  // The temporary folder holds nothing of the sending any more: neither the archive nor the report file.
  EXPECT_FALSE(fs::exists(TempFolder() + "BugReport.zip"));
  EXPECT_FALSE(fs::exists(TempFolder() + "balancos.elf"));
  EXPECT_FALSE(fs::exists(folder + "/logs"));  // bit 5 clear: nothing kept
  // Clears the global events and hooks so that the next case starts without this case's lambdas,
  // which capture locals that are about to go out of scope.
  ZeriruVuvEvents() = {};
  SetProgramHooks({});
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportSending,
                         ::testing::Values(SenderCase{"InProcess", false, "ok", true},
                                           SenderCase{"ThroughSendingProcess", true, "ok", true},
                                           SenderCase{"WebFails", true, "fail500", false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
