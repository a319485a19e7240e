#pragma once
// The sending progress window as the sender drives it, shown by a dialog host of its own: opened with
// a caption and a status text, then status texts and percentages, then closed. When no host can be
// started (no display, no host program) every call does nothing and the sending goes on.
#include <string>

#include "crash/delivery/DialogHost.h"
#include "crash/delivery/SendProgress.h"

class HostProgressWindow final : public ISendProgressWindow {
 public:
  HostProgressWindow() = default;
  ~HostProgressWindow() override { Close(); }
  HostProgressWindow(const HostProgressWindow &) = delete;
  HostProgressWindow &operator=(const HostProgressWindow &) = delete;

  // The options' DialogOptions, for the window's colours.
  void SetDialogOptions(unsigned dialogOptions) { dialogOptions_ = dialogOptions; }

  // Opens the window and waits, at most focusBoundMs, until it has taken the focus (or at least
  // painted). topMost: in front of everything (the sending holds the processing); else at the
  // bottom-right corner of the work area. False when no window could be shown (Problem() says why).
  bool OpenWindow(const std::string &caption, const std::string &status, bool topMost, int focusBoundMs);
  bool Shown() const { return host_.Running(); }
  void SetStatusAndProgress(const std::string &text, int percent);
  bool Focused() const { return focused_; }
  const std::string &Problem() const { return host_.Problem(); }

  // ISendProgressWindow: the focus is awaited by Open itself, within the sender's bound.
  bool Open(bool topMost, const std::string &caption, const std::string &status) override {
    return OpenWindow(caption, status, topMost, kProgressFocusWaitMs);
  }
  bool WaitForFocus(int) override { return true; }
  void SetStatus(const std::string &text) override;
  // 0 to 100.
  void SetProgress(int percent) override;
  void Close() override;
  bool ShowMessage(const std::string &caption, const std::string &text, bool error) override;

 private:
  TDialogHost host_;
  unsigned dialogOptions_ = 0;
  bool focused_ = false;
};
