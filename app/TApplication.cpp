#include "app/TApplication.h"

#include "app/Halt.h"
#include "app/Messages.h"
#include "platform/Exception.h"

namespace {
GeneralErrorHandler &Handler() {
  static GeneralErrorHandler handler;
  return handler;
}
}  // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const EHalt &) {
    throw;
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}

void TApplication::HandleException(std::exception_ptr error) {
  try {
    if (Handler())
      Handler()(error);
    else
      ShowExceptionBox(error);
  } catch (...) {
    // A failing handler must not take the event loop down with it.
  }
}

void TApplication::SetGeneralErrorHandler(GeneralErrorHandler handler) { Handler() = std::move(handler); }

QString ExceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception &e) {
    return QString::fromStdString(e.ClassName() + ": " + e.Message());
  } catch (const std::exception &e) {
    return QString::fromStdString(ExceptionClassName(e) + ": " + e.what());
  } catch (...) {
    return QStringLiteral("Exception: unknown error");
  }
}

void ShowExceptionBox(std::exception_ptr error) { ShowApplicationError(ExceptionText(error)); }
