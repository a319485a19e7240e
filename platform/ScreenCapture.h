#pragma once
// The screen's pixels and the mouse cursor's picture, read over an X11Session.
#include <cstdint>
#include <vector>

#include "platform/X11Windows.h"

namespace platform {

// 24-bit pixels, rows from the top, 3 bytes each (red, green, blue).
struct ScreenPixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// The whole screen (the root window) in screen coordinates.
WindowRect ScreenRectangle(X11Session &session);
// Copies the area, clipped to the screen; parts outside the screen stay black. False without a display
// or when the server refuses.
bool CaptureScreenArea(X11Session &session, const WindowRect &area, ScreenPixels &pixels);

// The cursor as the X server shows it now (XFixes): its pixels (ARGB, premultiplied alpha, rows from
// the top), its hot spot and the pointer's position on the screen.
struct CursorImage {
  int x = 0, y = 0;        // pointer position
  int xHot = 0, yHot = 0;  // hot spot within the picture
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
};
bool ReadCursorImage(X11Session &session, CursorImage &cursor);

}  // namespace platform
