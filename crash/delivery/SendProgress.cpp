/*
 * Drives the progress window through a dialog host. Open starts the host, sends the open message
 * and waits for the window; the status setters send status messages; Close sends the close message
 * and stops the host. The setters and Close do nothing while no host is running.
 */
#include "crash/delivery/SendProgress.h"

#include <time.h>

#include "crash/delivery/DialogProtocol.h"

namespace {

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Monotonic milliseconds, so changes to the wall clock cannot stretch or cut the focus bound.
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool TSendProgress::Open(const std::string &caption, const std::string &status, bool topMost, unsigned dialogOptions,
                         int focusBoundMs) {
  // Closing first lets Open be called again, starting a fresh host for a new window.
  Close();
  focused_ = false;
  if (!host_.Start()) return false;
  TProgressOpen open;
  open.Caption = caption;
  open.Status = status;
  open.TopMost = topMost;
  open.DialogOptions = static_cast<std::uint16_t>(dialogOptions);
  if (!host_.Send(ToMessage(open))) return false;
  // The focus may never come (no window manager gives it); painted is enough after the bound.
  const long long end = NowMs() + focusBoundMs;
  bool painted = false;
  while (!focused_) {
    const long long left = end - NowMs();
    if (left <= 0) break;
    TDialogMessage message;
    const TDialogHost::Wait wait = host_.Next(message, static_cast<int>(left));
    if (wait == TDialogHost::Wait::Lost) return false;
    if (wait == TDialogHost::Wait::Timeout) break;
    if (message.Type() == dmProgressFocused) focused_ = true;
    if (message.Type() == dmPainted) painted = true;
  }
  // The window counts as shown when it took the focus, or at least painted, before the bound ran
  // out; a lost host returns false at once.
  return focused_ || painted;
}

void TSendProgress::SetStatusAndProgress(const std::string &text, int percent) {
  if (!host_.Running()) return;
  TProgressStatus status;
  status.HasText = true;
  status.Text = text;
  status.Percent = percent;
  host_.Send(ToMessage(status));
}

void TSendProgress::SetStatus(const std::string &text) {
  if (!host_.Running()) return;
  TProgressStatus status;
  status.HasText = true;
  status.Text = text;
  host_.Send(ToMessage(status));
}

void TSendProgress::SetProgress(int percent) {
  if (!host_.Running()) return;
  TProgressStatus status;
  // Percent is clamped to 0..100 here, so 130 is sent as 100 and -5 as 0.
  status.Percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  host_.Send(ToMessage(status));
}

void TSendProgress::Close() {
  if (!host_.Running()) return;
  host_.Send(TDialogMessage(dmCloseProgress));
  host_.Stop();
}
