#pragma once
// Activation of the reporter: start-up before the program's own code, the raise hooks on the C++
// run time, the terminate handler for exceptions nobody catches, fault signals turned into exception
// objects, and shutdown after the program's code.
#include <cstdint>
#include <string>

// "ExceptionLog.Init" and "ExceptionLog.Done" through the guarded unit runner. Init is what the
// start-up object of the reporter runs (see ZeriruVuvAutoStart); tests call them directly.
void ExceptionLogInit();
void ExceptionLogDone();
bool ExceptionLogActive();

// Runs routine as a reporter step: a failure goes to the internal-error handler, or, before one is
// installed, is raised again as "Critical error at: ...".
void RunGuardedUnit(const char *stepName, void (*routine)());
void SetInternalErrorHandlerInstalled(bool installed);

// Addresses of code whose faults may be thrown as exceptions (built with -fnon-call-exceptions): the
// main program by default; a library built the same way can be added.
void AddThrowableCodeRange(std::uintptr_t start, std::uintptr_t end);

// Linking this symbol in (-Wl,-u,ZeriruVuvAutoStart) makes the reporter start before the program's
// static constructors and stop after its static destructors.
extern "C" int ZeriruVuvAutoStart;
