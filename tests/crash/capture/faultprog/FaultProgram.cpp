// Fault-injection program carrying the reporter: runs one case (argv[1]) and records every exception
// the reporter processes, one line per processing, in the file named by argv[2].
//   faultprog CASE RECORDFILE [--behaviour=0x158] [--stack-options=0x03]
// With --real the reporter's own processing runs; a recording dialog, sender and event receivers
// write what they see to the same file (one "kind=..." line each):
//   --real [--filter=CLASS:HANDLER:DIALOG:ACTION] [--clear-handle] [--output=DIR] [--log-options=N]
//          [--dialog-type=N] [--mail-mode=N] [--auto-count=N] [--box] [--by-pointer] [--failing-report] [--wait-for-tracer] [--abort-in-event] [--dialog-terminate] [--once]
//   [--maps=FILE]: the case "threads-and-maps" copies /proc/self/maps there just before it faults.
//   [--password=TEXT]: a receiver answers the debug-password request with TEXT.
//   [--fault-in-report]: the reporter's report builder faults (its test switch).
//   [--keep-running]: receiver A cancels the end asked for in the dialog (action 8).
#include <dlfcn.h>
#include <sys/syscall.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/FocusedControl.h"
#include "crash/ZeriruVuv.h"
#include "crash/capture/ECore.h"
#include "crash/processing/Events.h"
#include "crash/processing/Processing.h"
#include "crash/capture/ExceptionDialog.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/ProgramKind.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "platform/Exception.h"
#include "platform/Threads.h"

extern "C" void FaultWrite();

namespace {

bool gFaultInReceiver = false;
bool gSlowProcessor = false;
std::string gRecordFile;
std::atomic<std::uint32_t> gWorker1{0}, gWorker2{0};

std::string Role(std::uint32_t threadId) {
  if (threadId == platform::MainThreadId()) return "main";
  if (threadId == gWorker1.load()) return "worker1";
  if (threadId == gWorker2.load()) return "worker2";
  return "other";
}

// Name of the function of this program that holds address, or "".
std::string OwnSymbol(std::uintptr_t address) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(address), &info) || !info.dli_sname) return "";
  Dl_info self{};
  dladdr(reinterpret_cast<void *>(&OwnSymbol), &self);
  if (!info.dli_fname || !self.dli_fname || std::strcmp(info.dli_fname, self.dli_fname) != 0) return "";
  return info.dli_sname;
}

// Records what was processed. The hook for resolution: once ResolveAddress fills the entries, their
// procedure names and lines take the place of the symbol lookup below.
class TRecordingProcessor : public TExceptionProcessor {
 public:
  bool Process(TZeriruExceptionRecord &record, TExceptNotifyParams &params) override {
    std::string top;  // the first three functions of this program on the faulting thread's stack
    std::set<std::string> otherThreads;
    std::set<std::string> otherFunctions, creationFunctions;
    bool creationFromMain = false;
    int ownEntries = 0;
    for (const auto &entry : *record.Stack) {
      std::string name = OwnSymbol(entry.Address);
      if (entry.ThreadId == record.FaultThreadId && entry.IsLiveStack) {
        // The first entries of this program on the faulting thread's own stack.
        if (!name.empty() && ownEntries++ < 3) top += (top.empty() ? "" : ",") + name;
      } else if (!entry.IsLiveStack) {
        if (entry.ThreadId == platform::MainThreadId()) creationFromMain = true;
        if (!name.empty()) creationFunctions.insert(name);
      } else {
        otherThreads.insert(Role(entry.ThreadId));
        if (!name.empty()) otherFunctions.insert(name);
      }
    }
    auto join = [](const std::set<std::string> &items) {
      std::string text;
      for (const auto &item : items) text += (text.empty() ? "" : ",") + item;
      return text;
    };
    std::string line =
        "class=" + record.RaisedObject.ClassName() + "\tmessage=" + record.RaisedObject.Message() +
        "\tthread=" + Role(record.FaultThreadId) + "\thandled=" + (params.Handled ? "1" : "0") + "\ttop=" + top +
        "\tfault_entry=" + (record.Stack->Count() > 0 && record.Stack->Item(0).IsFaultAddress ? "1" : "0") +
        "\tothers=" + join(otherThreads) + "\tother_functions=" + join(otherFunctions) +
        "\tcreation=" + (creationFromMain ? "main" : "") + "\tcreation_functions=" + join(creationFunctions) + "\n";
    if (FILE *file = std::fopen(gRecordFile.c_str(), "a")) {
      std::fputs(line.c_str(), file);
      std::fclose(file);
    }
    // Long enough for the main thread's pump to run what the program queued.
    if (gSlowProcessor) std::this_thread::sleep_for(std::chrono::seconds(3));
    return true;
  }
};

