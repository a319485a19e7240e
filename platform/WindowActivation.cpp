/*
 * Finds a window by WM_CLASS over an X11Session and asks the window manager to activate it. The
 * search looks at each child of the root and, when that child does not match, at its children,
 * since a reparenting window manager puts client windows inside frames. The frame is raised, and
 * the client is the window named in the activation request.
 */
#include "platform/WindowActivation.h"

#include <vector>

#include "platform/X11Windows.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {

namespace {

// True when either the class or the instance name equals wmClass. Both strings Xlib returns are
// freed, whichever one matched.
bool HasClass(Display *display, Window window, const std::string &wmClass) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return false;
  const bool match = (hint.res_class && wmClass == hint.res_class) || (hint.res_name && wmClass == hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  if (hint.res_name) XFree(hint.res_name);
  return match;
}

// Copies XQueryTree's children into a vector and frees Xlib's array; a failed query gives an empty
// list.
std::vector<Window> Children(Display *display, Window parent) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return out;
  out.assign(children, children + count);
  if (children) XFree(children);
  return out;
}

}  // namespace

bool BringWindowOfClassToFront(const std::string &wmClass) {
  X11Session session;
  if (!session.IsOpen()) return false;
  Display *display = static_cast<Display *>(session.Handle());
  const Window root = DefaultRootWindow(display);
  Window found = 0, frame = 0;
  for (const Window top : Children(display, root)) {
    if (HasClass(display, top, wmClass)) {
      found = frame = top;
      break;
    }
    for (const Window inner : Children(display, top)) {
      if (HasClass(display, inner, wmClass)) {
        found = inner;
        frame = top;
        break;
      }
    }
    if (found) break;
  }
  if (!found) return false;
  // Raising the frame rather than the client moves the whole decorated window up the stacking
  // order.
  XRaiseWindow(display, frame);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = found;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // asked by an application
  event.xclient.data.l[1] = CurrentTime;
  // The _NET_ACTIVE_WINDOW client message goes to the root with these masks so that the window
  // manager, which selects substructure redirection there, receives it.
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Flushes the requests before the session's destructor closes the connection.
  XSync(display, False);
  return true;
}

}  // namespace platform
