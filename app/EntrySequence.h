#pragma once
// The program's start: title, main window (which reads VELTRANO.INI), data module (which connects or
// ends the run), then the message loop.
#include <QString>

#include <exception>

class TApplication;

struct EntryOptions {
  QString programFolder;  // where VELTRANO.INI lies; empty: the executable's folder
  QString suiteFolder;    // where CaminhoGDS.txt lies; empty: SuiteFolder()
  QString sqlTraceFile;   // empty: no trace
};

// The connect-failure box's text for the configured server address and the error that occurred.
QString ConnectFailureText(const QString &centralServerIp, std::exception_ptr error);

// Runs the whole program; returns the process exit code.
int RunBalancos(TApplication &app, const EntryOptions &options);