TRecordingProcessor gProcessor;

void Record(const std::string &line) {
  if (FILE *file = std::fopen(gRecordFile.c_str(), "a")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

std::string CurrentRole() { return Role(platform::CurrentThreadId()); }

bool gDialogTerminate = false;
bool gKeepRunning = false;  // receiver A cancels the end the user asked for
bool gReal = false;
// Counted by a busy worker: whether it moves tells whether the processing holds it.
std::atomic<std::uint64_t> gSpin{0};

bool SpinMoves() {
  const std::uint64_t before = gSpin.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return gSpin.load() != before;
}
bool gByPointer = false;

// The dialog the processing calls: records what it was asked to show.
class TRecordingDialog : public IExceptionDialog {
 public:
  bool ShowExceptionDialog(const TDialogRequest &request) override {
    const std::string className = request.Record ? request.Record->RaisedObject.ClassName() : "";
    Record("kind=dialog\tdialog=" + std::to_string(DialogOutcome().DialogKind) + "\tclass=" + className +
           "\tmessage=" + request.Message + "\treport_names_class=" +
           (request.ReportText.find(className) != std::string::npos ? "1" : "0") + "\tthread=" + CurrentRole() +
           "\tworker_moves=" + (gWorker1.load() ? (SpinMoves() ? "1" : "0") : ""));
    DialogOutcome().DialogKind = 0;
    if (gDialogTerminate) DialogOutcome().TerminateRequested = true;
    return true;
  }
};

class TRecordingSender : public IReportSender {
 public:
  void SendReport(TZeriruExceptionRecord &record, TZeriruModuleOptionsEx &) override {
    Record("kind=send\tclass=" + record.RaisedObject.ClassName());
  }
};

// A report builder that fails: an internal error of the reporter.
class TFailingReportBuilder : public TBugReportBuilder {
 public:
  std::string BuildReport(const TZeriruExceptionRecord &, const TExceptNotifyParams &, const TZeriruModuleOptionsEx &,
                          const std::string &, bool) override {
    throw EConvertError("report builder failed");
  }
};
TFailingReportBuilder gFailingBuilder;

TRecordingDialog gDialog;
TRecordingSender gSender;
bool gClearHandle = false;

// Two receivers (A created first, then B) and the procedure variables: each records the event.
void RecordEvent(const std::string &event, const std::string &receiver, const std::string &extra = "") {
  Record("kind=event\tevent=" + event + "\treceiver=" + receiver + "\tthread=" + CurrentRole() + extra);
}

void Listen(TZeriruEventHandlers &handlers, const std::string &name) {
  handlers.OnExceptionNotify = [name](TZeriruExceptionRecord &, bool &handle) {
    auto variable = [](const char *n) {
      const std::optional<std::string> v = ReportVariable(n);
      std::string value = v ? v->substr(0, 40) : "<unset>", shown;
      for (char c : value) shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
      return std::string("\t") + n + "=" + shown;
    };
    RecordEvent("ExceptionNotify", name,
                variable("_MainModuleName") + variable("_ExceptModuleName") + variable("_ExceptMsg") +
                    variable("_LineBreak") + "\t_BugReport_names_class=" +
                    (ReportVariable("_BugReport").value_or("").find("EConvertError") != std::string::npos ? "1" : "0") + "\tenv_written=" + (std::getenv("_ExceptMsg") ? "1" : "0"));
    if (gClearHandle && name == "B") handle = false;
    if (gFaultInReceiver && name == "A") FaultWrite();
  };
  handlers.OnHandledExceptionNotify = [name](TZeriruExceptionRecord &, bool &) {
    RecordEvent("HandledExceptionNotify", name);
  };
  handlers.OnExceptionActionNotify = [name](TZeriruExceptionRecord &, int action, bool &execute) {
    RecordEvent("ExceptionActionNotify", name, "\taction=" + std::to_string(action));
    if (gKeepRunning && action == 8 && name == "A") execute = false;
  };
  handlers.OnCustomDataRequest = [name](TZeriruExceptionRecord &, std::vector<std::string> &lines) {
    RecordEvent("CustomDataRequest", name);
    lines.push_back("Receiver" + name + "=here");
  };
}

// Arguments and folder of this run, so that a restart can be recognised. Returns true when the record
// file already tells of an earlier start.
bool RecordStart(int argc, char **argv) {
  bool earlier = false;
  if (FILE *file = std::fopen(gRecordFile.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, file))
      if (std::strncmp(line, "kind=started", 12) == 0) earlier = true;
    std::fclose(file);
  }
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(i > 1 ? " " : "") + argv[i];
  char folder[4096];
  Record("kind=started\targs=" + args + "\tcwd=" + (getcwd(folder, sizeof folder) ? folder : "") +
         "\tpid=" + std::to_string(getpid()));
  return earlier;
}

}  // namespace

