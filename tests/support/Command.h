#pragma once
// Running a shell command from a test and reading what it printed.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testsupport {

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output
};

// Runs `command` with /bin/sh, standard input from /dev/null unless the command redirects it.
inline CommandResult RunCommand(const std::string &command) {
  CommandResult result;
  FILE *pipe = ::popen(("exec </dev/null; " + command).c_str(), "r");
  if (!pipe) return result;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Single-quoted for the shell.
inline std::string Quote(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace testsupport
