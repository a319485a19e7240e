// Starts the reporter before the program's own static constructors and stops it after its static
// destructors. A program pulls this object in with -Wl,-u,ZeriruVuvAutoStart.
#include "crash/capture/ECore.h"
#include "crash/capture/EProcessing.h"
#include "crash/capture/ExceptionLog.h"

extern "C" {
int ZeriruVuvAutoStart = 1;
}

namespace {

__attribute__((constructor(101))) void StartReporter() {
  ExceptionLogInit();
  if (ExceptionLogActive() && !ExceptionProcessor()) SetExceptionProcessor(&ZeriruProcessor());
}
__attribute__((destructor(101))) void StopReporter() { ExceptionLogDone(); }

}  // namespace
