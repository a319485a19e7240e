#pragma once
// The reporter as a program sees it: the one reporter header a program includes. The reporter starts
// before the program's own static constructors when the program links the symbol ZeriruVuvAutoStart
// in (-Wl,-u,ZeriruVuvAutoStart); its stages are wired there, in ZeriruVuv.cpp.
#include <exception>
#include <functional>
#include <string>

namespace zeriru {

// What a windowed program lends the reporter. The reporter calls them from its processing; each one
// must do its work on the program's GUI thread.
struct WindowedProgram {
  // Keeps the windows painted while the GUI thread waits for the processing of its exception.
  std::function<void()> PumpEvents;
  // The interim error box: shows the message with the report and returns when it is closed.
  std::function<void(const std::string &message, const std::string &report)> ShowBox;
  // Brings the program's main window to the front (restored when minimized).
  std::function<void()> BringToFront;
  std::function<void(const std::string &text)> CopyToClipboard;
  // The control that has the keyboard focus: its class and its text.
  std::function<void(std::string &className, std::string &text)> FocusedControl;
  // Posts a call to the event loop of the GUI thread, to run when the loop next serves its events
  // (the freeze watchdog's probe); called from another thread.
  std::function<void(std::function<void()>)> PostToMainThread;
};

// The reporter runs in this program.
bool Active();
// The program has windows: the report is shown in them instead of on standard output.
void UseWindowedProgram(WindowedProgram program);
// An exception that reached the program's general error handler, processed as the application's.
// True when the program should still show its own error box.
bool ProcessApplicationException(std::exception_ptr error);

// A thread of the program's own: Start runs Execute on a new thread, which the reporter registers
// with this object, so that its stack is reported under the class's name.
class Thread {
 public:
  Thread() = default;
  Thread(const Thread &) = delete;
  Thread &operator=(const Thread &) = delete;
  virtual ~Thread();
  bool Start();
  // Waits for Execute to return; a started thread must be joined before the object is destroyed.
  void Join();

 protected:
  virtual void Execute() = 0;

 private:
  static void *Run(void *self);
  unsigned long handle_ = 0;
  bool started_ = false;
};

}  // namespace zeriru
