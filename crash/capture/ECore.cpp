#include "crash/capture/ECore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "crash/capture/FreezeWatch.h"
#include "crash/capture/OptionBits.h"
#include "crash/capture/Reporter.h"
#include "crash/capture/ProgramKind.h"
#include "crash/capture/ExceptionDialog.h"
#include "crash/capture/ZeriruCallStack.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "platform/ConsoleOutput.h"
#include "platform/HeapArena.h"
#include "platform/Signals.h"
#include "platform/ThreadSuspend.h"
#include "platform/Threads.h"


// ---- diagnostics ----

void ReportInternalError(const std::string &section, std::uintptr_t address, const std::string &message) {
  char hex[17];
  platform::SafeFormatHex(hex, address, 16);
  hex[16] = 0;
  platform::WriteToConsole(2, "[ERROR] - Section: " + section + " - Address: " + hex + " - Message: \"" + message + "\"\n");
}

void WriteMinimalReport(const char *className, std::uintptr_t address, std::uintptr_t accessAddress,
                        std::uint32_t threadId, const char *why) {
  char line[512] = "ZeriruVuv: ";
  char number[24];
  platform::SafeAppend(line, sizeof line, className);
  platform::SafeAppend(line, sizeof line, " at address ");
  platform::SafeFormatHex(number, address, 16);
  number[16] = 0;
  platform::SafeAppend(line, sizeof line, number);
  if (accessAddress != 0) {
    platform::SafeAppend(line, sizeof line, ", accessing ");
    platform::SafeFormatHex(number, accessAddress, 16);
    number[16] = 0;
    platform::SafeAppend(line, sizeof line, number);
  }
  platform::SafeAppend(line, sizeof line, ", thread ");
  platform::SafeFormatDecimal(number, threadId);
  platform::SafeAppend(line, sizeof line, number);
  platform::SafeAppend(line, sizeof line, ": ");
  platform::SafeAppend(line, sizeof line, why);
  platform::SafeAppend(line, sizeof line, "\n");
  platform::SafeWrite(2, line);
}

int CaptureTimeoutMs() {
  static const int timeout = [] {
    const char *text = std::getenv("ZERIRU_CAPTURE_TIMEOUT_MS");
    int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : 10000;
  }();
  return timeout;
}

void SetFaultInReport(bool on) { TheReporter().FaultInReport = on; }
bool FaultInReport() { return TheReporter().FaultInReport.load(); }

// ---- the processing thread ----

namespace {

// One exception handed to the processing thread.
struct TProcessRequest {
  TRaisedObject Object;
  std::uintptr_t Address = 0;
  std::uint32_t ThreadId = 0;
  bool Language = true;
  bool Handled = false;
  int AnalysisKind = 0;
  int CallerKind = 0;
  std::uintptr_t Module = 0;
  const ucontext_t *Context = nullptr;
  std::shared_ptr<TZeriruStackList> Prebuilt;
  TStackSource Stack;
  bool Result = true;
  bool EndsProcess = false;
};

// A request waiting in the queue: a pointer with its state word.
struct TQueued {
  TProcessRequest *Request;
  std::atomic<std::int32_t> *State;
};

}  // namespace


TReporterState &ReporterState() { return TheReporter().State; }

// ---- last raise, ignored threads, processor ----

namespace {

thread_local TThreadRaiseState tRaiseState;

}  // namespace

TLastRaise LastRaise() {
  std::lock_guard lock(TheReporter().LastRaiseLock);
  return TheReporter().LastRaise;
}

void SetLastRaise(const TLastRaise &raise) {
  std::lock_guard lock(TheReporter().LastRaiseLock);
  TheReporter().LastRaise = raise;
}

void AddIgnoredThread(std::uint32_t threadId) {
  std::lock_guard lock(TheReporter().IgnoredLock);
  TheReporter().IgnoredThreads.push_back(threadId);
  TheReporter().IgnoredCount = static_cast<int>(TheReporter().IgnoredThreads.size());
}

void RemoveIgnoredThread(std::uint32_t threadId) {
  std::lock_guard lock(TheReporter().IgnoredLock);
  TheReporter().IgnoredThreads.erase(std::remove(TheReporter().IgnoredThreads.begin(), TheReporter().IgnoredThreads.end(), threadId), TheReporter().IgnoredThreads.end());
  TheReporter().IgnoredCount = static_cast<int>(TheReporter().IgnoredThreads.size());
}

