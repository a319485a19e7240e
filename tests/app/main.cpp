// The app tests run inside one application object, as the program does, in the locale of the
// environment (ctest runs them in pt_BR, C.UTF-8 and en_US).
#include <gtest/gtest.h>

#include "app/TApplication.h"

#include <QLocale>
#include <QTimer>
#include <QWidget>

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The window's tests run offscreen unless a platform is asked for (ctest gives each test its locale
  // only, and discovery runs the binary with no test environment at all).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  // A modal window nobody answers would hang the run: after a while it fails the test and is closed.
  QTimer unanswered;
  QWidget *lastModal = nullptr;
  int modalTicks = 0;
  QObject::connect(&unanswered, &QTimer::timeout, [&] {
    QWidget *modal = QApplication::activeModalWidget();
    modalTicks = modal && modal == lastModal ? modalTicks + 1 : 0;
    lastModal = modal;
    if (modal && modalTicks >= 20) {
      ADD_FAILURE() << "unanswered modal window: " << modal->windowTitle().toStdString();
      modal->close();
      modalTicks = 0;
    }
  });
  unanswered.start(500);
  return RUN_ALL_TESTS();
}
