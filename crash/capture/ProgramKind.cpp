/*
 * Classifies the program from the flag it sets at start-up, its environment and its tracer, and
 * derives from these whether windows may be shown.
 */
#include "crash/capture/ProgramKind.h"

#include <atomic>
#include <cstdlib>

#include "crash/capture/Reporter.h"
#include "platform/Debugger.h"


void SetWindowedProgram(bool windowed) { TheReporter().Windowed = windowed; }

bool IsConsoleProgram() { return !TheReporter().Windowed.load(); }

bool IsWebApplication() {
  const char *method = std::getenv("REQUEST_METHOD");
  // REQUEST_METHOD counts only for a console program, so a windowed program is never treated as a
  // web application.
  return IsConsoleProgram() && method != nullptr;
}

bool MayShowWindows() { return !IsWebApplication() && !IsConsoleProgram(); }

bool IsDebugged() { return platform::TracerProcessId() != 0; }
