#pragma once
// The sending process of ours (zeriru-send): a process whose heap or locks a fault may have broken
// does not open network connections itself; it starts zeriru-send, writes it the job over a pipe and
// relays what comes back (progress, warnings, the result) as if the channel ran here.
#include <iosfwd>
#include <string>

#include "crash/delivery/SendJob.h"

// How long the sending process may stay silent before it counts as hung: longer than every wait of
// its own (a DNS server's three attempts, an SMTP reply).
inline constexpr int kSendHostSilenceMs = 120000;

struct SendHostOutcome {
  bool Ran = false;   // the process started and told its result
  bool Sent = false;
  bool ClosedBug = false;  // a tracker's bug was closed
  std::string Error;  // why it did not run
};

SendHostOutcome RunSendJobInHost(const std::string &program, const SendJob &job, ISendProgressWindow &window,
                                 const SendWarningSink &warn, int silenceMs = kSendHostSilenceMs);

// The sending process's side: reads one job from in, runs it, tells out. Returns the exit status.
int ServeSendJob(std::istream &in, std::ostream &out);
