/*
 * Answers window questions for one process over a single Xlib connection held by X11Session, which
 * is opened in the constructor, closed in the destructor and cannot be copied. Top-level windows
 * come from the window manager's _NET_CLIENT_LIST or, failing that, the root's children. Each
 * window is matched to a process by _NET_WM_PID and measured by Rectangle in root coordinates. The
 * error handler is installed process-wide by the constructor, so a window that disappears
 * mid-query makes a call return false, 0 or nothing instead of ending the program.
 */
#include "platform/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

Display *Dpy(void *handle) { return static_cast<Display *>(handle); }

// Xlib's default error handler ends the process, and a window may vanish between two requests.
int IgnoreErrors(Display *, XErrorEvent *) { return 0; }

// Returns the items of a 32-bit property, up to 4096 of them, taken from Xlib's array of long. A
// missing atom, a type mismatch, another format or a failed read gives an empty vector.
std::vector<unsigned long> ReadCardinals(Display *display, Window window, const char *name, Atom type) {
  std::vector<unsigned long> values;
  Atom property = XInternAtom(display, name, True);
  if (property == None) return values;
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (format == 32) {
      auto *items = reinterpret_cast<unsigned long *>(data);
      values.assign(items, items + count);
    }
    XFree(data);
  }
  return values;
}

// Top-level windows in the window system's order: the window manager's client list when it keeps
// one, else the root window's children.
std::vector<Window> TopLevelWindows(Display *display) {
  Window root = DefaultRootWindow(display);
  std::vector<Window> windows;
  for (unsigned long w : ReadCardinals(display, root, "_NET_CLIENT_LIST", XA_WINDOW)) windows.push_back(w);
  if (!windows.empty()) return windows;
  Window rootReturn, parent;
  Window *children = nullptr;
  unsigned int count = 0;
  // The fallback keeps XQueryTree's order, bottom of the stacking order first.
  if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && children) {
    windows.assign(children, children + count);
    XFree(children);
  }
  return windows;
}

bool BelongsTo(Display *display, Window window, std::uint32_t processId) {
  auto pid = ReadCardinals(display, window, "_NET_WM_PID", XA_CARDINAL);
  // Only the first _NET_WM_PID value counts; a window without the property belongs to no process.
  return !pid.empty() && pid[0] == processId;
}

bool Rectangle(Display *display, Window window, WindowRect &rect, bool *viewable) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  int x = 0, y = 0;
  Window child;
  // Translating the window's origin (0, 0) to the root gives its screen position: at x 100 and y
  // 50, with a size of 800 by 600, the rect is {100, 50, 900, 650}, border not included.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  rect = {x, y, x + attributes.width, y + attributes.height};
  // IsViewable requires the window and all its ancestors to be mapped.
  if (viewable) *viewable = attributes.map_state == IsViewable;
  return true;
}

// Dialogs, tool windows, menus and tips are no main window.
bool NormalType(Display *display, Window window) {
  Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  auto types = ReadCardinals(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  // A window with no type counts as normal; only the first listed type is compared.
  return types.empty() || types[0] == normal;
}

}  // namespace

X11Session::X11Session() {
  // Set before opening, so errors on this connection never reach Xlib's default handler; nullptr
  // opens the display named by $DISPLAY.
  XSetErrorHandler(IgnoreErrors);
  display_ = XOpenDisplay(nullptr);
}

X11Session::~X11Session() {
  if (display_) XCloseDisplay(Dpy(display_));
}

WindowId X11Session::FindMainWindow(std::uint32_t processId) {
  if (!display_) return 0;
  Display *display = Dpy(display_);
  // Windows are tried in TopLevelWindows order, and the first that passes every filter wins.
  for (Window window : TopLevelWindows(display)) {
    if (!BelongsTo(display, window, processId)) continue;
    WindowRect rect;
    bool viewable = false;
    if (!Rectangle(display, window, rect, &viewable) || !viewable || rect.Empty()) continue;
    Window owner = None;
    // A transient-for hint pointing at the root is treated as no owner; any other owner marks the
    // window as a dialog and skips it.
    if (XGetTransientForHint(display, window, &owner) && owner != None && owner != DefaultRootWindow(display))
      continue;
    if (!NormalType(display, window)) continue;
    return window;
  }
  return 0;
}

bool X11Session::WindowExists(WindowId window) {
  if (!display_ || window == 0) return false;
  XWindowAttributes attributes;
  // With errors ignored, a destroyed id makes XGetWindowAttributes return 0 instead of ending the
  // process.
  return XGetWindowAttributes(Dpy(display_), window, &attributes) != 0;
}

bool X11Session::ProcessWindowsBounds(std::uint32_t processId, WindowRect &bounds) {
  if (!display_) return false;
  Display *display = Dpy(display_);
  bool any = false;
  for (Window window : TopLevelWindows(display)) {
    if (!BelongsTo(display, window, processId)) continue;
    WindowRect rect;
    bool viewable = false;
    if (!Rectangle(display, window, rect, &viewable) || !viewable || rect.Empty()) continue;
    // bounds is left untouched when no window qualifies. As a union example, {0,0,100,100} and
    // {50,50,200,150} give {0,0,200,150}.
    if (!any) {
      bounds = rect;
    } else {
      bounds.left = std::min(bounds.left, rect.left);
      bounds.top = std::min(bounds.top, rect.top);
      bounds.right = std::max(bounds.right, rect.right);
      bounds.bottom = std::max(bounds.bottom, rect.bottom);
    }
    any = true;
  }
  return any;
}

WindowId X11Session::FocusWindow() {
  if (!display_) return 0;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(Dpy(display_), &focus, &revert);
  // None is already 0, so both no-focus answers map to 0.
  return focus == PointerRoot ? 0 : focus;
}

WindowId X11Session::ActiveWindow() {
  if (!display_) return 0;
  Display *display = Dpy(display_);
  auto active = ReadCardinals(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  return active.empty() ? 0 : active[0];
}

bool X11Session::WindowRectangle(WindowId window, WindowRect &rect) {
  // Unlike FindMainWindow, there is no mapped or size check here.
  return display_ && window != 0 && Rectangle(Dpy(display_), window, rect, nullptr);
}

}  // namespace platform
