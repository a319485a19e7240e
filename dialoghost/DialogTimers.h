#pragma once
// The timers every reporter window shares: the auto-close count that user input restarts, and the
// keeper that brings the window back in front of the faulting program's windows.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace platform {
class X11Session;
}

// Closes `window` after `seconds` of no user input in it (mouse presses, double-clicks, the wheel,
// key presses, tab changes through Touch); nothing when seconds is 0 or less.
class TAutoCloseTimer : public QObject {
 public:
  TAutoCloseTimer(QWidget *window, int seconds);
  void Touch() { count_ = 0; }
  int Count() const { return count_; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  QPointer<QWidget> window_;
  QTimer timer_;
  int seconds_ = 0;
  int count_ = 0;
};

// While the window is not top-most itself: when the active window is one of the program's windows
// that existed when the keeper started, the window is raised and activated again. Windows the
// program opens later are left in front.
class TTopMostKeeper : public QObject {
 public:
  TTopMostKeeper(QWidget *window, std::uint32_t programPid);
  ~TTopMostKeeper() override;

 private:
  void Tick();

  QPointer<QWidget> window_;
  QTimer timer_;
  std::unique_ptr<platform::X11Session> session_;
  unsigned long programWindow_ = 0;
};