bool IsIgnoredThread(std::uint32_t threadId) {
  if (threadId == ExceptionThreadId()) return true;
  if (TheReporter().IgnoredCount.load() == 0) return false;
  std::lock_guard lock(TheReporter().IgnoredLock);
  return std::find(TheReporter().IgnoredThreads.begin(), TheReporter().IgnoredThreads.end(), threadId) != TheReporter().IgnoredThreads.end();
}

void SetExceptionProcessor(TExceptionProcessor *processor) { TheReporter().Processor.store(processor); }
TExceptionProcessor *ExceptionProcessor() { return TheReporter().Processor.load(); }

TThreadRaiseState &ThreadRaiseState() { return tRaiseState; }

namespace {



void NoteCaptureProgress() { TheReporter().CaptureProgress.store(platform::MonotonicMs()); }

// Why the faulting thread stops waiting for a request posted at `posted` (monotonic ms), or null. The
// capture is bounded while it does not move; so is the hand-over: the processing thread must live, and
// when it is idle it must take the request within the same bound. A request queued behind another
// exception's processor (a dialog the user may be reading) waits while the processing thread lives.
const char *WaitFailure(const zeriru::Reporter &reporter, std::int32_t state, std::int64_t posted) {
  const std::uint32_t thread = reporter.ThreadId.load();
  if (thread == 0 || !platform::ThreadIsAlive(thread)) return "the processing thread has ended; the process ends.";
  const std::int64_t bound = reporter.CaptureTimeout.load();
  const std::int64_t now = platform::MonotonicMs();
  if (state == kCapturing && now - reporter.CaptureProgress.load() > bound)
    return "the call stack could not be taken in time; the process ends.";
  if (state == kWaiting && !reporter.InProcessor.load() &&
      now - std::max(posted, reporter.CaptureProgress.load()) > bound)
    return "the fault was not taken for processing in time; the process ends.";
  return nullptr;
}

// A request's state moves: the thread waiting for it (on the state itself from the signal handler,
// on the hand-over word in ProcessException) wakes at once. Only futex calls: async-signal-safe.
void AnnounceState(std::atomic<std::int32_t> &state, std::int32_t value) {
  state.store(value);
  platform::FutexWakeAll(state);
  zeriru::Reporter &reporter = TheReporter();
  reporter.HandOver.fetch_add(1);
  platform::FutexWakeAll(reporter.HandOver);
}

// Messages on the pipe: 0 stop, an odd value a fault slot (index * 2 + 1), else a TQueued pointer.
void Post(std::uint64_t message) {
  platform::SafeWrite(TheReporter().Pipe[1], reinterpret_cast<const char *>(&message), sizeof message);
}

std::uintptr_t StackTopOf(std::uint32_t threadId, const TZeriruThreadsList *threads) {
  if (threads) {
    int index = threads->IndexOfId(threadId);
    if (index >= 0 && threads->Item(index).StackTop != 0) return threads->Item(index).StackTop;
  }
  return 0;
}

void MinimalProcess(TZeriruExceptionRecord &record) {
  std::string text = "ZeriruVuv: " + record.RaisedObject.ClassName() + ": " + record.RaisedObject.Message();
  char address[40];
  std::snprintf(address, sizeof address, " (address %016llX, thread %u)\n",
                static_cast<unsigned long long>(record.RaiseAddress), record.FaultThreadId);
  text += address;
  if (record.Stack)
    for (const auto &entry : *record.Stack) {
      if (entry.Kind == kEntryNoModule) continue;
      char line[64];
      std::snprintf(line, sizeof line, "  %016llX ", static_cast<unsigned long long>(entry.Address));
      text += line + entry.ModuleFileName + "\n";
    }
  platform::WriteToConsole(2, text);
}

// Takes the call stacks of one exception and hands it to the processor. Runs on the processing thread.
void CaptureAndProcess(TProcessRequest &request, std::atomic<std::int32_t> &state) {
  TReporterState &reporter = ReporterState();
  NoteCaptureProgress();
  AnnounceState(state, kCapturing);
  reporter.Section = 1;
  SetSuspendingThreads(true);
  std::unique_ptr<TZeriruThreadsList> threads;
  if (TZeriruThreadsList *master = ZeriruThreadsList()) threads = std::make_unique<TZeriruThreadsList>(*master);
  NoteCaptureProgress();
  if (request.Address != 0) reporter.LastProcessedAddress = request.Address;

  TZeriruExceptionRecord record;
  record.RaisedObject = request.Object;
  record.RaiseAddress = request.Address;
  record.FaultThreadId = request.ThreadId;
  record.Modules = ModulesList();
  if (record.Modules) record.WorkingOptions = FindCurrentZeriruVuvOptions();
  TExceptNotifyParams params;
  params.Handled = request.Handled;
  params.Context = request.Context;
  params.PrebuiltStack = request.Prebuilt;
  params.ThreadId = request.ThreadId;
  params.CallerKind = request.CallerKind;
  params.AnalysisKind = request.AnalysisKind;
  params.Module = request.Module;
  params.Language = request.Language;
  params.Threads = threads.get();

  // For a fault the dialog gets ready while the stacks are taken: its start-up overlaps the capture.
  // Not for a thrown exception, which the filters often hand back to the program without a dialog.
  IExceptionDialog *dialog =
      !request.Language && request.AnalysisKind != kAnalysisThreadEnd && MayShowWindows() ? ExceptionDialog() : nullptr;
  if (dialog) dialog->Prepare();
  struct DialogFinish {
    IExceptionDialog *dialog;
    ~DialogFinish() { if (dialog) dialog->Finish(); }
  } dialogFinish{dialog};

  // Before the stack is resolved: the program's password receivers may open enciphered names now.
  if (record.Modules) record.Modules->RecheckPasswords(&record);
  reporter.Section = 4;
  TReadableMemory memory;
  params.Memory = &memory;
  if (request.Prebuilt) {
    record.Stack = request.Prebuilt;
  } else {
    std::uintptr_t sp = request.Stack.StackPointer, top = request.Stack.StackTop;
    if (request.Stack.Copy) {
      sp = reinterpret_cast<std::uintptr_t>(request.Stack.Copy->data());
      top = sp + request.Stack.Copy->size();
    }
    if (top == 0) top = StackTopOf(request.ThreadId, threads.get());
    if (top == 0 || top < sp) top = sp + kMaxStackScan;
    // The report shows the thread's own stack addresses, with the words of the copy when there is one.
    params.StackPointer = request.Stack.Copy ? request.Stack.CopyStart : sp;
    params.StackTop = request.Stack.Copy ? request.Stack.CopyStart + request.Stack.Copy->size() : top;
    params.StackCopy = request.Stack.Copy;
    record.Stack = BuildCallStack(request.Address, sp, top, true, request.ThreadId, memory);
  }
  NoteCaptureProgress();
  if (threads) {
    int index = threads->IndexOfId(request.ThreadId);
    if (index >= 0) AppendStarterStack(*record.Stack, threads->Item(index), memory);
  }
  // Stacks of the other registered threads, as StackOptions asks.
  std::uint8_t stackOptions = record.WorkingOptions ? record.WorkingOptions->StackOptions() : kStackOptionsDefault;
  if (threads && (stackOptions & (kStackOptionsOwnThreads | kStackOptionsForeignThreads)) &&
      request.AnalysisKind != kAnalysisThreadEnd) {
    for (int i = 0; i < threads->Count(); ++i) {
      const TZeriruThreadEntry &entry = threads->Item(i);
      if (entry.ThreadId == 0 || entry.ThreadId == request.ThreadId || entry.ThreadId == ExceptionThreadId()) continue;
      bool own = entry.ThreadId == reporter.MainThreadId || entry.ThreadObject != nullptr;
      if (!(own ? (stackOptions & kStackOptionsOwnThreads) : (stackOptions & kStackOptionsForeignThreads))) continue;
      NoteCaptureProgress();
      ucontext_t context;
      if (!platform::SuspendThread(entry.ThreadId, context, 200)) continue;
      auto rip = static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RIP]);
      auto rsp = static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RSP]);
      if (rip != 0 && rsp != 0 && entry.StackTop > rsp) {
        TStackScanOptions options;
        options.ThreadId = entry.ThreadId;
        AppendCallStack(*record.Stack, 0, rsp, entry.StackTop, options, memory);
        AppendStarterStack(*record.Stack, entry, memory);
      }
      platform::ResumeThread();
    }
  }
  if (ZeriruThreadsList()) ZeriruThreadsList()->SetProcessed(request.ThreadId, true);
  // Capture is over: from here on the faulting thread waits while the processing thread lives.
  AnnounceState(state, kCaptured);

  reporter.Section = 7;
  reporter.LastMessage = request.Object.Message();
  reporter.CurrentException = &record;
  TExceptionProcessor *processor = ExceptionProcessor();
  struct InProcessor {
    std::atomic<bool> &flag;
    explicit InProcessor(std::atomic<bool> &f) : flag(f) { flag = true; }
    ~InProcessor() { flag = false; }
  } inProcessor{TheReporter().InProcessor};
  try {
    if (processor) {
      // Only on the processing thread: processing inline on a faulting thread keeps the fault path.
      struct OwnFaults {
        bool on;
        ~OwnFaults() { if (on) TheReporter().OwnFaultsThrowable = false; }
      } ownFaults{platform::CurrentThreadId() == ExceptionThreadId()};
      if (ownFaults.on) TheReporter().OwnFaultsThrowable = true;
      request.Result = processor->Process(record, params);
    } else {
      MinimalProcess(record);
      ++reporter.ExceptionCount;
    }
  } catch (const std::exception &e) {
    ReportInternalError(std::to_string(reporter.Section.load()), request.Address, e.what());
  }
  reporter.CurrentException = nullptr;
  SetSuspendingThreads(false);
  reporter.Section = 18;
}

