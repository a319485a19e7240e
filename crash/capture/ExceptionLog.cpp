#include "crash/capture/ExceptionLog.h"
#include "crash/capture/Reporter.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>

#include "crash/capture/CurrentModule.h"
#include "crash/capture/ECore.h"
#include "crash/capture/FreezeWatch.h"
#include "crash/capture/EHook.h"
#include "crash/capture/OsExceptions.h"
#include "crash/capture/ZeriruCallStack.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "platform/LoadedObjects.h"
#include "platform/Signals.h"
#include "platform/ThreadSuspend.h"
#include "platform/Threads.h"

extern "C" {
struct dwarf_eh_bases {
  void *tbase;
  void *dbase;
  void *func;
};
const void *_Unwind_Find_FDE(void *pc, struct dwarf_eh_bases *bases);
}

namespace {


std::uint16_t BehaviourOptions() { return TheReporter().RunningModuleOptions ? TheReporter().RunningModuleOptions->BehaviourOptions() : 0; }

// The raise-time capture (CaptureAtRaise) for every thrown object.
void CaptureAtRaise(void *object, const std::type_info *type, std::uintptr_t address, std::uintptr_t stackPointer,
                    bool language) {
  TThreadRaiseState &state = ThreadRaiseState();
  bool expected = false;
  if (!state.InRaiseHook.compare_exchange_strong(expected, true)) return;
  int savedErrno = errno;
  SetLastRaise({object, type, address, language});
  TReporterState &reporter = ReporterState();
  TRaisedObject raised;
  raised.Object = object;
  raised.Type = type;
  if (reporter.HandlingEnabled && !IsIgnoredThread(platform::CurrentThreadId()) && !raised.IsAbort()) {
    state.LastObject = object;
    state.LastAddress = address;
    state.LastIsLanguage = language;
    state.Processed = false;
    state.RaiseStackPosition = stackPointer;
    ++state.Serial;
    // The address is already that of the raising instruction: no language adjustment.
    CopyStackAtRaise(false, address, stackPointer, state.Serial, object);
    // Every exception is deferred here: one nobody catches reaches the terminate handler with its
    // stack intact, one the program catches is reported (bit 8) when its catch block ends.
  } else if (!language && TheReporter().OwnFaultsThrowable.load() &&
             platform::CurrentThreadId() == ExceptionThreadId()) {
    // A fault inside the reporter's processing: its stack is kept for the internal error's report.
    ++state.Serial;
    CopyStackAtRaise(false, address, stackPointer, state.Serial, object);
    TheReporter().OwnFaultAddress = address;
  }
  errno = savedErrno;
  state.InRaiseHook = false;
}

extern "C" void HookedCxaThrow(void *object, std::type_info *type, void (*destructor)(void *)) {
  auto *frame = static_cast<std::uintptr_t *>(__builtin_frame_address(0));
  TThreadRaiseState &state = ThreadRaiseState();
  if (const TFaultInfo *fault = state.PendingFault) {
    // A fault thrown by the signal handler: the raise is where the fault happened.
    state.PendingFault = nullptr;
    std::memcpy(&state.SavedContext, &fault->Context, sizeof(ucontext_t));
    state.SavedContextValid = true;
    state.SavedStackPointer = fault->StackPointer;
    CaptureAtRaise(object, type, fault->Address, fault->StackPointer, false);
  } else {
    // frame[1] is the return address into the raising code, frame + 2 its stack pointer after the call.
    std::uintptr_t returnAddress = frame[1];
    std::uintptr_t stackPointer = reinterpret_cast<std::uintptr_t>(frame + 2);
    state.SavedStackPointer = stackPointer;
    CaptureAtRaise(object, type, returnAddress - 5, stackPointer, true);
  }
  TheProcessReporter().OriginalThrow(object, type, destructor);
  __builtin_unreachable();
}

// The thrown object of a C++ exception's unwind header: the primary exception's object follows its
// header; a dependent one (std::rethrow_exception) names it (Itanium C++ ABI layout).
const void *ThrownObjectOf(_Unwind_Exception_Class exceptionClass, _Unwind_Exception *header) {
  constexpr _Unwind_Exception_Class kGnuCxx = 0x474E5543432B2B00;  // "GNUCC++\0"
  if ((exceptionClass & ~_Unwind_Exception_Class{0xFF}) != kGnuCxx) return nullptr;
  if ((exceptionClass & 0xFF) == 0) return header + 1;
  if ((exceptionClass & 0xFF) == 1) return *reinterpret_cast<void *const *>(reinterpret_cast<const char *>(header) - 80);
  return nullptr;
}

// Every C++ frame's step of the unwinding. Phase 2 is about to run the frames' cleanups, which
// overwrite the stack below the frame that catches: the raise-time copy takes that part first (the
// first phase left that frame's stack pointer, the unwinder's identity of it, in private_2).
extern "C" _Unwind_Reason_Code HookedPersonality(int version, _Unwind_Action actions,
                                                 _Unwind_Exception_Class exceptionClass, _Unwind_Exception *header,
                                                 _Unwind_Context *context) {
  if (header && (actions & (_UA_CLEANUP_PHASE | _UA_FORCE_UNWIND)))
    CopyStackBeforeUnwinding(ThrownObjectOf(exceptionClass, header),
                             (actions & _UA_FORCE_UNWIND) ? 0 : static_cast<std::uintptr_t>(header->private_2));
  return TheProcessReporter().OriginalPersonality(version, actions, exceptionClass, header, context);
}

extern "C" void HookedCxaEndCatch() {
  TThreadRaiseState &state = ThreadRaiseState();
  if ((BehaviourOptions() & 0x100) && !state.Processed && !state.InProcessing && !state.InRaiseHook &&
      ReporterState().HandlingEnabled && std::uncaught_exceptions() == 0) {
    TRaisedObject current = TRaisedObject::Current();
    if (current.Valid() && current.Object == state.LastObject && !current.IsAbort()) {
      state.Processed = true;
      TStackSource stack;
      TStackCopy &copy = CurrentStackCopy();
      if (copy.Serial == state.Serial && copy.Size > 0) {
        stack.Copy = StackCopyBytes(copy);
        stack.CopyStart = copy.Start;
      }
      ProcessException(current, state.LastAddress, state.LastIsLanguage, nullptr, true, kAnalysisNone, 0, kCallerThread,
                       nullptr, stack);
    }
  }
  TheProcessReporter().OriginalEndCatch();
}

// The exception procedure: an exception nobody catches.
void OnTerminate() {
  TThreadRaiseState &state = ThreadRaiseState();
  TRaisedObject current = TRaisedObject::Current();
  if (current.Valid() && !current.IsAbort() && ReporterState().Active) {
    bool seen = current.Object == state.LastObject;
    if (!seen || !state.Processed) {
      state.Processed = true;
      state.EndsProcess = true;
      TStackSource stack;
      TStackCopy &copy = CurrentStackCopy();
      if (seen && copy.Serial == state.Serial && copy.Size > 0) {
        stack.Copy = StackCopyBytes(copy);
        stack.CopyStart = copy.Start;
      }
      else
        stack.StackPointer = platform::CurrentStackPointer();
      ProcessException(current, seen ? state.LastAddress : 0, seen ? state.LastIsLanguage : true, nullptr, false,
                       kAnalysisNone, 0, kCallerThread, nullptr, stack);
    }
  } else if (!current.Valid() && ReporterState().Active && !state.InProcessing) {
    // std::terminate() called with no exception in flight (directly, or by a pure virtual call): an
    // abnormal termination whose stack, taken from here, holds the caller.
    state.EndsProcess = true;
    TFaultInfo fault;
    fault.Signal = SIGABRT;
    fault.ThreadId = platform::CurrentThreadId();
    fault.Address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    TStackSource stack;
    stack.StackPointer = platform::CurrentStackPointer();
    ProcessException(TRaisedObject::FromPointer(MakeFaultException(fault)), fault.Address, false, nullptr, false,
                     kAnalysisNone, 0, kCallerThread, nullptr, stack);
  }
  platform::ExitProcessNow(1);
}

bool IsThrowableAddress(std::uintptr_t address) {
  int count = TheProcessReporter().ThrowableRangeCount.load();
  for (int i = 0; i < count; ++i)
    if (address >= TheProcessReporter().ThrowableRanges[i].start && address < TheProcessReporter().ThrowableRanges[i].end) return true;
  return false;
}

void OnFaultSignal(int signal, siginfo_t *info, void *context) {
  static thread_local TFaultInfo tFault;
  static thread_local bool tInFaultPath = false;
  int savedErrno = errno;
  if (!ReporterState().Active.load()) {
    // Not ours any more: let the default action end the process as it would have.
    platform::SetDefaultAction(signal);
    errno = savedErrno;
    if (signal == SIGABRT || (info && info->si_code <= 0)) raise(signal);
    return;
  }
  if (tInFaultPath) {
    WriteMinimalReport("EExternalException", 0, 0, platform::CurrentThreadId(), "a fault while handling a fault.");
    platform::ExitProcessNow(1);
  }
  ReadFault(signal, info, context, tFault);
  TThreadRaiseState &state = ThreadRaiseState();
  if (state.InProcessing) {
    // A second fault on a thread whose exception is being processed (a receiver or a message pumped
    // while it waits): the processing waits for this thread, so the fault ends the process here.
    WriteMinimalReport(FaultClassName(tFault), tFault.Address, tFault.AccessAddress, tFault.ThreadId,
                       "a fault while its report was made; the process ends.");
    platform::ExitProcessNow(1);
  }
  bool isFault =
      (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL) && info && info->si_code > 0;
  dwarf_eh_bases bases;
  // The processing thread's own fault is thrown only while the processor runs: its steps end a failure
  // as an internal error and release what they hold.
  const bool ownFault = tFault.ThreadId == ExceptionThreadId();
  bool throwable = isFault && !tFault.StackOverflow && IsThrowableAddress(tFault.Address) && !state.InRaiseHook &&
                   (ownFault ? TheReporter().OwnFaultsThrowable.load() : !state.InProcessing) &&
                   _Unwind_Find_FDE(reinterpret_cast<void *>(tFault.Address), &bases) != nullptr;
  if (throwable) {
    state.PendingFault = &tFault;
    errno = savedErrno;
    RaiseFault(tFault);
  }
  tInFaultPath = true;
  ProcessFaultFromHandler(tFault);
}

void Init() {
  TReporterState &reporter = ReporterState();
  TheProcessReporter().HandlerInstalled = true;
  reporter.DelegateToMain = false;
  reporter.InstallHooks = true;
  reporter.Initializing = true;
  reporter.Finalizing = false;
  char folder[4096];
  reporter.StartFolder = getcwd(folder, sizeof folder) ? folder : "";
  reporter.StartTime = static_cast<double>(time(nullptr));
  reporter.MainThreadId = platform::MainThreadId();
  if (platform::IsMainThread()) platform::CurrentStackBounds();

  StartModulesList();
  // A library whose main program carries current reporter data hands its exceptions to the main
  // program's reporter; the C++ run time always lives in another module, so it places no hooks.
  const std::uintptr_t self = CurrentModuleHandle();
  if (IsLibraryModule(self)) {
    for (const auto &object : platform::LoadedObjects())
      if (object.isMainProgram && HasCurrentReporterData(object.handle)) {
        void *main = dlopen(nullptr, RTLD_NOW);
        auto target = reinterpret_cast<TExceptionManagerExport>(main ? dlsym(main, "ExceptionManager") : nullptr);
        if (target && reinterpret_cast<std::uintptr_t>(target) !=
                          reinterpret_cast<std::uintptr_t>(static_cast<TExceptionManagerExport>(&ExceptionManager))) {
          reporter.DelegateToMain = true;
          reporter.InstallHooks = false;
          SetDelegateTarget(target);
        }
      }
  }
  if (!HasReporterData(self)) {
    // Passive: this module carries no reporter data.
    reporter.Active = false;
    return;
  }
  TheReporter().RunningModuleOptions = FindCurrentZeriruVuvOptions();
  reporter.Active = true;
  StartThreadsList();
  StartExceptionThread();

  for (const auto &object : platform::LoadedObjects())
    if (object.isMainProgram) AddThrowableCodeRange(object.handle, object.end);

  reporter.HandlingEnabled = true;
  if (reporter.InstallHooks) {
    platform::InstallSuspendHandler();
    platform::InstallFaultHandlers(OnFaultSignal);
    TheProcessReporter().PreviousTerminate = std::set_terminate(OnTerminate);
    // Before the raise hook: a routine that cannot be patched leaves the copy at raise whole.
    if (void *personality = dlsym(RTLD_DEFAULT, "__gxx_personality_v0")) {
      try {
        TheProcessReporter().PersonalityRoutine = FollowImportStub(personality);
        TheProcessReporter().OriginalPersonality = reinterpret_cast<GxxPersonality>(HookCode(
            TheProcessReporter().PersonalityRoutine, reinterpret_cast<void *>(&HookedPersonality), "__gxx_personality_v0"));
        SetUnwindingWatched(true);
      } catch (const std::exception &) {
        TheProcessReporter().PersonalityRoutine = nullptr;
      }
    }
    TheProcessReporter().ThrowRoutine = FollowImportStub(dlsym(RTLD_DEFAULT, "__cxa_throw"));
    TheProcessReporter().OriginalThrow =
        reinterpret_cast<CxaThrow>(HookCode(TheProcessReporter().ThrowRoutine, reinterpret_cast<void *>(&HookedCxaThrow), "__cxa_throw"));
    TheProcessReporter().EndCatchRoutine = FollowImportStub(dlsym(RTLD_DEFAULT, "__cxa_end_catch"));
    TheProcessReporter().OriginalEndCatch = reinterpret_cast<CxaEndCatch>(
        HookCode(TheProcessReporter().EndCatchRoutine, reinterpret_cast<void *>(&HookedCxaEndCatch), "__cxa_end_catch"));
    InstallThreadHooks();
  }
  // No unit table here: the reporter's own start-up is the last step it can see.
  reporter.Initializing = false;
  if (TZeriruModuleOptionsEx *options = FindCurrentZeriruVuvOptions(); options && options->Enabled())
    StartFreezeWatch();
}

void Done() {
  TReporterState &reporter = ReporterState();
  if (reporter.Active) {
    StopFreezeWatch();
    reporter.Finalizing = true;
    { std::lock_guard lock(reporter.ProcessingLock); }
    reporter.HandlingEnabled = false;
    RemoveThreadHooks();
    if (TheProcessReporter().EndCatchRoutine) UnhookCode(TheProcessReporter().EndCatchRoutine);
    if (TheProcessReporter().ThrowRoutine) UnhookCode(TheProcessReporter().ThrowRoutine);
    SetUnwindingWatched(false);
    if (TheProcessReporter().PersonalityRoutine) UnhookCode(TheProcessReporter().PersonalityRoutine);
    TheProcessReporter().PersonalityRoutine = nullptr;
    TheProcessReporter().OriginalPersonality = nullptr;
    TheProcessReporter().EndCatchRoutine = TheProcessReporter().ThrowRoutine = nullptr;
    TheProcessReporter().OriginalThrow = nullptr;
    TheProcessReporter().OriginalEndCatch = nullptr;
    if (TheProcessReporter().PreviousTerminate) std::set_terminate(TheProcessReporter().PreviousTerminate);
    TheProcessReporter().PreviousTerminate = nullptr;
    platform::RestoreFaultHandlers();
    reporter.Active = false;
    SetDelegateTarget(nullptr);
    StopExceptionThread();
    StopThreadsList();
    // The module registry stays: the reporter stops after every static destructor, and the registry
    // refers to statics that are gone by then; the process ends right after.
    TheReporter().RunningModuleOptions = nullptr;
  }
  TheProcessReporter().ThrowableRangeCount = 0;
}

}  // namespace

