#pragma once
// The application object. Whatever an event handler lets escape ends in the general error handler,
// and the event loop goes on.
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

// The interim handler: a box titled with the application title holding the error's class name and
// message.
void ShowExceptionBox(std::exception_ptr error);
// "EConvertError: 'x' is not a valid integer value" for our errors and standard ones alike.
QString ExceptionText(std::exception_ptr error);
