#pragma once
// Runs a shell command and returns what it printed: the platform readers are checked against what
// the system's own tools report.
#include <cstdio>
#include <string>

namespace platform_test {

inline std::string Shell(const std::string &command, int *exitCode = nullptr) {
  std::string out;
  FILE *pipe = ::popen(("exec </dev/null; " + command).c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = ::pclose(pipe);
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace platform_test
