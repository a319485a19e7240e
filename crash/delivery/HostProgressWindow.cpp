#include "crash/delivery/HostProgressWindow.h"

#include "platform/Signals.h"

#include "crash/delivery/DialogProtocol.h"

bool HostProgressWindow::OpenWindow(const std::string &caption, const std::string &status, bool topMost,
                                    int focusBoundMs) {
  Close();
  focused_ = false;
  if (!host_.Start()) return false;
  TProgressOpen open;
  open.Caption = caption;
  open.Status = status;
  open.TopMost = topMost;
  open.DialogOptions = static_cast<std::uint16_t>(dialogOptions_);
  if (!host_.Send(ToMessage(open))) return false;
  // The focus may never come (no window manager gives it); painted is enough after the bound.
  const long long end = platform::MonotonicMs() + focusBoundMs;
  bool painted = false;
  while (!focused_) {
    const long long left = end - platform::MonotonicMs();
    if (left <= 0) break;
    TDialogMessage message;
    const TDialogHost::Wait wait = host_.Next(message, static_cast<int>(left));
    if (wait == TDialogHost::Wait::Lost) return false;
    if (wait == TDialogHost::Wait::Timeout) break;
    if (message.Type() == dmProgressFocused) focused_ = true;
    if (message.Type() == dmPainted) painted = true;
  }
  return focused_ || painted;
}

void HostProgressWindow::SetStatusAndProgress(const std::string &text, int percent) {
  if (!host_.Running()) return;
  TProgressStatus status;
  status.HasText = true;
  status.Text = text;
  status.Percent = percent;
  host_.Send(ToMessage(status));
}

void HostProgressWindow::SetStatus(const std::string &text) {
  if (!host_.Running()) return;
  TProgressStatus status;
  status.HasText = true;
  status.Text = text;
  host_.Send(ToMessage(status));
}

void HostProgressWindow::SetProgress(int percent) {
  if (!host_.Running()) return;
  TProgressStatus status;
  status.Percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  host_.Send(ToMessage(status));
}

void HostProgressWindow::Close() {
  if (!host_.Running()) return;
  host_.Send(TDialogMessage(dmCloseProgress));
  host_.Stop();
}

bool HostProgressWindow::ShowMessage(const std::string &caption, const std::string &text, bool error) {
  // The window has been closed by now, and its host with it: one is started for the box.
  if (!host_.Start()) return false;
  TDialogMessage box(dmShowMessageBox);
  box.SetBytes(1, caption);
  box.SetBytes(2, text);
  box.SetFlag(3, error);
  bool shown = false;
  if (host_.Send(box)) {
    // The user takes the time they need; a host that dies or falls silent ends the wait.
    TDialogMessage reply;
    while (host_.Next(reply, -1) == TDialogHost::Wait::Message)
      if (reply.Type() == dmMessageBoxClosed) {
        shown = true;
        break;
      }
  }
  host_.Stop();
  return shown;
}
