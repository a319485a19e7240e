// The screenshot under Xvfb: a window of the test's own with the keyboard focus and the pointer placed
// by the test; the frame and the cursor must be where X11 says they are.
#include "crash/report/Screenshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "crash/capture/OptionBits.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/processing/ScreenshotStep.h"
#include "platform/ScreenCapture.h"
#include "platform/TempFolder.h"
#include "tests/support/Command.h"
#include "tests/support/VirtualDisplay.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr unsigned long kWindowColour = 0x3060C0;  // on a 24-bit screen: red 0x30, green 0x60, blue 0xC0

struct Pixel {
  int r, g, b;
  bool operator==(const Pixel &) const = default;
};

Pixel At(const platform::ScreenPixels &pixels, int x, int y) {
  // Rows are read as width pixels of three bytes each, with no padding between rows.
  const std::uint8_t *p = pixels.rgb.data() + (static_cast<std::size_t>(y) * pixels.width + x) * 3;
  return {p[0], p[1], p[2]};
}

// A window of ours at (100, 80), 200 x 150, mapped, focused, with the pointer at (400, 300).
class ScreenshotOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty display name is taken to mean Xvfb is not running.
    ASSERT_FALSE(display_.Name().empty()) << "Xvfb did not start";
    // With nullptr, XOpenDisplay connects to the display named by the DISPLAY environment
    // variable.
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    const Window root = DefaultRootWindow(x_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = kWindowColour;
    // override_redirect keeps a window manager from moving or decorating the window, so it stays
    // at (100, 80).
    attributes.override_redirect = True;
    window_ = XCreateWindow(x_, root, 100, 80, 200, 150, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWOverrideRedirect, &attributes);
    XMapWindow(x_, window_);
    XSync(x_, False);
    // Polls up to 200 times, 5 ms apart, until the window is viewable; X rejects input focus on a
    // window that is not viewable.
    for (int i = 0; i < 200; ++i) {
      XWindowAttributes state;
      XGetWindowAttributes(x_, window_, &state);
      if (state.map_state == IsViewable) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Clearing after the map paints the background colour into the window.
    XClearWindow(x_, window_);
    XSetInputFocus(x_, window_, RevertToParent, CurrentTime);
    XWarpPointer(x_, None, root, 0, 0, 0, 0, 400, 300);
    // XSync waits until the server has handled the focus and pointer changes, so the capture sees
    // them.
    XSync(x_, False);
  }
  void TearDown() override {
    // If SetUp stopped at an assertion before the display was opened, there is nothing to release.
    if (!x_) return;
    XDestroyWindow(x_, window_);
    XCloseDisplay(x_);
  }

  // 1024 x 768 at 24 bits per pixel, the size the tests assert and the depth kWindowColour's
  // layout relies on.
  testsupport::VirtualDisplay display_{"1024x768x24"};
  Display *x_ = nullptr;
  Window window_ = 0;
};

TEST_F(ScreenshotOnXvfb, FocusFrameAndCursorWhereX11SaysTheyAre) {
  TScreenshot shot;
  // Option value 0 captures the whole screen, which the size checks below confirm.
  ASSERT_TRUE(shot.Capture(0));
  const platform::ScreenPixels &pixels = shot.Pixels();
  ASSERT_EQ(pixels.width, 1024);
  ASSERT_EQ(pixels.height, 768);
  const Pixel red{255, 0, 0}, window{0x30, 0x60, 0xC0};
  // Two red pixels inside each edge of the focused window, its own colour inside them.
  for (auto [x, y] : {std::pair{100, 80}, {101, 81}, {299, 229}, {298, 228}, {200, 80}, {100, 150}})
    EXPECT_EQ(At(pixels, x, y), red) << x << "," << y;
  for (auto [x, y] : {std::pair{102, 82}, {297, 227}, {200, 150}}) EXPECT_EQ(At(pixels, x, y), window) << x << "," << y;
  // The pixels just outside the window's corners carry no frame.
  EXPECT_NE(At(pixels, 99, 79), red);
  EXPECT_NE(At(pixels, 300, 230), red);

  // The cursor's opaque pixels, placed by its hot spot at the pointer.
  platform::X11Session session;
  platform::CursorImage cursor;
  // The cursor is read from X11 itself, independently of the screenshot.
  ASSERT_TRUE(platform::ReadCursorImage(session, cursor));
  EXPECT_EQ(cursor.x, 400);
  EXPECT_EQ(cursor.y, 300);
  int opaque = 0;
  for (int cy = 0; cy < cursor.height; ++cy)
    for (int cx = 0; cx < cursor.width; ++cx) {
      const std::uint32_t argb = cursor.argb[static_cast<std::size_t>(cy) * cursor.width + cx];
      // Only fully opaque cursor pixels are compared, since blended ones depend on what lies
      // beneath them.
      if (argb >> 24 != 0xFF) continue;
      ++opaque;
      const Pixel expected{static_cast<int>(argb >> 16 & 0xFF), static_cast<int>(argb >> 8 & 0xFF),
                           static_cast<int>(argb & 0xFF)};
      // The image's top-left corner is the pointer minus the hot spot: a hot spot at (1, 1) puts
      // cursor pixel (0, 0) at screen (399, 299).
      EXPECT_EQ(At(pixels, 400 - cursor.xHot + cx, 300 - cursor.yHot + cy), expected) << cx << "," << cy;
    }
  EXPECT_GT(opaque, 0);
}

