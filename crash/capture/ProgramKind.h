#pragma once
// What kind of program the reporter runs in: it decides whether windows may be shown, whether the
// report goes to standard output, and whether a debugger is attached.

// The program declares itself windowed (a Qt GUI program) at start-up; every other program is a
// console program.
void SetWindowedProgram(bool windowed);
bool IsConsoleProgram();
// A CGI program: a console program whose environment has "REQUEST_METHOD".
bool IsWebApplication();
// Neither a web application nor a console program.
bool MayShowWindows();
// A debugger (any tracer) is attached to the process.
bool IsDebugged();
