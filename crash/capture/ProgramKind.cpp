#include "crash/capture/ProgramKind.h"

#include <atomic>
#include <cstdlib>

#include "platform/Debugger.h"

namespace {
std::atomic<bool> gWindowed{false};
}

void SetWindowedProgram(bool windowed) { gWindowed = windowed; }

bool IsConsoleProgram() { return !gWindowed.load(); }

bool IsWebApplication() {
  const char *method = std::getenv("REQUEST_METHOD");
  return IsConsoleProgram() && method != nullptr;
}

bool MayShowWindows() { return !IsWebApplication() && !IsConsoleProgram(); }

bool IsDebugged() { return platform::TracerProcessId() != 0; }
