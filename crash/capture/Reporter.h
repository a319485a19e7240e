#pragma once
// The reporter's process-wide state, in one object: the exception path's state and processing thread,
// the fault slots, the raise hooks' patched routines and throwable ranges, the registries and the
// plug points that the stages above capture fill at start-up. The signal path reaches the process's
// reporter through one atomic pointer (set when it is made, before any handler is installed); it is
// never freed. Tests make reporters of their own and bind them to a thread (ReporterScope).
#include <pthread.h>
#include <unwind.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "crash/capture/ECore.h"
#include "crash/capture/ExceptionDialog.h"
#include "crash/capture/FreezeWatch.h"
#include "crash/capture/IReportBuilder.h"
#include "crash/capture/ProgramHooks.h"
#include "crash/capture/SharedBlock.h"
#include "crash/capture/ZeriruCallStack.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "crash/capture/ZeriruWarning.h"

// A request is queued (kWaiting), then its stacks are being taken (kCapturing), then it is in the
// processor (kCaptured), then done. Only a capture that stops moving is cut short: a request queued
// behind another exception's dialog waits for it.
enum : std::int32_t { kWaiting = 0, kCaptured = 1, kDone = 2, kCapturing = 3 };

// Fault slots: filled by signal handlers without allocating, read by the processing thread.
struct TFaultSlot {
  std::atomic<std::int32_t> Claimed{0};
  std::atomic<std::int32_t> State{kWaiting};
  TFaultInfo Fault;
  std::uintptr_t StackTop = 0;
};
inline constexpr int kFaultSlots = 8;

// A throwable code range (the program's own code): a fault there may become a thrown exception.
struct ThrowableRange {
  std::uintptr_t start, end;
};
inline constexpr int kMaxThrowableRanges = 16;

using CxaThrow = void (*)(void *, std::type_info *, void (*)(void *));
using CxaEndCatch = void (*)();
using GxxPersonality = _Unwind_Reason_Code (*)(int, _Unwind_Action, _Unwind_Exception_Class, _Unwind_Exception *,
                                               _Unwind_Context *);
using PthreadCreate = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

namespace zeriru {

// What a stage above capture keeps for one reporter (the fault log, the receivers, ...): capture owns
// it without knowing its type.
class StageState {
 public:
  virtual ~StageState() = default;
};

// What is process-wide on the exception path: the state, the last raise, the ignored threads, the
// processor, the processing thread with its pipe and fault slots, the capture's progress, the pending
// call and the main thread's pump. Made once, before the fault handlers are installed, and never
// freed (it outlives every static destructor); the signal path reaches it through one atomic pointer.
class Reporter {
 public:
  Reporter() = default;
  Reporter(const Reporter &) = delete;
  Reporter &operator=(const Reporter &) = delete;
  // Only a reporter of a test is freed: its processing thread is stopped and its registries go.
  ~Reporter();

  TReporterState State;

  std::mutex LastRaiseLock;
  TLastRaise LastRaise;

  std::mutex IgnoredLock;
  std::vector<std::uint32_t> IgnoredThreads;
  std::atomic<int> IgnoredCount{0};  // lets the raise path skip the lock when the list is empty

  std::atomic<TExceptionProcessor *> Processor{nullptr};
  std::atomic<TExceptionManagerExport> DelegateTarget{nullptr};

  // Fault slots: filled by signal handlers without allocating, read by the processing thread.
  TFaultSlot FaultSlots[kFaultSlots];
  int Pipe[2] = {-1, -1};
  // When the capture last made progress (monotonic ms): a capture that moves on is not cut short by
  // the bounded wait, one that is stuck is.
  std::atomic<std::int64_t> CaptureProgress{0};
  // The bound of the capture and of the hand-over to the processing thread (ms), read when the
  // processing thread starts so that the signal path only loads it.
  std::atomic<int> CaptureTimeout{10000};
  // The processor runs (a dialog may be open): a request queued behind it waits as long as the
  // processing thread lives.
  std::atomic<bool> InProcessor{false};
  std::thread *Thread = nullptr;
  std::atomic<std::uint32_t> ThreadId{0};

  std::atomic<const std::function<void()> *> PendingCall{nullptr};
  std::atomic<std::uint32_t> FaultingThread{0};
  // Futex words of the hand-over between the processing thread and the thread waiting in
  // ProcessException: HandOver moves at every pending call and every change of the request's state
  // (the waiting thread sleeps on it); CallServed moves when a pending call has run.
  std::atomic<std::int32_t> HandOver{0};
  std::atomic<std::int32_t> CallServed{0};
  // How often the waiting thread looks at the bounds of WaitFailure (ms, -1 never); nothing handed
  // over waits for it.
  std::atomic<int> BoundCheckMs{50};
  std::mutex PumpLock;
  std::function<void()> MainThreadPump;

