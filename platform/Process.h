#pragma once
// Starting this program again: the reporter's restart after an exception.
#include <string>
#include <vector>

namespace platform {

// The arguments the process was started with (argv[0] included), from /proc/self/cmdline.
std::vector<std::string> CommandLineArguments();

// Starts /proc/self/exe again with the same arguments and environment, `folder` as its working
// folder, in a process group of its own. Returns the new process id, or 0 on failure.
int StartProgramAgain(const std::string &folder);

}  // namespace platform
