#pragma once
// The application object. Whatever an event handler lets escape ends in the general error handler,
// and the event loop goes on.
#include "app/Halt.h"

#include <QApplication>

#include <exception>
#include <functional>

// Receives every exception that escapes an event handler (and the start-up errors that the entry
// sequence hands on). Replaceable as one piece: the crash reporter installs its own.
using GeneralErrorHandler = std::function<void(std::exception_ptr)>;

class TApplication : public QApplication {
 public:
  TApplication(int &argc, char **argv);

  bool notify(QObject *receiver, QEvent *event) override;

  // Hands an exception to the installed handler; never throws.
  static void HandleException(std::exception_ptr error);
  static void SetGeneralErrorHandler(GeneralErrorHandler handler);  // empty: the interim one
};

// Runs an event handler as the event dispatch does: what it lets escape goes to the general handler.
template <class Handler>
void Guarded(Handler &&handler) {
  try {
    handler();
  } catch (const EHalt &) {
    throw;
  } catch (...) {
    TApplication::HandleException(std::current_exception());
  }
}

// Makes the crash reporter the general error handler when it is active in this program: what escapes
// an event handler goes to the reporter, and the box below only when the reporter leaves the
// handling to the program (a filter saying so). Also lends the reporter the program's GUI thread for
// its interim report box, the raising of the main window and the clipboard.
void InstallCrashReporter();

// The interim handler: a box titled with the application title holding the error's class name and
// message.
void ShowExceptionBox(std::exception_ptr error);
// "EConvertError: 'x' is not a valid integer value" for our errors and standard ones alike.
QString ExceptionText(std::exception_ptr error);
