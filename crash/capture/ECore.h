#pragma once
// The reporter's process-wide state and the path of one exception from the moment it is known to be
// processed: ExceptionManager, ProcessException, the parked processing thread (TExceptionThread) and
// the pending calls that processing runs on the faulting thread.
#include <ucontext.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crash/capture/OsExceptions.h"
#include "crash/capture/ZeriruExceptionRecord.h"

// Who hands an exception to ExceptionManager.
enum TCallerKind : int { kCallerThread = 0, kCallerApplication = 1, kCallerWeb = 2 };
// Result kind of the handled-exception analysis.
enum TAnalysisKind : int { kAnalysisNone = 0, kAnalysisSafeCall = 1, kAnalysisThreadEnd = 2 };

struct TReporterState {
  std::atomic<bool> Active{false};
  std::atomic<bool> HandlingEnabled{false};
  bool DelegateToMain = false;
  bool InstallHooks = true;
  std::atomic<bool> Initializing{false};
  std::atomic<bool> Finalizing{false};
  std::string StartFolder;
  double StartTime = 0;
  std::uint32_t MainThreadId = 0;
  std::recursive_mutex ProcessingLock;
  std::atomic<std::uintptr_t> LastProcessedAddress{0};
  std::atomic<TZeriruExceptionRecord *> CurrentException{nullptr};
  std::atomic<int> ExceptionCount{0};
  // Times of the latest exceptions (seconds since 1970), for AutoAction.
  std::vector<double> RecentExceptionTimes;
  std::atomic<int> Section{0};
  bool InlineProcessing = false;
  std::string LastMessage, OverrideMessage;
  std::string EffectiveMessage() const { return OverrideMessage.empty() ? LastMessage : OverrideMessage; }
};
TReporterState &ReporterState();

// Raw identity of the exception most recently seen by a raise hook (any thread).
struct TLastRaise {
  void *Object = nullptr;
  const std::type_info *Type = nullptr;
  std::uintptr_t Address = 0;
  bool IsLanguage = false;
};
TLastRaise LastRaise();
void SetLastRaise(const TLastRaise &raise);

// Threads whose exceptions are never processed (the processing thread is always one).
void AddIgnoredThread(std::uint32_t threadId);
void RemoveIgnoredThread(std::uint32_t threadId);
bool IsIgnoredThread(std::uint32_t threadId);

// The step after capture; none gives the minimal report on standard error.
void SetExceptionProcessor(TExceptionProcessor *processor);
TExceptionProcessor *ExceptionProcessor();

// Per-thread raise facts, set by the raise hooks.
struct TThreadRaiseState {
  std::uintptr_t SavedStackPointer = 0;
  std::uintptr_t RaiseStackPosition = 0;
  ucontext_t SavedContext;
  bool SavedContextValid = false;
  bool InProcessing = false;
  std::atomic<bool> InRaiseHook{false};
  // The last object raised on this thread, the raise address (of the call instruction) and whether it
  // has been processed.
  void *LastObject = nullptr;
  std::uintptr_t LastAddress = 0;
  bool LastIsLanguage = true;
  std::uint64_t Serial = 0;
  bool Processed = true;
  // The process ends after this thread's exception is processed (terminate handler): the processing
  // thread then takes no other exception, so that one end is reported once.
  bool EndsProcess = false;
  // Set by the fault handler just before it throws the fault's object.
  const TFaultInfo *PendingFault = nullptr;
};
TThreadRaiseState &ThreadRaiseState();

// Returns true when the caller shall also run its own handling.
bool ExceptionManager(const TRaisedObject &object, std::uintptr_t address, int callerKind, std::uintptr_t module);
// For a catch block: the exception being handled, at the address it was raised from.
bool ExceptionManagerForCurrent(int callerKind);

// The exports a library that carries the reporter calls in the main program when it delegates.
extern "C" {
// object: the exception (an exception_ptr); true when the caller shall also run its own handling.
bool ExceptionManager(const std::exception_ptr *object, std::uintptr_t address, int callerKind, std::uintptr_t module);
// A fault turned into an exception object by a library: the object is made, the fault's context kept
// as the thread's saved context; with flag set the raise-time capture runs for it.
void ZeriruVuv_CallExceptObject(const TFaultInfo *fault, int flag, std::exception_ptr *object);
// A raise seen by a library: the raising code's stack position and address are kept for this thread.
void ZeriruVuv_CallGeneralRaise(std::uintptr_t address, std::uintptr_t stackPosition, int isLanguage);
}
// The main program's ExceptionManager when this module delegates to it, else none.
using TExceptionManagerExport = bool (*)(const std::exception_ptr *, std::uintptr_t, int, std::uintptr_t);
void SetDelegateTarget(TExceptionManagerExport target);

struct TStackSource {
  // A copy of the stack (the raise-time copy), scanned in place of the live stack.
  std::shared_ptr<std::vector<std::uint8_t>> Copy;
  std::uintptr_t CopyStart = 0;  // stack address of the copy's first byte
  std::uintptr_t StackPointer = 0;
  std::uintptr_t StackTop = 0;
};

bool ProcessException(const TRaisedObject &object, std::uintptr_t address, bool language,
                      std::shared_ptr<TZeriruStackList> prebuiltStack, bool handled, int analysisKind,
                      std::uintptr_t module, int callerKind, const ucontext_t *context, TStackSource stack);

// Runs call on the faulting thread while it waits for processing (or at once on that thread).
void RunPendingCall(const std::function<void()> &call);
// Runs a step that may not hold the processing up (bringing the window to the front) on a helper
// thread and waits for it at most timeoutMs; a step still running then is left to itself. call must
// own what it uses. False when it did not end in time.
bool RunBounded(std::function<void()> call, int timeoutMs);
// The thread that serves pending calls now (the faulting thread of the exception in course), or 0: a
// fault taken from its signal handler waits there and serves none, so calls run on the caller.
std::uint32_t PendingCallThread();
// Called every 10 ms on the main thread while it waits for processing (not for a stack overflow), so
// that the program's windows stay painted: the windowed program installs one that processes pending
// events other than user input.
void SetMainThreadPump(std::function<void()> pump);

// The parked processing thread: started at activation, woken through a pipe.
bool StartExceptionThread();
void StopExceptionThread();
std::uint32_t ExceptionThreadId();

// The fault path for a fault that cannot be thrown: hands the fault to the processing thread, waits
// (bounded) and ends the process. Async-signal-safe.
[[noreturn]] void ProcessFaultFromHandler(const TFaultInfo &fault);
// The bounded wait for the capture of one exception, in milliseconds (ZERIRU_CAPTURE_TIMEOUT_MS).
int CaptureTimeoutMs();
// Test switch: the report builder faults, so that a fault inside the reporter can be shown.
void SetFaultInReport(bool on);
bool FaultInReport();
// Writes the last-resort report of a fault to standard error. Async-signal-safe.
void WriteMinimalReport(const char *className, std::uintptr_t address, std::uintptr_t accessAddress,
                        std::uint32_t threadId, const char *why);

// Warnings and internal errors of the reporter, on standard error.
void ReportInternalError(const std::string &section, std::uintptr_t address, const std::string &message);