void ProcessFaultSlot(TFaultSlot &slot) {
  // Capturing from here: making the fault's object allocates, and a heap whose lock the faulting
  // thread holds (a fault inside malloc or free) stops it; the faulting thread's bound covers it.
  NoteCaptureProgress();
  AnnounceState(slot.State, kCapturing);
  TProcessRequest request;
  request.Object = TRaisedObject::FromPointer(MakeFaultException(slot.Fault));
  request.Address = slot.Fault.Address;
  request.ThreadId = slot.Fault.ThreadId;
  request.Language = false;
  request.Context = &slot.Fault.Context;
  request.Stack.StackPointer = slot.Fault.StackPointer;
  request.Stack.StackTop = slot.StackTop;
  try {
    CaptureAndProcess(request, slot.State);
  } catch (const std::exception &e) {
    ReportInternalError("Fault", request.Address, e.what());
  }
  AnnounceState(slot.State, kDone);
}

// After an exception that ends the process, nothing else is processed: a second thread faulting at
// the same moment waits here until the process is gone.
[[noreturn]] void ParkUntilTheEnd() {
  for (;;) pause();
}

void ExceptionThreadLoop() {
  TheReporter().ThreadId = platform::CurrentThreadId();
  for (;;) {
    std::uint64_t message = 0;
    ssize_t n = read(TheReporter().Pipe[0], &message, sizeof message);
    if (n < 0 && errno == EINTR) continue;
    if (n != sizeof message || message == 0) break;
    if (message & 1) {
      ProcessFaultSlot(TheReporter().FaultSlots[message >> 1]);
      ParkUntilTheEnd();  // the faulting thread ends the process now
    }
    auto *queued = reinterpret_cast<TQueued *>(message);
    try {
      CaptureAndProcess(*queued->Request, *queued->State);
    } catch (const std::exception &e) {
      ReportInternalError("Processing", queued->Request->Address, e.what());
    }
    bool ends = queued->Request->EndsProcess;
    AnnounceState(*queued->State, kDone);
    if (ends) ParkUntilTheEnd();
  }
}

}  // namespace

