#pragma once
// Facts of the X display named by $DISPLAY, read over a connection of our own. libX11 is loaded at
// run time: without it, or without a display, every fact is empty.
#include <optional>
#include <string>

namespace platform {

struct DisplayMode {
  int width = 0, height = 0, depth = 0;  // of the default screen
  int dpi = 0;  // logical dots per inch: the Xft.dpi resource, else measured from the screen height
};
std::optional<DisplayMode> ReadDisplayMode();

struct ForegroundWindow {
  std::string className;  // the class part of WM_CLASS
  std::string title;      // _NET_WM_NAME, else WM_NAME
};
// The window the window manager marks active (_NET_ACTIVE_WINDOW); nullopt when none is known.
std::optional<ForegroundWindow> ReadForegroundWindow();
// The window that has the keyboard focus (XGetInputFocus; with focus following the pointer, the
// top-level window under it), or its nearest ancestor that carries a class; nullopt when none.
std::optional<ForegroundWindow> ReadFocusedWindow();

}  // namespace platform
