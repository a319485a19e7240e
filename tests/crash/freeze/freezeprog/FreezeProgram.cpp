// A windowed program that carries the reporter with the freeze watchdog on (embedded options) and
// blocks its main thread on request. It writes one line per event to a record file:
// kind=freeze (a report, with the first own call-stack entries of the main thread), kind=unblocked,
// kind=watch (whether a watchdog runs).
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

#include "crash/ZeriruVuv.h"
#include "crash/capture/FreezeWatch.h"
#include "crash/capture/ZeriruExceptionRecord.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ExceptionDialog.h"
#include "crash/processing/Processing.h"
#include "platform/Threads.h"

namespace {

std::string gRecordFile;
std::mutex gRecordLock;
bool gTerminate = false;

void Record(const std::string &line) {
  std::lock_guard lock(gRecordLock);
  std::ofstream(gRecordFile, std::ios::app) << line << "\n";
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The dialog the processing calls: records the report and, when asked, ends the program.
class TRecordingDialog : public IExceptionDialog {
 public:
  bool ShowExceptionDialog(const TDialogRequest &request) override {
    const TZeriruExceptionRecord &record = *request.Record;
    std::string line = "kind=report\tclass=" + record.RaisedObject.ClassName() + "\tmessage=" + request.Message +
                       "\tthread=" + (record.FaultThreadId == platform::MainThreadId() ? "main" : "other") +
                       "\tat=" + std::to_string(NowMs());
    // The first entries of the faulting thread's stack that belong to this program.
    int own = 0;
    if (record.Stack)
      for (const TZeriruStackEntry &entry : *record.Stack) {
        if (entry.ThreadId != record.FaultThreadId || entry.ProcedureName.empty()) continue;
        if (entry.ModuleFileName.find("freezeprog") == std::string::npos) continue;
        line += "\tentry" + std::to_string(own) + "=" + entry.ProcedureName + "@" + entry.UnitName + ":" +
                std::to_string(entry.Line);
        if (++own == 3) break;
      }
    Record(line);
    DialogOutcome().DialogKind = 0;
    if (gTerminate) RequestTermination(1);  // the dialog's terminate button
    return true;
  }
};

TRecordingDialog gDialog;

__attribute__((noinline)) void BlockMainThread(int ms) {
  const std::int64_t end = NowMs() + ms;
  while (NowMs() < end) ::usleep(10000);  // the freeze
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: freezeprog RECORDFILE BLOCK_MS [--timeout=S] [--terminate] [--no-window] "
                         "[--disable] [--toggle]\n");
    return 2;
  }
  gRecordFile = argv[1];
  const int blockMs = std::atoi(argv[2]);
  bool window = true, disable = false, toggle = false;
  TZeriruModuleOptionsEx &options = CurrentZeriruVuvOptions();
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.rfind("--timeout=", 0) == 0) options.SetFreezeTimeout(std::atoi(option.c_str() + 10));
    if (option == "--terminate") gTerminate = true;
    if (option == "--no-window") window = false;
    if (option == "--disable") disable = true;
    if (option == "--toggle") toggle = true;
  }
  SetExceptionDialog(&gDialog);
  QApplication app(argc, argv);
  zeriru::WindowedProgram program;
  program.PumpEvents = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5); };
  program.PostToMainThread = [](std::function<void()> call) {
    if (QCoreApplication *instance = QCoreApplication::instance(); instance && !QCoreApplication::closingDown())
      QMetaObject::invokeMethod(instance, std::move(call), Qt::QueuedConnection);
  };
  zeriru::UseWindowedProgram(std::move(program));
  if (toggle) {
    // Enabling the watchdog while the reporter is disabled does not start it; enabling the reporter does.
    options.SetFreezeEnabled(false);
    const bool stopped = FreezeThreadId() == 0;
    options.SetEnabled(false);
    options.SetFreezeEnabled(true);
    const bool startedWhileOff = FreezeThreadId() != 0;
    options.SetEnabled(true);
    Record(std::string("kind=watch\tstopped=") + (stopped ? "1" : "0") + "\tstarted_while_off=" +
           (startedWhileOff ? "1" : "0") + "\trunning=" + (FreezeThreadId() != 0 ? "1" : "0"));
  }
  if (disable) options.SetFreezeEnabled(false);
  QWidget main;
  main.resize(320, 200);
  main.setWindowTitle("freezeprog");
  if (window) main.show();
  QTimer::singleShot(500, [blockMs] {
    Record("kind=blocking\tat=" + std::to_string(NowMs()));
    BlockMainThread(blockMs);
    Record("kind=unblocked\tat=" + std::to_string(NowMs()));
    QTimer::singleShot(300, [] { QApplication::quit(); });
  });
  return app.exec();
}
