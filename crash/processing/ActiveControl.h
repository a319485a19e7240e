#pragma once
// The control that has the keyboard focus when an exception is processed (the report's Active
// Controls): the program tells it through its hook when it lends one and its GUI thread can run it;
// otherwise the window with the X input focus stands for it.
struct TExceptNotifyParams;

// Fills the active control's class and text of params, unless the program may show no windows.
void ReadActiveControl(TExceptNotifyParams &params, bool programReachable);
