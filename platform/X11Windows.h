#pragma once
// Window facts of the X display named by $DISPLAY, over a connection of our own that one thread
// uses: the process's main window and whether a window still exists. Without a display the session
// is closed and finds nothing.
#include <cstdint>

namespace platform {

using WindowId = unsigned long;

struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool Empty() const { return right <= left || bottom <= top; }
};

class X11Session {
 public:
  X11Session();
  ~X11Session();
  X11Session(const X11Session &) = delete;
  X11Session &operator=(const X11Session &) = delete;

  bool IsOpen() const { return display_ != nullptr; }
  // The first top-level window of the process (by _NET_WM_PID) that is mapped, has a size, has no
  // owner (WM_TRANSIENT_FOR) and is a normal window; 0 when there is none.
  WindowId FindMainWindow(std::uint32_t processId);
  bool WindowExists(WindowId window);
  // The bounding rectangle, in screen coordinates, of the process's mapped top-level windows.
  bool ProcessWindowsBounds(std::uint32_t processId, WindowRect &bounds);
  // The window with the keyboard focus and the active top-level window (_NET_ACTIVE_WINDOW), 0 when
  // none; their rectangles in screen coordinates.
  WindowId FocusWindow();
  WindowId ActiveWindow();
  bool WindowRectangle(WindowId window, WindowRect &rect);
  void *Handle() const { return display_; }

 private:
  void *display_ = nullptr;
};

}  // namespace platform
