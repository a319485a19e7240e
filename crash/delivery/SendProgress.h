#pragma once
// The sending progress: a small window the sender drives while it talks to the servers, and the
// progress state of one sending (the window, the recipient counter). The window itself is drawn by
// whoever implements ISendProgressWindow (the dialog host); without one nothing is shown and nothing
// waits.
#include <string>

class ISendProgressWindow {
 public:
  virtual ~ISendProgressWindow() = default;
  // Shows the window with its caption and first status; false when no window could be shown.
  virtual bool Open(bool topMost, const std::string &caption, const std::string &status) = 0;
  // Waits until the window has taken the focus, at most timeoutMs; false when it did not.
  virtual bool WaitForFocus(int timeoutMs) = 0;
  virtual void SetStatus(const std::string &text) = 0;
  virtual void SetProgress(int percent) = 0;  // 0 to 100
  virtual void Close() = 0;
  // The sending's outcome in a message box (information or error icon, in front) shown where the
  // window is shown, returning once the user closed it; false when it could not be shown there.
  virtual bool ShowMessage(const std::string &caption, const std::string &text, bool error) {
    (void)caption, (void)text, (void)error;
    return false;
  }
};

// SendOptions bit 0 clear, no channel, or a process that may not show windows.
class NoProgressWindow final : public ISendProgressWindow {
 public:
  bool Open(bool, const std::string &, const std::string &) override { return false; }
  bool WaitForFocus(int) override { return true; }
  void SetStatus(const std::string &) override {}
  void SetProgress(int) override {}
  void Close() override {}
};

// The texts of the progress window (their numbers in the options' text table).
struct SendProgressTexts {
  std::string Caption = "Send.";                     // 110
  std::string Message = "Message";                   // 111
  std::string ResolvingDns = "Resolving DNS...";     // 112
  std::string Login = "Login...";                    // 113
  std::string Connecting = "Connecting with server...";  // 114
  std::string Connected = "Connected with server.";  // 115
  std::string Sending = "Sending message...";        // 116
  std::string Sent = "Message sent.";                // 117
  std::string SelectProject = "Select project...";   // 118
  std::string Searching = "Searching...";            // 119
  std::string Modifying = "Modifying...";            // 120
  std::string Disconnecting = "Disconnecting...";    // 121
  std::string Disconnected = "Disconnected.";        // 122
};

// A bound on the wait for the window's focus: a window that never takes it must not hold the sender.
inline constexpr int kProgressFocusWaitMs = 3000;

// One sending's progress state, reset by each OpenProgress.
class SendProgress {
 public:
  SendProgress(ISendProgressWindow &window, SendProgressTexts texts, bool enabled)
      : window_(window), texts_(std::move(texts)), enabled_(enabled) {}

  // Enabled: shows the window and waits (bounded) for its focus. Returns whether a window is shown.
  bool OpenProgress(bool topMost);
  void SetStatus(const std::string &text);
  // "Message i/n: " + text.
  void SetStatusWithCounter(const std::string &text);
  void SetProgress(int position);
  void CloseProgress();
  // Channel progress as the uploads report it: 0 start (position 0, "Connecting"), 1 connected,
  // 2 sending (position done * 100 / total, rounded).
  void UploadProgress(int kind, long long total, long long done);

  void SetCounter(int index, int count) {
    index_ = index;
    count_ = count;
  }
  bool Shown() const { return shown_; }
  const SendProgressTexts &Texts() const { return texts_; }

 private:
  ISendProgressWindow &window_;
  SendProgressTexts texts_;
  bool enabled_;
  bool shown_ = false;
  int index_ = 0, count_ = 0;
};