#pragma GCC diagnostic ignored "-Winfinite-recursion"
#pragma GCC diagnostic ignored "-Warray-bounds"

// The functions that raise or fault: exported (the program links with -rdynamic) so that the recorder
// can name them, never inlined so that they have frames of their own.
extern "C" {

__attribute__((noinline)) void ThrowFromEvent() { throw EConvertError("'x' is not a valid integer value"); }
__attribute__((noinline)) void ThrowUncaught() { throw Exception("uncaught on the main thread"); }
__attribute__((noinline)) void ThrowOnWorker() { throw Exception("uncaught on a worker thread"); }
__attribute__((noinline)) void ThrowCaught() { throw EConvertError("caught by the program"); }
__attribute__((noinline)) void ThrowAbort() { throw EAbort("silent"); }

__attribute__((noinline)) int FaultRead() { return *reinterpret_cast<volatile int *>(0x10); }
// A read fault after a call and a 32-bit constant: the listing of the faulting code names the call's
// target and previews the constant, each with its comment.
__attribute__((noipa)) int Seed() { return 3; }
__attribute__((noinline)) int FaultReadAfterCall() {
  volatile unsigned marker = 0x12345678u;
  const int seed = Seed();
  return seed + static_cast<int>(marker) + *reinterpret_cast<volatile int *>(0x10);  // faults here
}
__attribute__((noinline)) void FaultWrite() { *reinterpret_cast<volatile int *>(0x18) = 1; }
__attribute__((noinline)) int FaultDivide(int divisor) {
  volatile int numerator = 7;
  return numerator / divisor;
}
__attribute__((noinline)) void FaultIllegal() { asm volatile("ud2"); }
__attribute__((noinline)) void CallAbort() { std::abort(); }
__attribute__((noinline)) int Recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + pad[0];
}
__attribute__((noinline)) void FaultOnWorker() { FaultWrite(); }
__attribute__((noinline)) void CallTerminate() { std::terminate(); }
__attribute__((noinline)) int PrintBadString() {
  // Faults inside the C library's printf, which holds the standard output's lock.
  return std::printf("value: %s\n", reinterpret_cast<const char *>(0x10));
}