bool StartExceptionThread() {
  if (TheReporter().Thread) return true;
  if (pipe2(TheReporter().Pipe, O_CLOEXEC) != 0) return false;
  std::atomic<bool> started{false};
  platform::AllowOwnHeapArena();
  zeriru::Reporter &self = TheReporter();
  self.CaptureTimeout = CaptureTimeoutMs();
  self.Thread = new std::thread([&started, &self] {
    zeriru::ReporterScope bound(self);
    platform::EnsureAlternateStack();
    TheReporter().ThreadId = platform::CurrentThreadId();
    started = true;
    ExceptionThreadLoop();
  });
  while (!started) std::this_thread::yield();
  return true;
}

void StopExceptionThread() {
  if (!TheReporter().Thread) return;
  Post(0);
  TheReporter().Thread->join();
  delete TheReporter().Thread;
  TheReporter().Thread = nullptr;
  TheReporter().ThreadId = 0;
  close(TheReporter().Pipe[0]);
  close(TheReporter().Pipe[1]);
  TheReporter().Pipe[0] = TheReporter().Pipe[1] = -1;
}

std::uint32_t ExceptionThreadId() { return TheReporter().ThreadId.load(); }

// ---- pending calls ----

namespace {

void PumpMainThread() {
  std::function<void()> pump;
  {
    std::lock_guard lock(TheReporter().PumpLock);
    pump = TheReporter().MainThreadPump;
  }
  if (!pump) return;
  try {
    pump();
  } catch (...) {
  }
}

void ServePendingCall() {
  zeriru::Reporter &reporter = TheReporter();
  const std::function<void()> *call = reporter.PendingCall.load();
  if (!call) return;
  try {
    (*call)();
  } catch (...) {
  }
  reporter.PendingCall.store(nullptr);
  reporter.CallServed.fetch_add(1);
  platform::FutexWakeAll(reporter.CallServed);
}
}  // namespace

