#pragma once
// A program of ours or of the desktop started as a child: its standard input and output piped to us
// (or not), its exit awaited with a bound. posix_spawn, so that a process with a damaged heap copies
// nothing and runs no fork handlers to start one.
#include <string>
#include <vector>

namespace platform {

class PipedProcess {
 public:
  PipedProcess() = default;
  PipedProcess(const PipedProcess &) = delete;
  PipedProcess &operator=(const PipedProcess &) = delete;
  // Ends a child still running (it is killed and reaped).
  ~PipedProcess();

  // argv[0] is looked up in PATH when it holds no "/". With pipes, its standard input and output
  // are ours to write and read; without, they are /dev/null and its output goes where ours does.
  bool Start(const std::vector<std::string> &argv, bool pipes, std::string &error);
  bool Write(const std::string &bytes);
  void CloseInput();
  // One line of its output without the line end; false at its end, on an error or after timeoutMs.
  bool ReadLine(std::string &line, int timeoutMs);
  // Its exit status (0-255) once it ended within timeoutMs; otherwise it is killed and -1 returned.
  // A child ended by a signal gives 128 + the signal.
  int Wait(int timeoutMs);
  void Kill();
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  int input_ = -1, output_ = -1;
  std::string pending_;
};

}  // namespace platform