// Blocks until the process ends; its frames are what the other-thread stacks should show.
__attribute__((noinline)) void WorkerIdle() {
  std::mutex lock;
  std::condition_variable never;
  std::unique_lock guard(lock);
  never.wait(guard, [] { return false; });
}

__attribute__((noinline)) void StartWorker(std::function<void()> work) {
  std::thread([work] {
    gWorker1 = platform::CurrentThreadId();
    work();
  }).detach();
}

}  // extern "C"

// A base whose constructor calls a virtual function it leaves pure: the call lands in the C++ run
// time's pure-virtual handler. Outside an anonymous namespace, so that the compiler cannot see the whole
// hierarchy and call the one override directly.
struct TPureBase;
extern "C" __attribute__((noinline)) void CallPureVirtual(TPureBase *object);
struct TPureBase {
  TPureBase() { CallPureVirtual(this); }
  virtual ~TPureBase() = default;
  virtual void Run() = 0;
};
struct TPureDerived : TPureBase {
  void Run() override {}
};
extern "C" __attribute__((noipa)) void CallPureVirtual(TPureBase *object) { object->Run(); }

namespace {

bool gAbortInEvent = false;
bool gFaultInTimer = false;
bool gStuckFront = false;

class TThrowingObject : public QObject {
 protected:
  void customEvent(QEvent *) override {
    if (gAbortInEvent) CallAbort();  // the fault path, on the GUI thread
    if (gFaultInTimer) QTimer::singleShot(0, [] { FaultWrite(); });  // run by the pump during processing
    ThrowFromEvent();
  }
};

// Ends the event loop a moment after the events posted before it were handled.
class TQuitter : public QObject {
 protected:
  void customEvent(QEvent *) override {
    QTimer::singleShot(200, [] { QApplication::quit(); });
  }
};

class TApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject *receiver, QEvent *event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      // What runs when the reporter leaves the handling to the program.
      // As Balanços does: the escaped exception handed on as an exception_ptr.
      std::exception_ptr escaped = std::current_exception();
      bool own = gByPointer ? ExceptionManager(&escaped, 0, kCallerApplication, 0)
                            : ExceptionManagerForCurrent(kCallerApplication);
      if (own && gReal)
        Record("kind=own\tclass=" + TRaisedObject::Current().ClassName());
      return false;
    }
  }
};

bool gBox = false;

void WaitForever() {
  for (;;) pause();
}

int RunQtCase(int argc, char **argv, int events = 1, bool quit = true) {
  TApplication app(argc, argv);
  SetWindowedProgram(true);
  // Windows stay painted while the main thread waits for processing; user input waits.
  SetMainThreadPump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5); });
  if (gBox) {
    // The interim box: closed by a timer, as a user would.
    TProgramHooks hooks;
    hooks.ShowBox = [](const std::string &message, const std::string &report) {
      Record("kind=box\tmessage=" + message + "\treport_lines=" +
             std::to_string(std::count(report.begin(), report.end(), '\n')) + "\tthread=" + CurrentRole());
      QTimer::singleShot(50, [] {
        if (QWidget *box = QApplication::activeModalWidget()) box->close();
      });
      QMessageBox box(QMessageBox::Critical, "faultprog", QString::fromStdString(message));
      box.setDetailedText(QString::fromStdString(report));
      box.exec();
    };
    SetProgramHooks(hooks);
  }
  if (gStuckFront) {
    // A bring-to-front that never ends, as one waiting for a thread that faulted would.
    TProgramHooks hooks = ProgramHooks();
    hooks.BringToFront = [] { WaitForever(); };
    SetProgramHooks(hooks);
  }
  TThrowingObject target;
  for (int i = 0; i < events; ++i) QApplication::postEvent(&target, new QEvent(QEvent::User));
  // The event loop goes on after the exceptions; then the program ends normally.
  TQuitter quitter;
  if (quit) QApplication::postEvent(&quitter, new QEvent(QEvent::User));
  int code = app.exec();
  SetMainThreadPump(nullptr);
  return code;
}