void SetMainThreadPump(std::function<void()> pump) {
  std::lock_guard lock(TheReporter().PumpLock);
  TheReporter().MainThreadPump = std::move(pump);
}

std::uint32_t PendingCallThread() { return TheReporter().FaultingThread.load(); }

void RunPendingCall(const std::function<void()> &call) {
  std::uint32_t faulting = TheReporter().FaultingThread.load();
  if (ReporterState().CurrentException.load() && faulting != 0 && faulting != platform::CurrentThreadId()) {
    zeriru::Reporter &reporter = TheReporter();
    // One call at a time: a second caller waits until the slot is free again.
    for (;;) {
      const std::int32_t served = reporter.CallServed.load();
      const std::function<void()> *expected = nullptr;
      if (reporter.PendingCall.compare_exchange_strong(expected, &call)) break;
      platform::FutexWait(reporter.CallServed, served, -1);
    }
    const std::int32_t served = reporter.CallServed.load();
    reporter.HandOver.fetch_add(1);
    platform::FutexWakeAll(reporter.HandOver);
    while (reporter.PendingCall.load() == &call) platform::FutexWait(reporter.CallServed, served, -1);
    return;
  }
  try {
    call();
  } catch (...) {
  }
}

bool RunBounded(std::function<void()> call, int timeoutMs) {
  const std::int64_t deadline = platform::MonotonicMs() + timeoutMs;
  // A helper thread runs it, so that a call that waits for a thread that faulted or is held (the
  // GUI thread, the X11 event thread) stops nothing but itself.
  struct Shared {
    std::function<void()> call;
    std::atomic<std::int32_t> done{0};
  };
  auto shared = std::make_shared<Shared>();
  shared->call = std::move(call);
  std::thread([shared] {
    try {
      shared->call();
    } catch (...) {
    }
    shared->done.store(1);
    platform::FutexWakeAll(shared->done);
  }).detach();
  while (shared->done.load() == 0) {
    const std::int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0) return false;
    platform::FutexWait(shared->done, 0, static_cast<int>(left));
  }
  return true;
}

// ---- ExceptionManager, ProcessException ----


void SetDelegateTarget(TExceptionManagerExport target) { TheReporter().DelegateTarget.store(target); }

