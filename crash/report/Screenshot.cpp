/*
 * Takes a screenshot for the report over an X11 session and saves it as a 256-colour PNG. Capture
 * grabs the active window, or the whole screen, into pixels_. It then draws a frame around the
 * focused window and the mouse cursor onto those pixels. WritePng reduces the pixels to a palette
 * and writes the file. Capture starts by calling Release, so a failed capture leaves no picture
 * behind.
 */
#include "crash/report/Screenshot.h"

#include <unistd.h>

#include <algorithm>

#include "crash/capture/OptionBits.h"
#include "crash/report/OctreeQuantizer.h"
#include "crash/report/PalettePng.h"
#include "platform/TempFolder.h"

namespace {


void Frame(platform::ScreenPixels &pixels, const platform::WindowRect &rect) {
  // Writes one red pixel. Points outside the picture are ignored, so a frame that lies partly
  // outside is clipped.
  auto put = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height) return;
    std::uint8_t *p = pixels.rgb.data() + (static_cast<std::size_t>(y) * pixels.width + x) * 3;
    p[0] = 255;
    p[1] = 0;
    p[2] = 0;
  };
  // The rectangle's right and bottom edges are exclusive, so the last column and row drawn are
  // right - 1 and bottom - 1.
  if (rect.Empty()) return;
  for (int x = rect.left; x < rect.right; ++x) {
    put(x, rect.top);
    put(x, rect.bottom - 1);
  }
  for (int y = rect.top; y < rect.bottom; ++y) {
    put(rect.left, y);
    put(rect.right - 1, y);
  }
}

}  // namespace

void DrawFocusFrame(platform::ScreenPixels &pixels, const platform::WindowRect &rect) {
  Frame(pixels, rect);
  // The second frame, one pixel inside the first, makes the frame two pixels thick.
  Frame(pixels, {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1});
}

void DrawCursor(platform::ScreenPixels &pixels, const platform::CursorImage &cursor, int left, int top) {
  for (int cy = 0; cy < cursor.height; ++cy) {
    const int y = top + cy;
    if (y < 0 || y >= pixels.height) continue;
    for (int cx = 0; cx < cursor.width; ++cx) {
      const int x = left + cx;
      if (x < 0 || x >= pixels.width) continue;
      const std::uint32_t argb = cursor.argb[static_cast<std::size_t>(cy) * cursor.width + cx];
      const std::uint32_t alpha = argb >> 24;
      // A fully transparent cursor pixel leaves the screen pixel untouched.
      if (alpha == 0) continue;
      std::uint8_t *p = pixels.rgb.data() + (static_cast<std::size_t>(y) * pixels.width + x) * 3;
      // Premultiplied: the cursor's colour plus what it lets through of the screen.
      const std::uint32_t source[3] = {argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF};
      // With alpha 128, a cursor value of 100 over a screen value of 200 gives 100 + 200 * 127 /
      // 255 = 199. The min keeps any larger sum at 255.
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, source[c] + p[c] * (255 - alpha) / 255));
    }
  }
}

bool TScreenshot::Capture(std::uint16_t sendOptions) {
  Release();
  platform::X11Session session;
  if (!session.IsOpen()) return false;
  const platform::WindowRect screen = platform::ScreenRectangle(session);
  platform::WindowRect area;
  bool known = false;
  if (sendOptions & kSendOptionsActiveWindowOnly) {
    platform::WindowId active = session.ActiveWindow();
    // Falls back to the focus window when no active window is reported. If neither gives a usable
    // rectangle, the whole screen is taken.
    if (active == 0) active = session.FocusWindow();
    known = active != 0 && session.WindowRectangle(active, area) && !area.Empty();
  }
  // The screen holds all the program's windows: one screen is one monitor here.
  if (!known) area = screen;
  // An empty area is grown to one pixel at its top-left corner before capture.
  if (area.Empty()) area = {area.left, area.top, area.left + 1, area.top + 1};
  if (!platform::CaptureScreenArea(session, area, pixels_)) {
    Release();
    return false;
  }
  area_ = area;
  platform::WindowRect focus;
  // The focus frame is skipped when the focused window covers exactly the screen. Otherwise its
  // rectangle is shifted into area coordinates.
  if (const platform::WindowId focused = session.FocusWindow();
      focused != 0 && session.WindowRectangle(focused, focus) && !(focus.left == screen.left && focus.top == screen.top &&
                                                                   focus.right == screen.right && focus.bottom == screen.bottom))
    DrawFocusFrame(pixels_, {focus.left - area.left, focus.top - area.top, focus.right - area.left, focus.bottom - area.top});
  platform::CursorImage cursor;
  if (platform::ReadCursorImage(session, cursor))
    DrawCursor(pixels_, cursor, cursor.x - cursor.xHot - area.left, cursor.y - cursor.yHot - area.top);
  return true;
}

bool TScreenshot::WritePng(const std::string &fileName) const {
  if (fileName.empty() || !Captured()) return false;
  const TPalettePicture picture = ReduceTo256Colours(pixels_.rgb.data(), pixels_.width, pixels_.height);
  // When the write fails, whatever was written under that name is removed.
  if (WritePalettePng(fileName, picture)) return true;
  ::unlink(fileName.c_str());
  return false;
}

std::string ScreenshotFileName(std::uint16_t sendOptions) {
  // Empty unless the send options' screenshot bit is set; otherwise it is always the same name in
  // the temp folder.
  return (sendOptions & kSendOptionsScreenshot) ? TempFolder() + "Screenshot.png" : std::string();
}

void TScreenshot::Release() {
  pixels_ = {};
  area_ = {};
}
