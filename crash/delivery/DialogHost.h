#pragma once
// The reporter's end of a dialog host: starts zeriru-dialog (from $ZERIRU_DIALOG, else beside this
// program's binary), sends it messages and reads its answers. Nothing here waits without a bound: a
// host that is missing, cannot open a display, dies, or falls silent is given up and said why.
#include <string>

#include "crash/delivery/DialogMessage.h"
#include "platform/ChildProcess.h"

class TDialogHost {
 public:
  TDialogHost() = default;
  ~TDialogHost();
  TDialogHost(const TDialogHost &) = delete;
  TDialogHost &operator=(const TDialogHost &) = delete;

  // Where the host program is looked for.
  static std::string HostPath();
  // The bound for the host to start and say hello: $ZERIRU_DIALOG_START_MS, else 10 s.
  static int StartBoundMs();

  // Starts the host process and returns at once; Start then waits for its hello. False when it
  // cannot be started (Problem() says why).
  bool Launch();
  // Starts the host unless it runs; false (with Problem()) when it cannot be started or does not say
  // hello within StartBoundMs.
  bool Start();
  bool Running() const { return child_.pid > 0; }
  int Pid() const { return child_.pid; }

  bool Send(const TDialogMessage &message);

  enum class Wait { Message, Timeout, Lost };
  // The next message other than the host's sign of life. Timeout after timeoutMs (< 0: none); Lost
  // when the host hung up, sent garbage, or said nothing for kHostSilenceMs; the host is then ended.
  Wait Next(TDialogMessage &message, int timeoutMs);

  // Asks the host to end, waits a moment, then kills it.
  void Stop();
  // Why the host was given up or could not start.
  const std::string &Problem() const { return problem_; }

 private:
  void Lose(const std::string &why);

  platform::ChildProcess child_;
  std::string buffer_;
  std::string problem_;
  bool greeted_ = false;
  long long launchedMs_ = 0;
};
