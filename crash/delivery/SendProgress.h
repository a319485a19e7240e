#pragma once
// The sending progress window as the sender drives it: opened with a caption and a status text,
// then status texts and percentages, then closed. It runs in a dialog host of its own; when none can
// be started (no display, no host program) every call does nothing and the sending goes on.
#include <string>

#include "crash/delivery/DialogHost.h"

class TSendProgress {
 public:
  TSendProgress() = default;
  ~TSendProgress() { Close(); }
  TSendProgress(const TSendProgress &) = delete;
  TSendProgress &operator=(const TSendProgress &) = delete;

  // Opens the window and waits, at most focusBoundMs, until it has taken the focus (or at least
  // painted). topMost: in front of everything (the sending holds the processing); else at the
  // bottom-right corner of the work area. dialogOptions: the options' DialogOptions. False when no
  // window could be shown (Problem() says why).
  bool Open(const std::string &caption, const std::string &status, bool topMost, unsigned dialogOptions = 0,
            int focusBoundMs = 3000);
  bool Shown() const { return host_.Running(); }
  void SetStatus(const std::string &text);
  // 0 to 100.
  void SetProgress(int percent);
  void SetStatusAndProgress(const std::string &text, int percent);
  void Close();
  bool Focused() const { return focused_; }
  const std::string &Problem() const { return host_.Problem(); }

 private:
  TDialogHost host_;
  bool focused_ = false;
};
