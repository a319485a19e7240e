// The look tests run on a real X server, a virtual one started for this process, so that fonts,
// styles and painting are those of a desktop session; locale fixed to Brazilian Portuguese as the
// other window tests.
#include <gtest/gtest.h>

#include "app/TApplication.h"
#include "tests/support/UnansweredModals.h"
#include "tests/support/VirtualDisplay.h"

#include <QLocale>

#include <cstdio>
#include <optional>
#include <string>

namespace {

bool ListingOnly(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::optional<testsupport::VirtualDisplay> display;
  if (ListingOnly(argc, argv)) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else {
    display.emplace();
    if (display->Name().empty()) {
      std::fprintf(stderr, "look_tests: cannot start Xvfb\n");
      return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  int code;
  {
    TApplication app(argc, argv);
    testsupport::UnansweredModals unanswered;
    code = RUN_ALL_TESTS();
  }
  return code;
}