TEST_F(ScreenshotOnXvfb, ActiveWindowOnly) {
  const Atom active = XInternAtom(x_, "_NET_ACTIVE_WINDOW", False);
  // Naming the test window in the root's _NET_ACTIVE_WINDOW property marks it as the active
  // window.
  XChangeProperty(x_, DefaultRootWindow(x_), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&window_), 1);
  XSync(x_, False);
  TScreenshot shot;
  ASSERT_TRUE(shot.Capture(kSendOptionsActiveWindowOnly));
  // The area is the window in screen coordinates, and the pixels start at its corner, where the
  // frame's red is.
  EXPECT_EQ(shot.Area().left, 100);
  EXPECT_EQ(shot.Area().top, 80);
  EXPECT_EQ(shot.Pixels().width, 200);
  EXPECT_EQ(shot.Pixels().height, 150);
  EXPECT_EQ(At(shot.Pixels(), 0, 0), (Pixel{255, 0, 0}));
  EXPECT_EQ(At(shot.Pixels(), 2, 2), (Pixel{0x30, 0x60, 0xC0}));
  XDeleteProperty(x_, DefaultRootWindow(x_), active);
}

TEST_F(ScreenshotOnXvfb, WrittenForTheSendersAndDeletedAfterwards) {
  TZeriruModuleOptionsEx options("screenshot_tests", false);
  options.SetSendOptions(kSendOptionsScreenshot);
  std::string report = "report\r\n";
  TScreenshotStep step;
  step.Capture(options, true, report);
  // With a display present the capture adds nothing to the report; the note appears only when
  // there is no picture.
  EXPECT_EQ(report, "report\r\n");
  step.WriteForSending(options, true);
  const std::string file = TempFolder() + "Screenshot.png";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(testsupport::RunCommand("pngcheck -q " + testsupport::Quote(file) + " >/dev/null 2>&1").exitCode, 0);
  // Bytes 16..23 of a PNG are the IHDR width and height, big-endian, so the file must hold the
  // full 1024 x 768 screen.
  EXPECT_EQ(testsupport::RunCommand("python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
                                    "print(*struct.unpack('>II', d[16:24]))\" " + testsupport::Quote(file)).output,
            "1024 768\n");
  step.Finish();
  // Finish must remove the file written for sending.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Screenshot, NoDisplayNoPictureAndANoteInTheReport) {
  const char *old = std::getenv("DISPLAY");
  // The value is copied before unsetenv, because the pointer returned by getenv may not stay valid
  // after the environment changes.
  const std::string saved = old ? old : "";
  ::unsetenv("DISPLAY");
  TZeriruModuleOptionsEx options("screenshot_tests", false);
  struct Case {
    std::uint16_t sendOptions;
    bool sendingOn;
    bool note;
  };
  for (const Case &c : {Case{kSendOptionsScreenshot, true, true}, Case{kSendOptionsScreenshot, false, false},
                        Case{0, true, false}}) {
    options.SetSendOptions(c.sendOptions);
    std::string report = "report";
    TScreenshotStep step;
    step.Capture(options, c.sendingOn, report);
    EXPECT_EQ(report, c.note ? std::string("report\r\n") + kNoScreenshotNote + "\r\n" : "report");
    step.WriteForSending(options, true);
    EXPECT_FALSE(std::filesystem::exists(TempFolder() + "Screenshot.png"));
  }
  // DISPLAY is restored only if it was set before.
  if (old) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
