#pragma once
// The picture of the screen at a fault: the program's windows (or the active window alone), a red
// frame around the window with the keyboard focus and the mouse cursor drawn in; reduced to 256
// colours and saved as a palette PNG for the senders. Without a display nothing is captured.
#include <cstdint>
#include <string>

#include "platform/ScreenCapture.h"

class TScreenshot {
 public:
  // SendOptions bit 5: the active window only; else the screen that holds the program's windows.
  bool Capture(std::uint16_t sendOptions);
  bool Captured() const { return !pixels_.rgb.empty(); }
  const platform::ScreenPixels &Pixels() const { return pixels_; }
  // The captured area in screen coordinates.
  const platform::WindowRect &Area() const { return area_; }
  // Reduced to 256 colours and written; false when nothing was captured or the file cannot be written.
  bool WritePng(const std::string &fileName) const;
  void Release();

 private:
  platform::ScreenPixels pixels_;
  platform::WindowRect area_;
};

// The marks, in picture coordinates: a two-pixel red frame inside rect, and the cursor's picture
// blended in with its top-left corner at (left, top).
void DrawFocusFrame(platform::ScreenPixels &pixels, const platform::WindowRect &rect);
void DrawCursor(platform::ScreenPixels &pixels, const platform::CursorImage &cursor, int left, int top);

// The temporary folder followed by "Screenshot.png" when SendOptions bit 4 is set, else empty.
std::string ScreenshotFileName(std::uint16_t sendOptions);

// Written beside the report when a screenshot was wanted and no display could be read.
inline constexpr const char *kNoScreenshotNote = "Screenshot: none, there is no display to capture.";
