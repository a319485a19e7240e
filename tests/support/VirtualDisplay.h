/*
 * Starts a private Xvfb and names it in DISPLAY for the object's lifetime. The constructor hands
 * Xvfb the write end of a pipe through -displayfd, so the server picks a free display number
 * itself and writes it back. The first line read from the pipe becomes Name(): for example "5"
 * gives ":5". The destructor puts back the DISPLAY value saved by the constructor, or removes the
 * variable when none was saved, and then terminates and reaps the server.
 */
#pragma once
// An Xvfb of our own on a display number it picks itself, named in $DISPLAY while it lives.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {

class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string &screen = "1024x768x24") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                          screen.c_str(), "-dpi", "96", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps only the write end it reports the number on.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Xvfb's standard error goes to /dev/null so that its messages do not mix into the test
    // output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // On a spawn failure pid_ is reset to zero so that the destructor signals nothing.
    if (rc != 0) {
      ::close(fds[0]);
      pid_ = 0;
      return;
    }
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // An empty number means no display was announced, so DISPLAY stays as it was and Name() stays
    // empty.
    if (number.empty()) return;
    if (const char *old = std::getenv("DISPLAY")) {
      hadDisplay_ = true;
      oldDisplay_ = old;
    }
    name_ = ":" + number;
    ::setenv("DISPLAY", name_.c_str(), 1);
  }
  ~VirtualDisplay() {
    if (hadDisplay_)
      ::setenv("DISPLAY", oldDisplay_.c_str(), 1);
    else
      ::unsetenv("DISPLAY");
    // Zero means no server was spawned.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay &) = delete;
  VirtualDisplay &operator=(const VirtualDisplay &) = delete;
  const std::string &Name() const { return name_; }

 private:
  pid_t pid_ = 0;
  std::string name_, oldDisplay_;
  bool hadDisplay_ = false;
};

}  // namespace testsupport
