// The reporter's side with the host program on a virtual display: the request is made from the
// working options and the outcome record, and the answer comes back into the outcome, the working
// options, the report and the settings file. The dialogs close themselves (AutoCloseSeconds).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "crash/capture/ExceptionDialog.h"
#include "crash/capture/ZeriruExceptionRecord.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruSettings.h"
#include "crash/dialogs/HostExceptionDialog.h"
#include "tests/support/VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ReporterSide : public ::testing::Test {
 protected:
  // Each test gets its own settings folder, named by the process id and wiped first so nothing
  // from an earlier run with the same id is read back. XDG_CONFIG_HOME points there, which puts
  // the settings file under folder/ZeriruVuv, where the classic-dialog test reads it.
  void SetUp() override {
    folder = fs::temp_directory_path() / ("dialog-reporter-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The three variables are recorded before setenv overwrites them, so TearDown can put them
    // back.
    saved("XDG_CONFIG_HOME");
    saved("ZERIRU_DIALOG");
    saved("QT_QPA_PLATFORM");
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::setenv("ZERIRU_DIALOG", ZERIRU_DIALOG_PATH, 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    options.SetMailMode(1);
    // The one-second auto close is what lets ShowExceptionDialog return in the display tests
    // without any input.
    options.SetAutoCloseSeconds(1);
    options.SetTerminateButtonAfter(0);
    // The record points at the same options object the test inspects afterwards, so what the
    // dialog writes into the working options (SmtpFrom) can be checked there.
    record.WorkingOptions = &options;
    // DialogOutcome is shared state that outlives each test. It is reset here, then SendChecked is
    // set so a test can see whether the dialog keeps it.
    DialogOutcome() = {};
    DialogOutcome().SendChecked = true;
  }
  void TearDown() override {
    // Finish is called first, while the test's environment is still in place.
    dialog.Finish();
    // A value saved as empty is unset again. An empty string stands both for "was unset" and for
    // "was set to empty", so a variable that was set but empty also ends up unset.
    for (const auto &[name, value] : env)
      if (value.empty())
        ::unsetenv(name.c_str());
      else
        ::setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(folder);
  }
  void saved(const char *name) {
    const char *value = std::getenv(name);
    env.emplace_back(name, value ? value : "");
  }
  // A fresh request on each call, built from the shared record and options, with a report text
  // starting "1.1 Application"; the no-host test looks for that text on stderr.
  TDialogRequest Request() { return TDialogRequest{&record, nullptr, &options, "Access violation at address 0.", "1.1 Application\r\n", true}; }

  fs::path folder;
  std::vector<std::pair<std::string, std::string>> env;
  TZeriruModuleOptionsEx options{"balancos", false};
  TZeriruExceptionRecord record;
  THostExceptionDialog dialog;
};

// MakeRequest needs no display: the kind comes from DialogOutcome, and the rest comes from the
// working options, the text table and the settings file.
TEST_F(ReporterSide, RequestCarriesTheOptions) {
  options.SetDialogOptions(0x3FF);
  options.SetSupportUrl("http://127.0.0.1/");
  options.SetText(3, "Erro na execução");
  WriteSetting("ZeriruVuv.ini", "Coordinates", "Width", "800");
  DialogOutcome().DialogKind = 2;
  const TDialogShowRequest r = THostExceptionDialog::MakeRequest(Request());
  EXPECT_EQ(r.Kind, 2);
  EXPECT_TRUE(r.Beep);
  EXPECT_TRUE(r.SendChecked);
  EXPECT_EQ(r.DialogOptions, 0x3FF);
  EXPECT_EQ(r.MailMode, 1);
  EXPECT_EQ(r.AutoCloseSeconds, 1);
  EXPECT_EQ(r.SupportUrl, "http://127.0.0.1/");
  // The request always holds the whole text table of 158 entries; entry 3 is the one set on the
  // options.
  ASSERT_EQ(r.Texts.size(), 158u);
  EXPECT_EQ(r.Text(3), "Erro na execução");
  EXPECT_EQ(r.Message, "Access violation at address 0.");
  // Settings written before MakeRequest are carried in the request and looked up as "Section/Key".
  EXPECT_EQ(r.Setting("Coordinates/Width", ""), "800");
  EXPECT_EQ(r.ProgramPid, static_cast<std::uint32_t>(::getpid()));
}

TEST_F(ReporterSide, ClassicDialogAnswerComesBack) {
  testsupport::VirtualDisplay display;
  // An empty name means the virtual server did not start; the assertion stops the test before a
  // dialog is tried.
  ASSERT_FALSE(display.Name().empty());
  WriteSetting("ZeriruVuv.ini", "User", "Email", "joana@farmacia.example");
  DialogOutcome().DialogKind = 2;
  // Prepare is called before showing the classic dialog (kind 2).
  dialog.Prepare();
  ASSERT_TRUE(dialog.ShowExceptionDialog(Request()));
  const TDialogOutcome &outcome = DialogOutcome();
  // Closed by its timer: like the close box, so the report the user did not decline is still sent.
  EXPECT_EQ(outcome.DialogKind, 0);
  EXPECT_TRUE(outcome.SendChecked);
  EXPECT_TRUE(outcome.Painted);
  // The email stored in settings before the dialog comes back in three places: the outcome, the
  // options' SmtpFrom and the settings file under folder/ZeriruVuv.
  EXPECT_EQ(outcome.UserEmail, "joana@farmacia.example");
  EXPECT_EQ(options.SmtpFrom(), "joana@farmacia.example");
  EXPECT_NE(ReadFile(folder / "ZeriruVuv" / "ZeriruVuv.ini").find("joana@farmacia.example"), std::string::npos);
}

// A detailed dialog (kind 3) that starts expanded writes its geometry to the Coordinates section
// when it closes.
TEST_F(ReporterSide, DetailedDialogSavesItsGeometry) {
  testsupport::VirtualDisplay display;
  options.SetDialogOptions(options.DialogOptions() | 0x10);  // starts expanded
  DialogOutcome().DialogKind = 3;
  ASSERT_TRUE(dialog.ShowExceptionDialog(Request()));
  EXPECT_EQ(DialogOutcome().DialogKind, 0);
  EXPECT_TRUE(DialogOutcome().Painted);
  EXPECT_EQ(ReadSetting("ZeriruVuv.ini", "Coordinates", "Width", ""), "745");
  EXPECT_EQ(ReadSetting("ZeriruVuv.ini", "Coordinates", "Height", ""), "468");
  EXPECT_EQ(ReadSetting("ZeriruVuv.ini", "Coordinates", "WindowsState", ""), "1");
}

// When the host program path leads nowhere, ShowExceptionDialog returns false at once, without a
// display. It writes the reason and the report text to stderr, and leaves kind 0 and Painted
// false, so the caller can fall back on its own means.
TEST_F(ReporterSide, NoHostFallsBackAtOnce) {
  ::setenv("ZERIRU_DIALOG", "/nonexistent/zeriru-dialog", 1);
  DialogOutcome().DialogKind = 3;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dialog.ShowExceptionDialog(Request()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the exception dialog cannot be shown (no program /nonexistent/zeriru-dialog)"), std::string::npos)
      << err;
  EXPECT_NE(err.find("1.1 Application"), std::string::npos) << err;
  EXPECT_EQ(DialogOutcome().DialogKind, 0);
  EXPECT_FALSE(DialogOutcome().Painted);
}

}  // namespace
