#pragma once
// A modal window nobody answers would hang a GUI test run: after about ten seconds it fails the
// running test and is closed. Live while the tests run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace testsupport {

class UnansweredModals {
 public:
  UnansweredModals() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget *modal = QApplication::activeModalWidget();
      ticks_ = modal && modal == last_ ? ticks_ + 1 : 0;
      last_ = modal;
      if (modal && ticks_ >= 20) {
        ADD_FAILURE() << "unanswered modal window: " << modal->windowTitle().toStdString();
        modal->close();
        ticks_ = 0;
      }
    });
    timer_.start(500);
  }

 private:
  QTimer timer_;
  QWidget *last_ = nullptr;
  int ticks_ = 0;
};

}  // namespace testsupport
