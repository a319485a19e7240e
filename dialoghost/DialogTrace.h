#pragma once
// What a window shows, as one line of text, appended to the file $ZERIRU_DIALOG_TRACE names: the
// title, then the visible labels, buttons, boxes and the selected tab. Scripts and tests read what is
// on screen from it; X11 knows only the title. Nothing is written when the variable is not set.
class QWidget;

void TraceWindow(const QWidget *window, const char *event);
