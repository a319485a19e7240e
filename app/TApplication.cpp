#include "app/TApplication.h"

#include "app/FocusedControl.h"
#include "app/Halt.h"
#include "app/Messages.h"
#include "crash/ZeriruVuv.h"
#include "platform/Exception.h"

#include <QClipboard>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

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

namespace {
// Runs work on the GUI thread and waits for it: widgets exist only there.
void OnGuiThread(const std::function<void()> &work) {
  if (!qApp) return;
  if (QThread::currentThread() == qApp->thread())
    work();
  else
    QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
}
}  // namespace

void InstallCrashReporter() {
  if (!zeriru::Active()) return;
  zeriru::WindowedProgram program;
  // The windows stay painted while the main thread waits for the processing; user input waits.
  program.PumpEvents = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5); };
  program.BringToFront = [] {
    OnGuiThread([] {
      for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && !window->isModal()) {
          if (window->isMinimized()) window->showNormal();
          window->raise();
          window->activateWindow();
          return;
        }
    });
  };
  program.CopyToClipboard = [](const std::string &text) {
    OnGuiThread([&] { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); });
  };
  program.FocusedControl = [](std::string &className, std::string &text) {
    OnGuiThread([&] { ReadFocusedControl(className, text); });
  };
  // The freeze watchdog's probe: a call the event loop runs when it next serves its events.
  program.PostToMainThread = [](std::function<void()> call) {
    if (QCoreApplication *app = QCoreApplication::instance(); app && !QCoreApplication::closingDown())
      QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
  };
  zeriru::UseWindowedProgram(std::move(program));
  TApplication::SetGeneralErrorHandler([](std::exception_ptr error) {
    if (zeriru::ProcessApplicationException(error)) ShowExceptionBox(error);
  });
}
