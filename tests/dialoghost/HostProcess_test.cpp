// The host program as the reporter starts it: a dialog painted on a virtual display and answered; and
// every way the host can fail (missing, no display, killed, stopped) given up within its bound.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <map>
#include <optional>
#include <string>

#include "crash/delivery/DialogHost.h"
#include "crash/delivery/DialogProtocol.h"
#include "crash/delivery/HostProgressWindow.h"
#include "tests/dialoghost/DialogFixture.h"
#include "tests/support/Command.h"
#include "tests/support/VirtualDisplay.h"

namespace {

// Environment variables set for one test, put back afterwards.
class ScopedEnvironment {
 public:
  // Only the first Set of a name records its prior value, so the destructor restores what was
  // there before the test, not an in-between value; a null value unsets the variable.
  void Set(const char *name, const char *value) {
    if (!saved_.count(name)) {
      const char *old = std::getenv(name);
      // nullopt marks a variable that was absent, so it is unset again afterwards rather than set
      // to empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    for (const auto &[name, value] : saved_)
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The whole file as text; a missing file gives an empty string, which the trace poll reads as not
// painted yet.
std::string ReadText(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test uses the built host program and the xcb platform.
    env.Set("ZERIRU_DIALOG", ZERIRU_DIALOG_PATH);
    env.Set("QT_QPA_PLATFORM", "xcb");
  }
  // Waits for the next message of `type`, passing over others.
  static bool Expect(TDialogHost &host, std::uint16_t type, int timeoutMs, TDialogMessage *out = nullptr) {
    TDialogMessage m;
    for (;;) {
      // A timeout or lost host ends the wait with false; the timeout applies to each call, so
      // passing over many messages can take longer.
      if (host.Next(m, timeoutMs) != TDialogHost::Wait::Message) return false;
      if (m.Type() == type) {
        if (out) *out = m;
        return true;
      }
    }
  }
  ScopedEnvironment env;
};

TEST_F(HostProcess, DetailedDialogPaintedAndAnswered) {
  testsupport::VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty());
  TDialogHost host;
  ASSERT_TRUE(host.Start()) << host.Problem();
  TDialogShowRequest request = dialogtest::DefaultRequest(3);
  // A one-second auto-close ends the dialog with no input, so the outcome arrives by itself.
  request.AutoCloseSeconds = 1;
  ASSERT_TRUE(host.Send(ToMessage(request)));
  EXPECT_TRUE(Expect(host, dmPainted, 10000));
  TDialogMessage reply;
  ASSERT_TRUE(Expect(host, dmOutcome, 10000, &reply));
  TDialogAnswer answer;
  ASSERT_TRUE(FromMessage(reply, answer));
  EXPECT_TRUE(answer.Painted);
  EXPECT_EQ(answer.DialogKind, 0);
  EXPECT_TRUE(answer.SendChecked);
  // The pid is taken before Stop; afterwards, kill with signal 0 checks that no such process is
  // left.
  const int pid = host.Pid();
  host.Stop();
  EXPECT_FALSE(host.Running());
  EXPECT_NE(::kill(pid, 0), 0) << "the host outlived Stop";
}

TEST_F(HostProcess, FailuresAreGivenUpWithinTheirBound) {
  struct Case {
    const char *name;
    bool display;
    std::function<void(ScopedEnvironment &)> setUp;
    std::function<void(TDialogHost &)> afterStart;  // none: Start itself fails
    const char *problem;
    int boundMs;
  } cases[] = {
      {"no host program", true, [](auto &e) { e.Set("ZERIRU_DIALOG", "/nonexistent/zeriru-dialog"); }, nullptr,
       "no program", 1000},
      {"no display", false, [](auto &e) { e.Set("DISPLAY", nullptr); e.Set("WAYLAND_DISPLAY", nullptr); }, nullptr,
       "no display", 5000},
      {"not a host", true, [](auto &e) { e.Set("ZERIRU_DIALOG", "/bin/true"); }, nullptr, "ended", 5000},
      {"killed mid-dialog", true, [](auto &) {}, [](TDialogHost &h) { ::kill(h.Pid(), SIGKILL); }, "ended", 3000},
      {"stopped mid-dialog", true, [](auto &) {}, [](TDialogHost &h) { ::kill(h.Pid(), SIGSTOP); },
       "stopped answering", kHostSilenceMs + 3000},
  };
  for (const Case &c : cases) {
    std::optional<testsupport::VirtualDisplay> display;
    // A virtual display is made only for cases that want one, and it goes away at the end of the
    // iteration.
    if (c.display) display.emplace();
    // Per-case environment changes, undone when local goes out of scope.
    ScopedEnvironment local;
    c.setUp(local);
    TDialogHost host;
    QElapsedTimer clock;
    clock.start();
    if (!c.afterStart) {
      EXPECT_FALSE(host.Start()) << c.name;
    } else {
      ASSERT_TRUE(host.Start()) << c.name << ": " << host.Problem();
      ASSERT_TRUE(host.Send(ToMessage(dialogtest::DefaultRequest(3)))) << c.name;
      ASSERT_TRUE(Expect(host, dmPainted, 10000)) << c.name;
      // The clock restarts after the paint, so the bound covers only the failure, not the
      // start-up.
      clock.restart();
      c.afterStart(host);
      TDialogMessage m;
      TDialogHost::Wait wait;
      // Drains messages still in flight; the loop ends on the first result that is not a message,
      // which must be Lost.
      do wait = host.Next(m, -1);
      while (wait == TDialogHost::Wait::Message);
      EXPECT_EQ(wait, TDialogHost::Wait::Lost) << c.name;
    }
    // For the stopped host the bound is kHostSilenceMs + 3000, since a stopped process sends
    // nothing and only its silence can end the wait.
    EXPECT_LT(clock.elapsed(), c.boundMs) << c.name;
    // The expected problem only has to appear somewhere in the host's text.
    EXPECT_NE(host.Problem().find(c.problem), std::string::npos) << c.name << ": " << host.Problem();
    EXPECT_FALSE(host.Running()) << c.name;
  }
}

TEST_F(HostProcess, ProgressWindowOpensFollowsAndCloses) {
  testsupport::VirtualDisplay display;
  HostProgressWindow progress;
  ASSERT_TRUE(progress.OpenWindow("Sending the report", "Connecting to 127.0.0.1...", false, 3000)) << progress.Problem();
  EXPECT_TRUE(progress.Shown());
  progress.SetStatus("Sending 1/1: ");
  progress.SetProgress(40);
  progress.SetStatusAndProgress("Done.", 100);
  progress.Close();
  EXPECT_FALSE(progress.Shown());
  // Without a display nothing is shown, quickly, and every call does nothing.
  ScopedEnvironment noDisplay;
  // Only DISPLAY is unset here, leaving the xcb platform from the fixture with no display to
  // reach.
  noDisplay.Set("DISPLAY", nullptr);
  QElapsedTimer clock;
  clock.start();
  HostProgressWindow none;
  EXPECT_FALSE(none.Open(true, "Sending", ""));
  none.SetStatus("ignored");
  none.Close();
  EXPECT_FALSE(none.ShowMessage("Information", "not shown", false));
  // All of it within 5 s: no call here waits on a host that cannot show anything.
  EXPECT_LT(clock.elapsed(), 5000);
}

// The sending's outcome box is the host's: shown in front with its caption and text, and the sender
// waits until the user closed it.
TEST_F(HostProcess, SendingOutcomeBoxWaitsForTheUser) {
  testsupport::VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty());
  // The pid in the name keeps separate runs from sharing a trace, and the old file is removed so
  // stale contents cannot satisfy the poll.
  const std::string trace = ::testing::TempDir() + "outcome-box-" + std::to_string(::getpid()) + ".txt";
  std::remove(trace.c_str());
  // The host writes its events and what the box shows to this file, which is how the test sees the
  // paint.
  env.Set("ZERIRU_DIALOG_TRACE", trace.c_str());
  HostProgressWindow window;
  // ShowMessage runs on its own thread because this call waits until the box is closed.
  auto shown = std::async(std::launch::async, [&] { return window.ShowMessage("Information", "Report not sent.", true); });
  QElapsedTimer clock;
  clock.start();
  std::string traced;
  // Polls every 20 ms for up to 10 s; if the future is ready before the paint, the test fails at
  // once.
  while ((traced = ReadText(trace)).find("event=painted") == std::string::npos && clock.elapsed() < 10000)
    ASSERT_EQ(shown.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << "returned before the user";
  EXPECT_NE(traced.find("title=Information"), std::string::npos) << traced;
  EXPECT_NE(traced.find("label=Report not sent."), std::string::npos) << traced;
  // Still pending 300 ms after the paint shows that the call is held by the open box.
  EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "did not wait for the user";
  // Waits for a visible window titled exactly Information and presses Return in it, as a user
  // would.
  testsupport::RunCommand("xdotool search --sync --onlyvisible --name '^Information$' key --window %1 Return");
  ASSERT_EQ(shown.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(shown.get());
  std::remove(trace.c_str());
}

}  // namespace
