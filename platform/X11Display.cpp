/*
 * Reads screen geometry, and the focused or active window's class and title, from X. libX11 is
 * opened with dlopen, so the program still runs where the library is absent. Xlib() binds the
 * entry points once; each public reader opens its own Connection, which ignores X errors while
 * open, and ReadProperty and NamedWindow pull the strings. Without the library, a bound symbol,
 * $DISPLAY or a server, each reader returns nullopt. Screen sizes and the root window come from
 * Xlib macros that read the Display structure, so they need no looked-up symbol.
 */
#include "platform/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The few Xlib entry points we use, looked up once.
struct XlibApi {
  void *lib = nullptr;
  Display *(*OpenDisplay)(const char *) = nullptr;
  int (*CloseDisplay)(Display *) = nullptr;
  XErrorHandler (*SetErrorHandler)(XErrorHandler) = nullptr;
  Atom (*InternAtom)(Display *, const char *, Bool) = nullptr;
  int (*GetWindowProperty)(Display *, Window, Atom, long, long, Bool, Atom, Atom *, int *,
                           unsigned long *, unsigned long *, unsigned char **) = nullptr;
  int (*Free)(void *) = nullptr;
  Status (*GetClassHint)(Display *, Window, XClassHint *) = nullptr;
  char *(*ResourceManagerString)(Display *) = nullptr;
  int (*Sync)(Display *, Bool) = nullptr;
  int (*GetInputFocus)(Display *, Window *, int *) = nullptr;
  Bool (*QueryPointer)(Display *, Window, Window *, Window *, int *, int *, int *, int *, unsigned *) = nullptr;
  Status (*QueryTree)(Display *, Window, Window *, Window *, Window **, unsigned *) = nullptr;

  // OpenDisplay is set only when every symbol bound, so it stands for the whole table.
  bool Ready() const { return OpenDisplay != nullptr; }
};

template <typename F>
bool Bind(void *lib, F &fn, const char *name) {
  fn = reinterpret_cast<F>(::dlsym(lib, name));
  return fn != nullptr;
}

const XlibApi &Xlib() {
  // A function-local static is initialized once, even with concurrent callers. Any failed lookup
  // returns the empty table a, so a partial binding is never used.
  static const XlibApi api = [] {
    XlibApi a;
    void *lib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return a;
    XlibApi b;
    b.lib = lib;
    if (Bind(lib, b.OpenDisplay, "XOpenDisplay") && Bind(lib, b.CloseDisplay, "XCloseDisplay") &&
        Bind(lib, b.SetErrorHandler, "XSetErrorHandler") &&
        Bind(lib, b.InternAtom, "XInternAtom") &&
        Bind(lib, b.GetWindowProperty, "XGetWindowProperty") && Bind(lib, b.Free, "XFree") &&
        Bind(lib, b.GetClassHint, "XGetClassHint") &&
        Bind(lib, b.ResourceManagerString, "XResourceManagerString") && Bind(lib, b.Sync, "XSync") &&
        Bind(lib, b.GetInputFocus, "XGetInputFocus") && Bind(lib, b.QueryPointer, "XQueryPointer") &&
        Bind(lib, b.QueryTree, "XQueryTree"))
      return b;
    return a;
  }();
  return api;
}

int IgnoreErrors(Display *, XErrorEvent *) { return 0; }

// A connection for one reading. Xlib's default error handler ends the process (a window may vanish
// between two calls), so ours ignores errors while the connection is open.
class Connection {
 public:
  Connection() {
    const char *name = std::getenv("DISPLAY");
    // An unset or empty $DISPLAY, or a library that did not load, leaves display_ null, which
    // every reader checks.
    if (!Xlib().Ready() || !name || !*name) return;
    display_ = Xlib().OpenDisplay(name);
    if (display_) previous_ = Xlib().SetErrorHandler(IgnoreErrors);
  }
  ~Connection() {
    if (!display_) return;
    // Syncs first, so that errors from requests still in flight arrive while IgnoreErrors is
    // installed. Only then is the previous handler restored and the display closed.
    Xlib().Sync(display_, False);
    Xlib().SetErrorHandler(previous_);
    Xlib().CloseDisplay(display_);
  }
  Display *get() const { return display_; }

 private:
  Display *display_ = nullptr;
  XErrorHandler previous_ = nullptr;
};

// A property's bytes (8-bit formats) or its first item (32-bit formats) of `window`.
bool ReadProperty(Display *d, Window window, const char *name, Atom type, std::string &bytes,
                  unsigned long *firstItem = nullptr) {
  Atom actualType;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  // With only_if_exists set to True, an atom the server has never interned means no window carries
  // the property, and no atom is created.
  const Atom property = Xlib().InternAtom(d, name, True);
  if (property == None) return false;
  // Reads at most 1024 32-bit units (4096 bytes). A property of a type other than the one asked
  // for returns no items, which makes ok false.
  if (Xlib().GetWindowProperty(d, window, property, 0, 1024, False, type, &actualType, &format,
                               &count, &after, &data) != Success ||
      !data)
    return false;
  bool ok = count > 0;
  if (ok && format == 8) bytes.assign(reinterpret_cast<char *>(data), count);
  // Xlib hands 32-bit items back as an array of long, so the first one is read as unsigned long.
  if (ok && format == 32 && firstItem) *firstItem = *reinterpret_cast<unsigned long *>(data);
  Xlib().Free(data);
  return ok;
}

}  // namespace

