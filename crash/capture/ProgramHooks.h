#pragma once
#include <functional>
#include <string>

// What a windowed program lends the processing: each runs on the faulting thread (through the
// pending call) and must itself reach the program's GUI thread when that is another one.
struct TProgramHooks {
  // The interim error box: shows the report (title, text) and returns when it is closed.
  std::function<void(const std::string &title, const std::string &text)> ShowBox;
  // Brings the program's main window to the front (restored when minimized).
  std::function<void()> BringToFront;
  std::function<void(const std::string &text)> CopyToClipboard;
  // The control that has the keyboard focus: its class and its text (both empty when none has it).
  std::function<void(std::string &className, std::string &text)> FocusedControl;
};
