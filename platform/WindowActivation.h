#pragma once
// Bringing another program's window to the front of the display named by $DISPLAY, found by its
// window class (as the IDE's main window is).
#include <string>

namespace platform {

// The first top-level window whose WM_CLASS class or instance name is wmClass (looked for among the
// root's children and, under a window manager's frames, their children) is raised and asked of the
// window manager as the active window. False when there is no display or no such window.
bool BringWindowOfClassToFront(const std::string &wmClass);

}  // namespace platform
