// Fault-injection program carrying the reporter: runs one case (argv[1]) and records every exception
// the reporter processes, one line per processing, in the file named by argv[2].
//   faultprog CASE RECORDFILE [--behaviour=0x158] [--stack-options=0x03]
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "crash/capture/ECore.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/ProgramKind.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "platform/Exception.h"
#include "platform/Threads.h"

namespace {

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
    return true;
  }
};

TRecordingProcessor gProcessor;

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

namespace {

class TThrowingObject : public QObject {
 protected:
  void customEvent(QEvent *) override { ThrowFromEvent(); }
};

class TApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject *receiver, QEvent *event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      ExceptionManagerForCurrent(kCallerApplication);
      return false;
    }
  }
};

int RunQtCase(int argc, char **argv) {
  TApplication app(argc, argv);
  SetWindowedProgram(true);
  // Windows stay painted while the main thread waits for processing; user input waits.
  SetMainThreadPump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5); });
  TThrowingObject target;
  QApplication::postEvent(&target, new QEvent(QEvent::User));
  // The event loop goes on after the exception; then the program ends normally.
  QTimer::singleShot(200, &app, [] { QApplication::quit(); });
  int code = app.exec();
  SetMainThreadPump(nullptr);
  return code;
}

void WaitForever() {
  for (;;) pause();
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
  SetExceptionProcessor(&gProcessor);

  if (which == "qt-event") return RunQtCase(argc, argv);
  if (which == "uncaught-main") ThrowUncaught();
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
  if (which == "registry-locked") {
    // Processing cannot take its snapshot of the thread registry: the bounded wait ends the process.
    ZeriruThreadsList()->BeginWrite();
    return FaultRead();
  }
  if (which == "registry-locked-abort") {
    // The same from the signal handler's path.
    ZeriruThreadsList()->BeginWrite();
    CallAbort();
  }
  std::fprintf(stderr, "unknown case %s\n", which.c_str());
  return 2;
}