  // Activation and the raise hooks (ExceptionLog): this module's options, read on the raise path; the
  // throwable code ranges, fixed-size so that the fault handler reads them without locks; the
  // patched routines.
  bool HandlerInstalled = false;
  TZeriruModuleOptionsEx *RunningModuleOptions = nullptr;
  ThrowableRange ThrowableRanges[kMaxThrowableRanges];
  std::atomic<int> ThrowableRangeCount{0};
  CxaThrow OriginalThrow = nullptr;
  CxaEndCatch OriginalEndCatch = nullptr;
  GxxPersonality OriginalPersonality = nullptr;
  void *PersonalityRoutine = nullptr;
  void *ThrowRoutine = nullptr;
  void *EndCatchRoutine = nullptr;
  std::terminate_handler PreviousTerminate = nullptr;

  std::atomic<bool> Windowed{false};  // ProgramKind

  // The block that tells other modules of this process about this one (SharedBlock).
  std::mutex ModuleBlockLock;
  std::unique_ptr<TSharedBlock> ModuleBlock;

  // The plug points of the stages above capture.
  std::atomic<TResolveAddressFunc> Resolve{nullptr};
  std::atomic<IModuleDebugInfo *> ModuleDebugInfo{nullptr};

  // The registries, and the patched pthread_create that fills the thread registry.
  TZeriruModulesList *Modules = nullptr;
  bool LightForm = false;
  std::atomic<TZeriruThreadsList *> ThreadRegistry{nullptr};
  PthreadCreate OriginalCreate = nullptr;
  void *HookedCreate = nullptr;

  // What the stages above capture keep: the dialog, the sender and the report builder that plug in;
  // the program's hooks; the working options of the exception in course (termination requests go
  // there); the event receivers' lock and suspension; the leak report in the making; the last warning;
  // resolution's "reporting an error of its own".
  std::atomic<IExceptionDialog *> Dialog{nullptr};
  TDialogOutcome Outcome;  // what the dialogs decided for the exception in course
  std::atomic<IReportSender *> Sender{nullptr};
  std::atomic<IReportBuilder *> ReportBuilderPlug{nullptr};
  std::mutex HooksLock;
  TProgramHooks Hooks;
  std::atomic<TZeriruModuleOptionsEx *> WorkingOptions{nullptr};
  std::mutex ReceiverListLock;
  std::atomic<bool> EventsSuspended{false};
  std::mutex LeakLock;
  std::shared_ptr<TZeriruStackList> Leaks;
  std::int64_t LeakSize = 0, LeakCount = 0;
  std::uintptr_t LeakAddress = 0;
  bool LeakAddressMixed = false;
  std::string MultiFreeText = "Multi Free memory leak.", OverrunText = "Memory Overrun leak.";
  std::mutex WarningLock;
  TZeriruWarning LastWarning;
  std::atomic<bool> HandlingOwnError{false};
  // A fault of the processing thread while the processor runs is thrown like a program's, so that it
  // ends as an internal error; its raise address and the stack copy taken then are kept for the
  // internal error's report.
  std::atomic<bool> OwnFaultsThrowable{false};
  std::atomic<std::uintptr_t> OwnFaultAddress{0};
  // Test switch: the report builder faults (an unmapped read), so that a fault inside the reporter can
  // be shown.
  std::atomic<bool> FaultInReport{false};
  // The environment of the report in course (ReportVariables.h).
  std::mutex ReportVariablesLock;
  std::vector<std::pair<std::string, std::string>> ReportVariables;

  // The state of the report and processing stages (their fault log, receivers, factories and
  // defaults), handed in by the start-up or made by the stage on first use.
  std::mutex StagesLock;
  std::unique_ptr<StageState> ReportStage, ProcessingStage, DialogsStage;

  // The freeze watchdog (none while no watchdog runs) and how it reaches the main thread's event loop.
  std::mutex FreezeLock;
  std::unique_ptr<TFreezeThread> FreezeThread;
  std::atomic<std::uint32_t> FreezeThreadId{0};
  std::mutex MainThreadPostLock;
  TMainThreadPost MainThreadPost;
};

// Binds `reporter` to this thread until the scope ends: every call on this thread reaches it instead
// of the process's. A reporter's processing thread is bound to it. The signal path always reaches
// the process's reporter.
class ReporterScope {
 public:
  explicit ReporterScope(Reporter &reporter);
  ~ReporterScope();
  ReporterScope(const ReporterScope &) = delete;
  ReporterScope &operator=(const ReporterScope &) = delete;

 private:
  Reporter *previous_;
};

// The stage state of `slot`, made by `make` when the reporter has none yet.
template <class T>
T &StageStateOf(std::unique_ptr<StageState> Reporter::*slot, Reporter &reporter) {
  std::lock_guard lock(reporter.StagesLock);
  std::unique_ptr<StageState> &state = reporter.*slot;
  if (!state) state = std::make_unique<T>();
  return static_cast<T &>(*state);
}

}  // namespace zeriru

// The reporter bound to this thread, else the process's, made on first use (activation, before any
// fault handler).
zeriru::Reporter &TheReporter();
// The process's reporter, made on first use. What patches the process's code (the raise hooks, the
// thread hook) and the fault handler keep there, whatever reporter the calling thread is bound to.
zeriru::Reporter &TheProcessReporter();
// The process's reporter, or null before it is made: the one load of the signal path.
zeriru::Reporter *ProcessReporter();