std::optional<DisplayMode> ReadDisplayMode() {
  Connection c;
  Display *d = c.get();
  if (!d) return std::nullopt;
  const int screen = DefaultScreen(d);
  DisplayMode mode;
  mode.width = DisplayWidth(d, screen);
  mode.height = DisplayHeight(d, screen);
  mode.depth = DefaultDepth(d, screen);
  // Desktops set the logical resolution as the Xft.dpi resource.
  if (const char *resources = Xlib().ResourceManagerString(d)) {
    // Only the first occurrence counts, and only at the start of a line, so a resource such as
    // foo.Xft.dpi: is not taken. 8 is the length of "Xft.dpi:", and atof skips whitespace before
    // the number, so "Xft.dpi:\t120" gives 120.
    const char *at = std::strstr(resources, "Xft.dpi:");
    if (at && (at == resources || at[-1] == '\n'))
      mode.dpi = static_cast<int>(std::lround(std::atof(at + 8)));
  }
  const int mm = DisplayHeightMM(d, screen);
  // This falls back to the physical height: 1080 pixels over 286 mm gives 1080 * 25.4 / 286 ≈
  // 95.9, rounded to 96. A zero or unparsable Xft.dpi value also reaches this line.
  if (mode.dpi <= 0 && mm > 0) mode.dpi = static_cast<int>(std::lround(mode.height * 25.4 / mm));
  return mode;
}

namespace {
// Class and title of window, when it carries a class.
std::optional<ForegroundWindow> NamedWindow(Display *d, Window window) {
  XClassHint hint{};
  // Fails when the window has no WM_CLASS or is gone. A hint without a class part still returns a
  // window with an empty className.
  if (!Xlib().GetClassHint(d, window, &hint)) return std::nullopt;
  ForegroundWindow w;
  if (hint.res_class) w.className = hint.res_class;
  if (hint.res_name) Xlib().Free(hint.res_name);
  if (hint.res_class) Xlib().Free(hint.res_class);
  // False creates the atom if needed. A _NET_WM_NAME of another type returns no items, so the
  // title falls back to WM_NAME of any type.
  const Atom utf8 = Xlib().InternAtom(d, "UTF8_STRING", False);
  if (!ReadProperty(d, window, "_NET_WM_NAME", utf8, w.title))
    ReadProperty(d, window, "WM_NAME", AnyPropertyType, w.title);
  return w;
}
}  // namespace

std::optional<ForegroundWindow> ReadFocusedWindow() {
  Connection c;
  Display *d = c.get();
  if (!d) return std::nullopt;
  const Window root = DefaultRootWindow(d);
  Window focus = None;
  int revert = 0;
  Xlib().GetInputFocus(d, &focus, &revert);
  // None and PointerRoot both mean that no window holds the focus itself.
  if (focus == PointerRoot || focus == None) {
    // Focus follows the pointer: the top-level window under it.
    Window rootReturn = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!Xlib().QueryPointer(d, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
    // child is the root's child that contains the pointer, or None over the bare root, which skips
    // the walk below and gives nullopt.
    focus = child;
  }
  // The focus may sit on a child of the program's window: up to the first one with a class.
  for (int depth = 0; focus != None && focus != root && depth < 64; ++depth) {
    if (auto named = NamedWindow(d, focus)) return named;
    Window rootReturn = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!Xlib().QueryTree(d, focus, &rootReturn, &parent, &children, &count)) break;
    if (children) Xlib().Free(children);
    focus = parent;
  }
  return std::nullopt;
}

std::optional<ForegroundWindow> ReadForegroundWindow() {
  Connection c;
  Display *d = c.get();
  if (!d) return std::nullopt;
  std::string ignored;
  unsigned long active = 0;
  // Window managers type it WINDOW; any 32-bit item is taken.
  if (!ReadProperty(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", AnyPropertyType, ignored,
                    &active) ||
      active == 0)
    return std::nullopt;
  // Unlike ReadFocusedWindow, this reports the active window even without WM_CLASS, with an empty
  // className.
  ForegroundWindow w;
  XClassHint hint{};
  if (Xlib().GetClassHint(d, active, &hint)) {
    if (hint.res_class) w.className = hint.res_class;
    if (hint.res_name) Xlib().Free(hint.res_name);
    if (hint.res_class) Xlib().Free(hint.res_class);
  }
  const Atom utf8 = Xlib().InternAtom(d, "UTF8_STRING", False);
  if (!ReadProperty(d, active, "_NET_WM_NAME", utf8, w.title))
    ReadProperty(d, active, "WM_NAME", AnyPropertyType, w.title);
  return w;
}

}  // namespace platform