// A thread of the program's own thread class, idle until the process ends.
class TIdleThread : public zeriru::Thread {
 protected:
  void Execute() override {
    gWorker2 = platform::CurrentThreadId();
    WorkerIdle();
  }
};

void CopyFile(const char *from, const std::string &to) {
  FILE *in = std::fopen(from, "r");
  FILE *out = std::fopen(to.c_str(), "w");
  char buffer[4096];
  for (std::size_t n; in && out && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) std::fwrite(buffer, 1, n, out);
  if (in) std::fclose(in);
  if (out) std::fclose(out);
}

std::string gMapsFile, gPassword;
bool gAnswersPassword = false;

void ReadTruthOption(const std::string &option) {
  if (option.rfind("--maps=", 0) == 0) gMapsFile = option.substr(7);
  if (option.rfind("--password=", 0) == 0) {
    gPassword = option.substr(11);
    gAnswersPassword = true;
  }
}

// A thread of the program's thread class and a plain one are registered when the main thread faults;
// the maps are those of the moment of the fault.
__attribute__((noinline)) int ThreadsAndMaps() {
  StartWorker([] { WorkerIdle(); });
  static TIdleThread own;
  own.Start();
  while (gWorker1.load() == 0 || gWorker2.load() == 0) std::this_thread::yield();
  if (!gMapsFile.empty()) CopyFile("/proc/self/maps", gMapsFile);
  return FaultRead();
}

