/*
 * Builds the text shown when connecting fails, and runs the program from start to finish.
 * RunBalancos goes in a fixed order: an optional SQL trace, the main window, the data module and
 * its connection, termination-signal handling, then the event loop. After the loop, teardown runs
 * in reverse order. Any early failure returns before the window is shown.
 */
#include "app/EntrySequence.h"

#include "app/AppConfig.h"
#include "app/ClientLibraryPath.h"
#include "app/Halt.h"
#include "app/Messages.h"
#include "app/SqlTrace.h"
#include "app/TApplication.h"
#include "app/TerminationRequest.h"
#include "app/UMirlon.h"
#include "data/udm.h"
#include "platform/Exception.h"
#include "platform/TerminationPipe.h"

#include <QSocketNotifier>

#include <cstdio>
#include <memory>

// Rethrows the stored exception to read its class name and message. An exception of unknown type
// shows the class "Exception" with an empty message.
QString ConnectFailureText(const QString &centralServerIp, std::exception_ptr error) {
  QString className, message;
  try {
    std::rethrow_exception(error);
  } catch (const Exception &e) {
    className = QString::fromStdString(e.ClassName());
    message = QString::fromStdString(e.Message());
  } catch (const std::exception &e) {
    className = QString::fromStdString(ExceptionClassName(e));
    message = QString::fromStdString(e.what());
  } catch (...) {
    className = QStringLiteral("Exception");
  }
  return QStringLiteral("Não foi possível fazer a conexão com o servidor.\r\n") +
         QStringLiteral("Certique que o \"Ip: ") + centralServerIp +
         QStringLiteral("\" informado  no arquivo de configuração VELTRANO.INI está correto.\r\r\n") +
         QStringLiteral("Classe: ") + className + QStringLiteral("\rErro: ") + message;
}

int RunBalancos(TApplication &app, const EntryOptions &options) {
  SetApplicationTitle(QStringLiteral("Contorle de Estoque"));
  app.setApplicationName(QStringLiteral("balancos"));

  std::unique_ptr<TSqlTrace> trace;
  if (!options.sqlTraceFile.isEmpty()) {
    try {
      trace = std::make_unique<TSqlTrace>(options.sqlTraceFile);
    } catch (const Exception &e) {
      std::fprintf(stderr, "balancos: %s\n", e.what());
      // A trace file that cannot be opened ends the run with code 2, before any window exists.
      return 2;
    }
  }

  std::unique_ptr<TFormRelatAdministrativo> form;
  try {
    form = std::make_unique<TFormRelatAdministrativo>(options.programFolder.isEmpty() ? ExecutableFolder()
                                                                                      : options.programFolder);
  } catch (const EHalt &halt) {
    // Constructing the form may halt the run, for example over its configuration; the halt carries
    // the exit code to return.
    return halt.exitCode;
  }

  auto dm = std::make_unique<data::TDM>();
  if (trace) trace->Attach(dm->sqlcon1());
  try {
    // DataModuleCreate: the client library path file, then the connection.
    const QString clientLibrary =
        ReadClientLibraryPathFile(options.suiteFolder.isEmpty() ? SuiteFolder() : options.suiteFolder);
    dm->DataModuleCreate(clientLibrary, AppConfig().CentralServerIp);
  } catch (...) {
    ShowErrorBox(ConnectFailureText(AppConfig().CentralServerIp, std::current_exception()));
    // A failed connection ends the run with exit code 0 once the box has been shown.
    return 0;
  }
  form->SetDataModule(dm.get());

  // SIGTERM and Ctrl+C close the window as "Sair" does. Taken after the attach: the database client
  // puts its own handlers there, which cut the link and leave the window up.
  std::unique_ptr<QSocketNotifier> terminations;
  const int signalPipe = platform::CatchTerminationSignals();
  if (signalPipe >= 0) {
    terminations = std::make_unique<QSocketNotifier>(signalPipe, QSocketNotifier::Read);
    QObject::connect(terminations.get(), &QSocketNotifier::activated, form.get(), [&form] {
      // Drains every pending signal so that the notifier does not fire again for the ones already
      // received; the window is then closed only once.
      while (platform::TakeTerminationSignal() != 0) {
      }
      CloseOnTermination(form.get());
    });
    form->SetAfterAttach([] { platform::CatchTerminationSignals(); });
  }

  form->show();
  const int code = app.exec();
  // Destroyed first because its handler captures the form by reference.
  terminations.reset();
  form.reset();  // closes the datasets before the connection goes
  dm.reset();    // detaches
  // Runs only after the data module is gone, so no handler is released while the connection still
  // exists.
  platform::ReleaseTerminationSignals();
  return code;
}