void AddThrowableCodeRange(std::uintptr_t start, std::uintptr_t end) {
  int index = TheProcessReporter().ThrowableRangeCount.load();
  if (index >= kMaxThrowableRanges) return;
  TheProcessReporter().ThrowableRanges[index] = {start, end};
  TheProcessReporter().ThrowableRangeCount.store(index + 1);
}

void SetInternalErrorHandlerInstalled(bool installed) { TheProcessReporter().HandlerInstalled = installed; }

void RunGuardedUnit(const char *stepName, void (*routine)()) {
  try {
    routine();
  } catch (const EAbort &) {
  } catch (const std::exception &e) {
    char address[32];
    std::snprintf(address, sizeof address, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(routine)));
    std::string message = std::string(e.what()) + " (Address: " + address + ")";
    if (!TheProcessReporter().HandlerInstalled)
      throw Exception(std::string("Critical error at: \"") + stepName + "\"\r\nError: \"" + message + "\".");
    ReportInternalError(stepName, reinterpret_cast<std::uintptr_t>(routine), message);
  }
}

void ExceptionLogInit() { RunGuardedUnit("ExceptionLog.Init", Init); }
void ExceptionLogDone() { RunGuardedUnit("ExceptionLog.Done", Done); }
bool ExceptionLogActive() { return ReporterState().Active; }
