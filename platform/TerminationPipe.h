#pragma once
// SIGTERM and SIGINT taken into a pipe, so that the event loop ends the program in its own time (the
// handler only writes the signal number).

namespace platform {

// Installs the handlers (over any a library put there before, such as the database client's) and
// returns the pipe's read end, non-blocking; -1 when the pipe cannot be made. Installing again only
// puts the handlers back.
int CatchTerminationSignals();
// The signal number waiting in the pipe, read from it; 0 when none.
int TakeTerminationSignal();
// The default actions again (before the program goes on without a loop to read the pipe).
void ReleaseTerminationSignals();

}  // namespace platform
