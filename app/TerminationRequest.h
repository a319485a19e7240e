#pragma once
// A termination signal taken by the event loop: the window closes as "Sair" closes it. A modal box
// open at that moment runs its own event loop under the window; closing the window beneath it would
// hide the window and leave that loop (and the process) running, so the boxes go first.
class QWidget;

// The property a box carries when its answer decides whether counts are lost: it stays for the user.
inline constexpr const char *kKeepOnTermination = "keepOnTermination";

// Closes the open modal boxes as their Esc would, then the window, once no box's loop is left on the
// stack. A box marked kKeepOnTermination is left open and the window is not closed beneath it.
void CloseOnTermination(QWidget *window);
