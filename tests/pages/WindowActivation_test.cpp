// The IDE's main window, found by its class on an X server of the test's own, comes to the top of
// the stacking order; without such a window (or without a display) nothing happens.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "platform/WindowActivation.h"
#include "tests/support/VirtualDisplay.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Window MakeWindow(Display *x, const char *wmClass, int left) {
  XSetWindowAttributes attributes{};
  const Window window = XCreateWindow(x, DefaultRootWindow(x), left, 50, 200, 150, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, 0, &attributes);
  XClassHint hint{};
  hint.res_name = const_cast<char *>(wmClass);
  hint.res_class = const_cast<char *>(wmClass);
  XSetClassHint(x, window, &hint);
  XMapWindow(x, window);
  return window;
}

Window Topmost(Display *x, Window a, Window b) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
  Window top = 0;
  for (unsigned int i = 0; i < count; ++i)
    if (children[i] == a || children[i] == b) top = children[i];  // bottom to top
  XFree(children);
  return top;
}

}  // namespace

TEST(WindowActivation, TheIdeWindowComesToTheTop) {
  testsupport::VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
  Display *x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  const Window ide = MakeWindow(x, "TIdeMainWindow", 40);
  const Window other = MakeWindow(x, "Balancos", 100);  // created later: on top
  XSync(x, False);
  ASSERT_EQ(Topmost(x, ide, other), other);

  EXPECT_FALSE(platform::BringWindowOfClassToFront("NoSuchClass"));
  EXPECT_EQ(Topmost(x, ide, other), other);
  EXPECT_TRUE(platform::BringWindowOfClassToFront("TIdeMainWindow"));
  XSync(x, False);
  EXPECT_EQ(Topmost(x, ide, other), ide);
  XCloseDisplay(x);
}

TEST(WindowActivation, NoDisplayNoWindow) {
  const QByteArray old = qgetenv("DISPLAY");
  qunsetenv("DISPLAY");
  EXPECT_FALSE(platform::BringWindowOfClassToFront("TIdeMainWindow"));
  if (!old.isNull()) qputenv("DISPLAY", old);
}
