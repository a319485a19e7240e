/*
 * Tests the X11 display readers against a private Xvfb server for each test, checked with xdpyinfo
 * and xprop. The helper class starts the server, waits for its display number and points DISPLAY
 * at it. On destruction it restores DISPLAY and stops the server. The tests cover the screen mode
 * and dpi, the active and focused windows, and the results when no display is reachable.
 */
#include "platform/X11Display.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ShellOutput.h"

using platform_test::Shell;

namespace {

// A virtual X server of its own for the test, on a display number it picks itself.
class VirtualDisplay {
 public:
  VirtualDisplay(const std::string &screen, int dpi) {
    numberFile_ = std::filesystem::temp_directory_path() / ("xvfb_" + std::to_string(::getpid()));
    std::filesystem::remove(numberFile_);
    // Xvfb writes the display number it picked to descriptor 5, which is redirected into a file,
    // and runs in the background. echo $! prints its process id for the stop signal.
    pid_ = std::stoi(Shell("Xvfb -displayfd 5 -noreset -nolisten tcp -screen 0 " + screen +
                           " -dpi " + std::to_string(dpi) + " 5>'" + numberFile_ +
                           "' >/dev/null 2>&1 & echo $!"));
    // Polls every 10 ms for up to 500 tries, about five seconds. An empty name afterwards means
    // the server did not start, and DISPLAY is then left unchanged.
    for (int i = 0; i < 500 && name_.empty(); ++i) {
      std::ifstream in(numberFile_);
      std::string number;
      if (std::getline(in, number) && !number.empty())
        name_ = ":" + number;
      else
        ::usleep(10000);
    }
    const char *old = std::getenv("DISPLAY");
    hadDisplay_ = old != nullptr;
    if (old) oldDisplay_ = old;
    if (!name_.empty()) ::setenv("DISPLAY", name_.c_str(), 1);
  }
  ~VirtualDisplay() {
    if (hadDisplay_)
      ::setenv("DISPLAY", oldDisplay_.c_str(), 1);
    else
      ::unsetenv("DISPLAY");
    ::kill(pid_, SIGTERM);
    std::filesystem::remove(numberFile_);
  }
  const std::string &name() const { return name_; }

 private:
  std::string numberFile_, name_, oldDisplay_;
  bool hadDisplay_ = false;
  pid_t pid_ = 0;
};

TEST(X11Display, ModeAndDpiMatchXdpyinfo) {
  struct Case {
    std::string screen;
    int dpi;
  };
  // Each case gets a new server, so the dpi resource set at the end of one case cannot reach the
  // next.
  for (const Case &c : {Case{"1280x1024x24", 96}, Case{"800x600x16", 144}}) {
    VirtualDisplay display(c.screen, c.dpi);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const auto mode = platform::ReadDisplayMode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(std::to_string(mode->width) + "x" + std::to_string(mode->height),
              Shell("xdpyinfo | sed -n 's/^ *dimensions: *\\([0-9x]*\\) pixels.*/\\1/p'"));
    EXPECT_EQ(std::to_string(mode->depth),
              Shell("xdpyinfo | sed -n 's/^ *depth of root window: *\\([0-9]*\\) planes/\\1/p'"));
    // xdpyinfo prints the resolution as horizontal by vertical dots per inch, and the reader's
    // single dpi must match both.
    EXPECT_EQ(std::to_string(mode->dpi) + "x" + std::to_string(mode->dpi),
              Shell("xdpyinfo | sed -n 's/^ *resolution: *\\([0-9x]*\\) dots.*/\\1/p'"));
    EXPECT_EQ(mode->dpi, c.dpi);
    // A desktop's logical resolution wins over the measured one.
    Shell(
        "xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "
        "'Xft.antialias:1\nXft.dpi:110\n'");
    // Xft.dpi in the root window's RESOURCE_MANAGER property is 110, which differs from the
    // server's measured dpi.
    EXPECT_EQ(platform::ReadDisplayMode()->dpi, 110);
  }
}

TEST(X11Display, ForegroundWindowIsTheActiveOne) {
  VirtualDisplay display("640x480x24", 96);
  ASSERT_FALSE(display.name().empty());
  EXPECT_FALSE(platform::ReadForegroundWindow().has_value());  // no window manager has named one
  const std::string root = Shell("xdpyinfo | sed -n 's/.*root window id: *//p'");
  // With no window manager, the root window itself is named as the active window. Its title has
  // non-ASCII letters to test UTF-8 decoding.
  Shell("xprop -root -f _NET_ACTIVE_WINDOW 32x -set _NET_ACTIVE_WINDOW " + root);
  Shell("xprop -root -f _NET_WM_NAME 8u -set _NET_WM_NAME 'Balanços — Estoque'");
  const auto w = platform::ReadForegroundWindow();
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->title, "Balanços — Estoque");
}

TEST(X11Display, FocusedWindowIsTheProgramsWindowUnderTheFocus) {
  VirtualDisplay display("640x480x24", 96);
  ASSERT_FALSE(display.name().empty());
  EXPECT_FALSE(platform::ReadFocusedWindow().has_value());  // only the root window
  // Without a window manager the focus follows the pointer, which stands in the middle of the screen:
  // a window over the whole screen has it.
  Shell("xmessage -geometry 640x480+0+0 -title 'Lote 42' 'Contagem' >/dev/null 2>&1 & echo $! > '" +
        ::testing::TempDir() + "xmessage.pid'");
  std::optional<platform::ForegroundWindow> w;
  // xmessage needs time to start and map its window, so the focus is polled for about five
  // seconds.
  for (int i = 0; i < 500 && !w; ++i) {
    w = platform::ReadFocusedWindow();
    if (!w) ::usleep(10000);
  }
  // The shell line above saved xmessage's pid in a file so that it can be stopped here.
  Shell("kill $(cat '" + ::testing::TempDir() + "xmessage.pid')");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->className, "Xmessage");
  EXPECT_EQ(w->title, "Lote 42");
}

TEST(X11Display, NothingWithoutADisplay) {
  const char *old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  ::unsetenv("DISPLAY");
  // With DISPLAY unset, all three readers return nothing. With a display that no server answers,
  // the mode reader also returns nothing.
  EXPECT_FALSE(platform::ReadDisplayMode().has_value());
  EXPECT_FALSE(platform::ReadForegroundWindow().has_value());
  EXPECT_FALSE(platform::ReadFocusedWindow().has_value());
  ::setenv("DISPLAY", ":999", 1);  // a display nobody serves
  EXPECT_FALSE(platform::ReadDisplayMode().has_value());
  if (old)
    ::setenv("DISPLAY", saved.c_str(), 1);
  else
    ::unsetenv("DISPLAY");
}

}  // namespace