// A window whose line edit has the focus when the main thread faults; Balanços' own hook names it.
__attribute__((noinline)) int FocusedControlFault(int argc, char **argv) {
  QApplication app(argc, argv);
  SetWindowedProgram(true);
  TProgramHooks hooks;
  hooks.FocusedControl = ReadFocusedControl;
  SetProgramHooks(hooks);
  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  auto *edit = new QLineEdit("Lote 42");
  layout->addWidget(edit);
  layout->addWidget(new QLineEdit("outro"));
  window.show();
  while (!window.isActiveWindow()) {
    window.activateWindow();
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  edit->setFocus();
  QApplication::processEvents();
  return FaultRead();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: faultprog CASE RECORDFILE [--behaviour=N] [--stack-options=N]\n");
    return 2;
  }
  std::string which = argv[1];
  gRecordFile = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    if (option.rfind("--behaviour=", 0) == 0)
      CurrentZeriruVuvOptions().SetBehaviourOptions(
          static_cast<std::uint16_t>(std::stoul(option.substr(12), nullptr, 0)));
    if (option.rfind("--stack-options=", 0) == 0)
      CurrentZeriruVuvOptions().SetStackOptions(static_cast<std::uint8_t>(std::stoul(option.substr(16), nullptr, 0)));
  }
  if (!ExceptionLogActive()) {
    std::fprintf(stderr, "the reporter is not active\n");
    return 3;
  }
  bool real = false, once = false;
  TZeriruModuleOptionsEx &options = CurrentZeriruVuvOptions();
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    auto value = [&](const char *name) { return option.substr(std::strlen(name)); };
    auto number = [&](const char *name) { return static_cast<std::uint8_t>(std::stoul(value(name), nullptr, 0)); };
    if (option == "--real") real = gReal = true;
    if (option == "--once") once = true;
    if (option == "--clear-handle") gClearHandle = true;
    if (option == "--box") gBox = true;
    if (option == "--by-pointer") gByPointer = true;
    if (option == "--abort-in-event") gAbortInEvent = true;
    if (option == "--fault-in-receiver") gFaultInReceiver = true;
    if (option == "--fault-in-timer") gFaultInTimer = gSlowProcessor = true;
    if (option == "--stuck-front") gStuckFront = true;
    if (option == "--failing-report") SetReportBuilder(&gFailingBuilder);
    if (option == "--fault-in-report") SetFaultInReport(true);
    if (option == "--wait-for-tracer")
      for (int wait = 0; wait < 500 && !IsDebugged(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (option == "--dialog-terminate") gDialogTerminate = true;
    if (option == "--keep-running") gKeepRunning = true;
    if (option.rfind("--maps=", 0) == 0 || option.rfind("--password=", 0) == 0) ReadTruthOption(option);
    if (option.rfind("--output=", 0) == 0) options.SetOutputPath(value("--output="));
    if (option.rfind("--log-options=", 0) == 0) options.SetLogOptions(number("--log-options="));
    if (option.rfind("--dialog-type=", 0) == 0) options.SetDialogType(number("--dialog-type="));
    if (option.rfind("--mail-mode=", 0) == 0) options.SetMailMode(number("--mail-mode="));
    if (option.rfind("--auto-count=", 0) == 0) options.SetAutoActionCount(number("--auto-count="));
    if (option.rfind("--filter=", 0) == 0) {
      // CLASS:HANDLER:DIALOG:ACTION
      std::string filterText = value("--filter=");
      TZeriruExceptionFilter filter;
      filter.ExceptionClass = filterText.substr(0, filterText.find(':'));
      std::sscanf(filterText.c_str() + filterText.find(':'), ":%hhu:%hhu:%hhu", &filter.HandlerChoice, &filter.DialogChoice,
                  &filter.ActionChoice);
      options.Filters().Add(filter);
    }
  }
  static std::unique_ptr<TZeriruVuv> receiverA, receiverB;
  if (real) {
    if (RecordStart(argc, argv) && once) return 0;
    SetExceptionDialog(&gDialog);
    SetReportSender(&gSender);
    receiverA = std::make_unique<TZeriruVuv>();
    receiverB = std::make_unique<TZeriruVuv>();
    Listen(*receiverA, "A");
    Listen(*receiverB, "B");
    Listen(ZeriruVuvEvents(), "proc");
    if (gAnswersPassword)
      receiverA->OnPasswordRequest = [](TZeriruExceptionRecord *, std::string &answer) { answer = gPassword; };
    if (gBox) SetExceptionDialog(nullptr);
  } else {
    SetExceptionProcessor(&gProcessor);
  }

  if (which == "qt-event") return RunQtCase(argc, argv);
  if (which == "ten-events") return RunQtCase(argc, argv, 10);
  if (which == "busy-worker-event") {
    std::thread([] {
      gWorker1 = platform::CurrentThreadId();
      for (;;) gSpin.fetch_add(1);
    }).detach();
    while (gWorker1.load() == 0) std::this_thread::yield();
    int code = RunQtCase(argc, argv);
    Record(std::string("kind=end\tworker_moves=") + (SpinMoves() ? "1" : "0"));
    return code;
  }
  if (which == "uncaught-main") ThrowUncaught();
  if (which == "terminate") CallTerminate();
  if (which == "pure-virtual") TPureDerived();
  if (which == "printf-fault") return PrintBadString();
  if (which == "worker-fault-windowed") {
    // A fault on a thread of a windowed program other than the GUI thread.
    StartWorker([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      FaultOnWorker();
    });
    return RunQtCase(argc, argv, 0, false);
  }
  if (which == "wait-for-signal") {
    Record("kind=ready");
    WaitForever();
  }
  if (which == "uncaught-worker") {
    std::thread([] {
      gWorker1 = platform::CurrentThreadId();
      ThrowOnWorker();
    }).join();
  }
  if (which == "caught") {
    try {
      ThrowCaught();
    } catch (const Exception &) {
    }
    return 0;
  }
  if (which == "abort-uncaught") ThrowAbort();
  if (which == "abort-caught") {
    try {
      ThrowAbort();
    } catch (const EAbort &) {
    }
    return 0;
  }
  if (which == "segv-read") return FaultRead();
  if (which == "segv-after-call") return FaultReadAfterCall();
  if (which == "segv-write") FaultWrite();
  if (which == "sigfpe") return FaultDivide(0);
  if (which == "sigill") FaultIllegal();
  if (which == "abort") CallAbort();
  if (which == "stack-overflow") return Recurse(0);
  if (which == "worker-fault") {
    StartWorker([] { FaultOnWorker(); });
    WaitForever();
  }
  if (which == "two-faults") {
    std::atomic<int> ready{0};
    auto fault = [&ready](std::atomic<std::uint32_t> &id) {
      id = platform::CurrentThreadId();
      ++ready;
      while (ready.load() < 2) {
      }
      FaultOnWorker();
    };
    std::thread first([&] { fault(gWorker1); });
    std::thread second([&] { fault(gWorker2); });
    first.join();
    second.join();
  }
  if (which == "two-aborts") {
    std::atomic<int> ready{0};
    auto end = [&ready](std::atomic<std::uint32_t> &id) {
      id = platform::CurrentThreadId();
      ++ready;
      while (ready.load() < 2) {
      }
      CallAbort();
    };
    std::thread first([&] { end(gWorker1); });
    std::thread second([&] { end(gWorker2); });
    first.join();
    second.join();
  }
  if (which == "other-stacks") {
    StartWorker([] { WorkerIdle(); });
    while (gWorker1.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return FaultRead();
  }
  if (which == "threads-and-maps") return ThreadsAndMaps();
  if (which == "focused-control") return FocusedControlFault(argc, argv);
  if (which == "registry-locked") {
    // Processing cannot take its snapshot of the thread registry: the bounded wait ends the process.
    ZeriruThreadsList()->BeginWrite();
    return FaultRead();
  }
  if (which == "processing-held" || which == "processing-held-abort") {
    // The processing thread cannot take the fault: the hand-over's bound ends the process.
    int HeldProcessingFault(bool abort);  // ProcessingHold.cpp
    return HeldProcessingFault(which == "processing-held-abort");
  }
  if (which == "registry-locked-abort") {
    // The same from the signal handler's path.
    ZeriruThreadsList()->BeginWrite();
    CallAbort();
  }
  if (which == "heap-locked") {
    // A double free of a large block: the C library ends the process from inside free(), with the
    // heap's lock held (one arena: every thread's allocation waits for it).
    int FreeTwice();
    return FreeTwice();
  }
  if (which == "x11-thread-fault") {
    int RunX11ThreadFault(int argc, char **argv);
    return RunX11ThreadFault(argc, argv);
  }
  std::fprintf(stderr, "unknown case %s\n", which.c_str());
  return 2;
}

// A fault on Qt's X11 event thread of a windowed program on a real display, while the program's
// bring-to-front (as Balanços's: the window raised on the GUI thread) is in place.
int RunX11ThreadFault(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  TApplication app(argc, argv);
  SetWindowedProgram(true);
  SetMainThreadPump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5); });
  QWidget window;
  window.resize(200, 100);
  window.show();
  TProgramHooks hooks = ProgramHooks();
  hooks.BringToFront = [&window] {
    QMetaObject::invokeMethod(
        qApp,
        [&window] {
          window.raise();
          window.activateWindow();
        },
        Qt::BlockingQueuedConnection);
  };
  SetProgramHooks(hooks);
  QTimer::singleShot(200, [] {
    // The event thread, by its name; the fault is sent to it, as a fault of its own would arrive.
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name == "QXcbEventQueue") {
        Record("kind=x11-thread");
        syscall(SYS_tgkill, getpid(), std::stoi(task.path().filename().string()), SIGSEGV);
        return;
      }
    }
    Record("kind=no-x11-thread");
    QApplication::quit();
  });
  return app.exec();
}

__attribute__((noinline)) int FreeTwice() {
  void *volatile block = std::malloc(4000);
  void *volatile guard = std::malloc(4000);  // keeps the block from merging into the top
  std::free(block);
  std::free(block);
  std::free(guard);
  return 0;
}
