// The app tests run inside one application object, as the program does, with the locale fixed to
// Brazilian Portuguese (dd/mm/yy dates, '/' separator, decimal comma).
#include <gtest/gtest.h>

#include "app/TApplication.h"

#include <QLocale>

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery runs the binary without the test environment; there is no display either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
