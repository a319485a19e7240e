/*
 * Starts a helper with posix_spawn, with the child's end of a socket pair on its descriptor 3, and
 * ends or reaps it within bounds. StartConnectedChild builds argv and an environment in which each
 * extra entry replaces an inherited one of the same name, resets the child's signals, and keeps
 * only the parent's end. WaitForChild and KillChild both rest on ChildEnded's non-blocking reap.
 */
#include "platform/ChildProcess.h"

#include "platform/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern char **environ;

namespace platform {

int OwnProcessId() { return static_cast<int>(::getpid()); }

bool AdoptInheritedDescriptor(int fd) {
  // F_GETFD fails with EBADF on a descriptor that is not open, so this tells whether the starter
  // passed one.
  if (::fcntl(fd, F_GETFD) < 0) return false;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return true;
}

bool IsExecutableFile(const std::string &path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string OwnBinaryFolder() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the length n bounds the string; e.g.
  // /opt/z/bin/zeriru-dialog gives /opt/z/bin.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool StartConnectedChild(const std::string &path, const std::vector<std::string> &arguments,
                         const std::vector<std::string> &extraEnvironment, ChildProcess &child, std::string *error) {
  child = {};
  if (!IsExecutableFile(path)) {
    if (error) *error = "no program " + path;
    return false;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    if (error) *error = std::string("socketpair: ") + std::strerror(errno);
    return false;
  }
  std::vector<char *> argv;
  for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> names;
  // Keeps each entry's name with its '=', e.g. "LANG=C" gives "LANG=", so an inherited
  // LANGUAGE=... is not taken for LANG.
  for (const std::string &e : extraEnvironment) names.push_back(e.substr(0, e.find('=') + 1));
  std::vector<char *> envp;
  for (char **e = environ; e && *e; ++e) {
    bool replaced = false;
    for (const std::string &name : names)
      if (std::strncmp(*e, name.c_str(), name.size()) == 0) replaced = true;
    if (!replaced) envp.push_back(*e);
  }
  for (const std::string &e : extraEnvironment) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto 3 clears close-on-exec there; when the end already is 3, dup2 would do nothing.
  if (pair[1] == 3) {
    // The copy lands at 4 or above and stays close-on-exec, so the dup2 below really copies onto
    // 3.
    const int moved = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 4);
    ::close(pair[1]);
    pair[1] = moved;
  }
  posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with the default signal dispositions and an empty mask, whatever the
  // processing thread had blocked.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // SIGKILL and SIGSTOP cannot have their dispositions changed, so they stay out of the default
  // set.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pair[1]);
  // pair[1] was closed just above in both outcomes; only the child keeps that end, so the parent's
  // reads see end of stream once the child exits.
  if (rc != 0) {
    ::close(pair[0]);
    if (error) *error = std::string("cannot start ") + path + ": " + std::strerror(rc);
    return false;
  }
  child.pid = pid;
  child.fd = pair[0];
  return true;
}

bool ChildEnded(int pid) {
  if (pid <= 0) return true;
  int status = 0;
  // WNOHANG returns 0 while the child runs; ECHILD means it is not, or no longer, our child to
  // reap, and counts as ended.
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  return r == pid || (r < 0 && errno == ECHILD);
}

bool WaitForChild(int pid, int timeoutMs) {
  const long long end = MonotonicMs() + timeoutMs;
  for (;;) {
    if (ChildEnded(pid)) return true;
    if (MonotonicMs() >= end) return false;
    // Polls every 5 ms; with timeoutMs 0 the child is checked once.
    timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

void KillChild(int pid) {
  if (pid <= 0 || ChildEnded(pid)) return;
  ::kill(pid, SIGKILL);
  // Bounded to 2 s; a child still not reaped by then is left as it is.
  WaitForChild(pid, 2000);
}
}  // namespace platform