bool ExceptionManager(const TRaisedObject &object, std::uintptr_t address, int callerKind, std::uintptr_t module) {
  TReporterState &reporter = ReporterState();
  std::lock_guard lock(reporter.ProcessingLock);
  if (reporter.DelegateToMain) {
    if (TExceptionManagerExport target = TheReporter().DelegateTarget.load()) {
      if (address == 0 && object.Object == ThreadRaiseState().LastObject) address = ThreadRaiseState().LastAddress;
      return target(&object.Owner, address, callerKind, module);
    }
  }
  if (!reporter.HandlingEnabled || IsIgnoredThread(platform::CurrentThreadId())) return true;
  if (!object.Valid() || object.IsAbort()) return true;
  TThreadRaiseState &raise = ThreadRaiseState();
  bool language = true;
  TStackSource stack;
  if (object.Object == raise.LastObject) {
    if (address == 0) address = raise.LastAddress;
    language = raise.LastIsLanguage;
    if (raise.Processed) return true;  // already seen by another hook
  }
  if (raise.SavedStackPointer == 0) raise.SavedStackPointer = platform::CurrentStackPointer();
  return ProcessException(object, address, language, nullptr, false, kAnalysisNone, module, callerKind, nullptr, stack);
}

bool ExceptionManagerForCurrent(int callerKind) { return ExceptionManager(TRaisedObject::Current(), 0, callerKind, 0); }

bool ProcessException(const TRaisedObject &object, std::uintptr_t address, bool language,
                      std::shared_ptr<TZeriruStackList> prebuiltStack, bool handled, int analysisKind,
                      std::uintptr_t module, int callerKind, const ucontext_t *context, TStackSource stack) {
  TReporterState &reporter = ReporterState();
  if (!reporter.Active || object.IsAbort()) return true;
  std::lock_guard lock(reporter.ProcessingLock);
  TThreadRaiseState &raise = ThreadRaiseState();
  if (raise.InProcessing) return false;  // an exception inside processing is dropped
  raise.InProcessing = true;
  struct Leave {
    TThreadRaiseState &raise;
    ~Leave() { raise.InProcessing = false; }
  } leave{raise};
  if (ModulesList())
    if (const TZeriruModuleOptionsEx *options = FindCurrentZeriruVuvOptions(); options && !options->Enabled())
      return true;
  const std::uint32_t threadId = platform::CurrentThreadId();
  if (object.Object == raise.LastObject) raise.Processed = true;

  TProcessRequest request;
  request.Object = object;
  request.Address = address;
  // The watchdog reports the frozen main thread; it waits here itself and serves the pending calls.
  request.ThreadId = threadId == FreezeThreadId() ? reporter.MainThreadId : threadId;
  request.Language = language;
  request.Handled = handled;
  request.AnalysisKind = analysisKind;
  request.CallerKind = callerKind;
  request.Module = module;
  request.Context = context ? context : (raise.SavedContextValid ? &raise.SavedContext : nullptr);
  request.Prebuilt = std::move(prebuiltStack);
  request.Stack = std::move(stack);
  request.EndsProcess = raise.EndsProcess;
  if (!request.Stack.Copy && request.Stack.StackPointer == 0) {
    // The raise-time copy when it belongs to this exception, else the live stack from here.
    TStackCopy &copy = CurrentStackCopy();
    if (object.Object == raise.LastObject && copy.ThreadId == threadId && copy.Serial == raise.Serial &&
        copy.Size > 0) {
      request.Stack.Copy = StackCopyBytes(copy);
      request.Stack.CopyStart = copy.Start;
    } else {
      request.Stack.StackPointer = raise.SavedStackPointer ? raise.SavedStackPointer : platform::CurrentStackPointer();
      request.Stack.StackTop = platform::CurrentStackBounds().top;
    }
  }

  std::atomic<std::int32_t> state{kWaiting};
  TheReporter().FaultingThread = threadId;
  if (!TheReporter().Thread || threadId == ExceptionThreadId()) {
    reporter.InlineProcessing = true;
    CaptureAndProcess(request, state);
  } else {
    reporter.InlineProcessing = false;
    TQueued queued{&request, &state};
    const std::int64_t posted = platform::MonotonicMs();
    Post(reinterpret_cast<std::uint64_t>(&queued));
    const bool pump = threadId == reporter.MainThreadId && !object.IsA(typeid(EStackOverflow));
    zeriru::Reporter &self = TheReporter();
    for (;;) {
      // Read before looking: a pending call or a move of the state after this wakes the wait below.
      const std::int32_t seen = self.HandOver.load();
      std::int32_t now = state.load();
      if (now == kDone) break;
      ServePendingCall();
      if (pump && now == kCaptured) PumpMainThread();
      if (const char *why = WaitFailure(self, now, posted)) {
        WriteMinimalReport(object.ClassName().c_str(), address, 0, threadId, why);
        platform::ExitProcessNow(1);
      }
      // The time-out only paces the main thread's events and the checks of the bounds.
      platform::FutexWait(self.HandOver, seen, pump && now == kCaptured ? 10 : self.BoundCheckMs.load());
    }
  }
  TheReporter().FaultingThread = 0;
  SetLastRaise({});
  raise.SavedStackPointer = 0;
  raise.SavedContextValid = false;
  return request.Result;
}

