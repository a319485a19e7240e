#include "crash/delivery/SendProgress.h"

#include <cmath>
#include <cstdio>

bool SendProgress::OpenProgress(bool topMost) {
  index_ = count_ = 0;
  if (shown_) window_.Close();
  shown_ = false;
  if (!enabled_) return false;
  shown_ = window_.Open(topMost, texts_.Caption, "...");
  if (shown_) window_.WaitForFocus(kProgressFocusWaitMs);
  return shown_;
}

void SendProgress::SetStatus(const std::string &text) {
  if (shown_) window_.SetStatus(text);
}

void SendProgress::SetStatusWithCounter(const std::string &text) {
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, " %d/%d: ", index_, count_);
  SetStatus(texts_.Message + prefix + text);
}

void SendProgress::SetProgress(int position) {
  if (shown_) window_.SetProgress(position < 0 ? 0 : position > 100 ? 100 : position);
}

void SendProgress::CloseProgress() {
  if (shown_) window_.Close();
  shown_ = false;
}

void SendProgress::UploadProgress(int kind, long long total, long long done) {
  switch (kind) {
    case 0:
      SetProgress(0);
      SetStatus(texts_.Connecting);
      break;
    case 1:
      SetStatus(texts_.Connected);
      break;
    case 2:
      SetStatus(texts_.Sending);
      SetProgress(total > 0 ? static_cast<int>(std::lround(static_cast<double>(done) * 100.0 / static_cast<double>(total)))
                            : 100);
      break;
    default:
      break;
  }
}
