// The app tests run inside one application object, as the program does, in the locale of the
// environment (ctest runs them in pt_BR, C.UTF-8 and en_US).
#include <gtest/gtest.h>

#include "app/TApplication.h"
#include "tests/support/UnansweredModals.h"

#include <QLocale>

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The window's tests run offscreen unless a platform is asked for (ctest gives each test its locale
  // only, and discovery runs the binary with no test environment at all).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  testsupport::UnansweredModals unanswered;
  return RUN_ALL_TESTS();
}