// ---- the fault path ----

void ProcessFaultFromHandler(const TFaultInfo &fault) {
  const char *className = FaultClassName(fault);
  // The one load of the signal path: the reporter was made before the handlers were installed.
  zeriru::Reporter *reporter = ProcessReporter();
  if (!reporter || !reporter->Thread || fault.ThreadId == ExceptionThreadId() || reporter->Pipe[1] < 0) {
    WriteMinimalReport(className, fault.Address, fault.AccessAddress, fault.ThreadId,
                       "the fault cannot be processed; the process ends.");
    platform::ExitProcessNow(1);
  }
  TFaultSlot *slot = nullptr;
  for (auto &candidate : reporter->FaultSlots) {
    std::int32_t expected = 0;
    if (candidate.Claimed.compare_exchange_strong(expected, 1)) {
      slot = &candidate;
      break;
    }
  }
  if (!slot) {
    WriteMinimalReport(className, fault.Address, fault.AccessAddress, fault.ThreadId,
                       "too many faults at once; the process ends.");
    platform::ExitProcessNow(1);
  }
  std::memcpy(static_cast<void *>(&slot->Fault), &fault, sizeof fault);
  slot->StackTop = platform::CachedStackBounds().top;
  slot->State.store(kWaiting);
  const std::int64_t posted = platform::MonotonicMs();
  Post(static_cast<std::uint64_t>(slot - reporter->FaultSlots) * 2 + 1);
  for (;;) {
    std::int32_t now = slot->State.load();
    if (now == kDone) break;
    if (const char *why = WaitFailure(*reporter, now, posted)) {
      WriteMinimalReport(className, fault.Address, fault.AccessAddress, fault.ThreadId, why);
      platform::ExitProcessNow(1);
    }
    // Every move of the state wakes this; the time-out paces the checks of the bounds (the end of the
    // processing thread is not announced).
    platform::FutexWait(slot->State, now, reporter->BoundCheckMs.load());
  }
  platform::ExitProcessNow(1);
}

// ---- exports ----

extern "C" bool ExceptionManager(const std::exception_ptr *object, std::uintptr_t address, int callerKind,
                                 std::uintptr_t module) {
  return ExceptionManager(object ? TRaisedObject::FromPointer(*object) : TRaisedObject(), address, callerKind, module);
}

extern "C" void ZeriruVuv_CallExceptObject(const TFaultInfo *fault, int flag, std::exception_ptr *object) {
  if (!fault) return;
  std::exception_ptr made = MakeFaultException(*fault);
  TThreadRaiseState &state = ThreadRaiseState();
  std::memcpy(&state.SavedContext, &fault->Context, sizeof(ucontext_t));
  state.SavedContextValid = true;
  state.SavedStackPointer = fault->StackPointer;
  if (flag && ReporterState().HandlingEnabled && !IsIgnoredThread(platform::CurrentThreadId())) {
    TRaisedObject raised = TRaisedObject::FromPointer(made);
    state.LastObject = raised.Object;
    state.LastAddress = fault->Address;
    state.LastIsLanguage = false;
    state.Processed = false;
    ++state.Serial;
    SetLastRaise({raised.Object, raised.Type, fault->Address, false});
  }
  if (object) *object = made;
}

extern "C" void ZeriruVuv_CallGeneralRaise(std::uintptr_t address, std::uintptr_t stackPosition, int isLanguage) {
  TThreadRaiseState &state = ThreadRaiseState();
  state.RaiseStackPosition = stackPosition;
  state.SavedStackPointer = stackPosition;
  state.LastAddress = address;
  state.LastIsLanguage = isLanguage != 0;
}
