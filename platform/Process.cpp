/*
 * Reads this process's arguments from /proc/self/cmdline and starts a new copy of the running
 * executable with them. The copy runs in its own process group, with default signal state and,
 * optionally, in another working directory. StartProgramAgain returns the new child's pid, or 0
 * when the arguments, the executable path or the spawn fail.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

extern char **environ;

namespace platform {

std::vector<std::string> CommandLineArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Arguments are NUL-separated. The final NUL ends the loop without adding an empty argument,
  // while empty arguments inside the list are kept.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

int StartProgramAgain(const std::string &folder) {
  std::vector<std::string> args = CommandLineArguments();
  if (args.empty()) return 0;
  char exe[4096];
  // readlink does not terminate the text, so one byte is kept free for the zero.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 0;
  exe[n] = 0;
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Process group 0 makes the child the leader of a new group named by its own pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  // The new program starts with no signal blocked and every signal at its default: the reporter's
  // processing thread blocks some, and its handlers are not the new program's.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // posix_spawn_file_actions_addchdir_np is a glibc extension, and the directory changes only in
  // the child.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child = 0;
  int rc = posix_spawn(&child, exe, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? child : 0;
}

}  // namespace platform
