/*
 * Two helpers owned by a dialog window. TAutoCloseTimer closes the window after a number of
 * seconds without input to it, starting the count again on any click, wheel or key event.
 * TTopMostKeeper, on X11 only, polls the active window and raises the dialog whenever the
 * program's main window, found by its process id, becomes active.
 */
#include "dialoghost/DialogTimers.h"

#include <QApplication>
#include <QEvent>

#include "platform/X11Windows.h"

TAutoCloseTimer::TAutoCloseTimer(QWidget *window, int seconds) : QObject(window), window_(window), seconds_(seconds) {
  // Zero or negative seconds start no timer, so the window is never closed by it.
  if (seconds_ <= 0) return;
  // Filtering the whole application catches input to any child widget of the window.
  qApp->installEventFilter(this);
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Each tick is one second: with 30 seconds, the window closes on the thirtieth tick after the
    // last input.
    if (++count_ >= seconds_ && window_) {
      timer_.stop();
      window_->close();
    }
  });
  timer_.start();
}

bool TAutoCloseTimer::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::Shortcut:
      if (auto *widget = qobject_cast<QWidget *>(watched); widget && window_ && widget->window() == window_) count_ = 0;
      break;
    default:
      break;
  }
  return false;
}

TTopMostKeeper::TTopMostKeeper(QWidget *window, std::uint32_t programPid) : QObject(window), window_(window) {
  // On any platform other than xcb, with a zero pid, or when no window is found, the timer stays
  // stopped and Tick never runs.
  if (programPid == 0 || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  session_ = std::make_unique<platform::X11Session>();
  programWindow_ = session_->FindMainWindow(programPid);
  if (!programWindow_) return;
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &TTopMostKeeper::Tick);
  timer_.start();
}

TTopMostKeeper::~TTopMostKeeper() = default;

void TTopMostKeeper::Tick() {
  // A hidden or already stay-on-top dialog is left alone.
  if (!window_ || !window_->isVisible() || (window_->windowFlags() & Qt::WindowStaysOnTopHint)) return;
  if (session_->ActiveWindow() == programWindow_) {
    window_->raise();
    window_->activateWindow();
  }
}
