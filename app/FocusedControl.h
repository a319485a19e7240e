#pragma once
// The widget that has the keyboard focus, as the crash report names it: its class and its text.
#include <string>

// Both empty when no widget has the focus; a password box's text is one "*" per character. GUI thread
// only.
void ReadFocusedControl(std::string &className, std::string &text);
