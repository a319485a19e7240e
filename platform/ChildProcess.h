#pragma once
// A helper program started beside us and spoken to over a connected socket pair: its end becomes the
// child's descriptor 3. Waiting for it and ending it are bounded.
#include <string>
#include <vector>

namespace platform {

struct ChildProcess {
  int pid = 0;  // 0: not started
  int fd = -1;  // our end of the pair, close-on-exec
};

// Starts `path` with `arguments` (argv[0] included) and the environment of this process plus
// `extraEnvironment` ("NAME=value"). False (with `error`) when the pair cannot be made or the program
// cannot be run; a program that is missing or not executable is told before anything is started.
bool StartConnectedChild(const std::string &path, const std::vector<std::string> &arguments,
                         const std::vector<std::string> &extraEnvironment, ChildProcess &child,
                         std::string *error = nullptr);

// Waits up to timeoutMs for the child to end; true when it ended (and was reaped).
bool WaitForChild(int pid, int timeoutMs);
// SIGKILL, then reaped (bounded).
void KillChild(int pid);
// Whether the child has ended; reaps it when it has.
bool ChildEnded(int pid);

// This process's id.
int OwnProcessId();
// Whether `fd` is an open descriptor of this process; when it is, it is made close-on-exec (a program
// started by a child must not inherit its connection).
bool AdoptInheritedDescriptor(int fd);

// The folder of this process's own binary (/proc/self/exe), without the trailing slash.
std::string OwnBinaryFolder();
bool IsExecutableFile(const std::string &path);

}  // namespace platform
