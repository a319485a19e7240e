// The look tests run on a real X server, a virtual one started for this process, so that fonts,
// styles and painting are those of a desktop session; locale fixed to Brazilian Portuguese as the
// other window tests.
#include <gtest/gtest.h>

#include "app/TApplication.h"
#include "tests/support/UnansweredModals.h"

#include <QLocale>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char **environ;

namespace {

// Xvfb on a display number it picks itself (written to a pipe), stopped when the process ends.
class VirtualDisplay {
 public:
  bool Start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                          "1024x768x24", "-dpi", "96", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      pid_ = 0;
      return false;
    }
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return false;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = 0;
};

bool ListingOnly(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  VirtualDisplay display;
  if (ListingOnly(argc, argv)) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else {
    if (!display.Start()) {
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
