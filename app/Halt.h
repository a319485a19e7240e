#pragma once
// Ends the run at once with an exit code, after a fatal start-up message has been shown. Not an
// Exception: no error handler may catch it on the way to the entry sequence.
struct EHalt {
  int exitCode = 0;
};
