#include "crash/capture/FreezeWatch.h"

#include <ucontext.h>

#include <cstdlib>
#include <memory>

#include "crash/capture/ECore.h"
#include "crash/capture/CurrentModule.h"
#include "crash/capture/OptionBits.h"
#include "crash/capture/Reporter.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "platform/HeldThread.h"
#include "platform/Signals.h"
#include "platform/Threads.h"
#include "platform/X11Windows.h"

namespace {

constexpr int kProbeMs = 50;
// After an answer the watchdog rests for this many probe windows before asking again.
constexpr int kRestWindows = 5;

TMainThreadPost MainThreadPost() {
  std::lock_guard lock(TheReporter().MainThreadPostLock);
  return TheReporter().MainThreadPost;
}

// One probe posted to the main thread's event loop; answered when the loop has run it. Shared with the
// posted call, which may run long after the watchdog stopped waiting for it.
struct TProbe {
  std::atomic<std::int32_t> Answered{0};
};

// FreezeTimeout of the module's options; ZERIRU_FREEZE_TIMEOUT (seconds) overrides it, so that a test
// need not wait for the timeout a program ships with.
int TimeoutSeconds() {
  if (const char *text = std::getenv("ZERIRU_FREEZE_TIMEOUT"); text && std::atoi(text) > 0) return std::atoi(text);
  const TZeriruModuleOptionsEx *options = FindCurrentZeriruVuvOptions();
  return options ? options->FreezeTimeout() : 60;
}

}  // namespace

void SetMainThreadPost(TMainThreadPost post) {
  std::lock_guard lock(TheReporter().MainThreadPostLock);
  TheReporter().MainThreadPost = std::move(post);
}

TFreezeThread::TFreezeThread() = default;

TFreezeThread::~TFreezeThread() {
  Terminate();
  WaitFor();
}

void TFreezeThread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    threadId_ = platform::CurrentThreadId();
    platform::CurrentStackBounds();
    try {
      Execute();
    } catch (const std::exception &e) {
      ReportInternalError("FreezeThread", 0, e.what());
    }
  });
}

void TFreezeThread::Terminate() {
  terminated_ = true;
  wake_.store(1);
  platform::FutexWakeAll(wake_);
}

void TFreezeThread::Detach() {
  if (thread_.joinable()) thread_.detach();
}

void TFreezeThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TFreezeThread::Pause(int ms) {
  const std::int64_t deadline = platform::MonotonicMs() + ms;
  for (std::int64_t left = ms; left > 0 && !Terminated(); left = deadline - platform::MonotonicMs())
    platform::FutexWait(wake_, 0, static_cast<int>(left));
}

void TFreezeThread::Execute() {
  // The main window: a window of this process served by the main thread's event loop, which only
  // exists with a display and a program that lends its loop.
  platform::X11Session session;
  const std::uint32_t self = platform::MainThreadId();
  platform::WindowId window = 0;
  while (!Terminated()) {
    if (MainThreadPost() && (window = session.FindMainWindow(self)) != 0) break;
    Pause(kProbeMs);
  }
  std::shared_ptr<TProbe> probe;
  while (!Terminated()) {
    const std::int64_t limit = static_cast<std::int64_t>(TimeoutSeconds()) * 1000;
    std::int64_t silence = 0;
    while (!Terminated() && silence < limit) {
      // One probe at a time: while the loop has not run the last one, waiting goes on for it.
      if (!probe) {
        probe = std::make_shared<TProbe>();
        TMainThreadPost post = MainThreadPost();
        if (post) {
          post([probe] {
            probe->Answered.store(1);
            platform::FutexWakeAll(probe->Answered);
          });
        } else {
          probe->Answered.store(1);  // the program no longer lends its loop: nothing to watch
        }
      }
      const std::int64_t deadline = platform::MonotonicMs() + kProbeMs;
      for (std::int64_t left = kProbeMs; left > 0 && probe->Answered.load() == 0;
           left = deadline - platform::MonotonicMs())
        platform::FutexWait(probe->Answered, 0, static_cast<int>(left));
      if (probe->Answered.load() == 0 && session.WindowExists(window)) {
        silence += kProbeMs;
      } else {
        probe.reset();
        Pause(kRestWindows * kProbeMs);
        silence = 0;
      }
    }
    if (!Terminated() && silence >= limit) ReportFreeze();
  }
}

void TFreezeThread::ReportFreeze() {
  TReporterState &state = ReporterState();
  const std::uint32_t main = state.MainThreadId;
  ucontext_t context;
  SetSuspendingThreads(true);
  if (platform::HoldThreadWithContext(main, context)) {
    struct Release {
      ~Release() { platform::ReleaseHeldThread(); }
    } release;
    const auto rip = static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RIP]);
    const auto rsp = static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RSP]);
    if (rip != 0 && rsp != 0) {
      std::string message = "The application seems to be frozen.";
      if (const TZeriruModuleOptionsEx *options = FindCurrentZeriruVuvOptions())
        message = options->GetText(kText156FrozenApplication);
      TRaisedObject object = TRaisedObject::FromPointer(std::make_exception_ptr(EFrozenApplication(message)));
      TStackSource stack;
      stack.StackPointer = rsp;
      stack.StackTop = 0;  // the main thread's, from the thread registry
      ProcessException(object, rip, false, nullptr, false, kAnalysisNone, CurrentModuleHandle(), kCallerThread,
                       &context, stack);
    }
  }
  SetSuspendingThreads(false);
}

void StartFreezeWatch() {
  zeriru::Reporter &reporter = TheReporter();
  TReporterState &state = ReporterState();
  // The main module's watchdog covers the process.
  if (state.DelegateToMain && (CurrentZeriruVuvOptions().BehaviourOptions() & kBehaviourMainModuleOptions)) return;
  std::lock_guard lock(reporter.FreezeLock);
  const bool wasLight = LightForm();
  SetLightForm(true);
  struct Restore {
    bool light;
    ~Restore() { SetLightForm(light); }
  } restore{wasLight};
  if (reporter.FreezeThread || !CurrentZeriruVuvOptions().FreezeEnabled()) return;
  reporter.FreezeThread = std::make_unique<TFreezeThread>();
  reporter.FreezeThread->Start();
  while (reporter.FreezeThread->ThreadId() == 0) std::this_thread::yield();
  reporter.FreezeThreadId = reporter.FreezeThread->ThreadId();
}

void StopFreezeWatch() {
  zeriru::Reporter &reporter = TheReporter();
  std::unique_ptr<TFreezeThread> thread;
  {
    std::lock_guard lock(reporter.FreezeLock);
    thread = std::move(reporter.FreezeThread);
  }
  if (!thread) return;
  thread->Terminate();
  reporter.FreezeThreadId = 0;
  // Asked from the watchdog's own thread (by a handler of the freeze it reports): it ends by itself
  // once that report is done, and keeps its object until then.
  if (thread->ThreadId() == platform::CurrentThreadId()) {
    thread->Detach();
    thread.release();
    return;
  }
  // A freeze being reported finishes first: its processing runs on the watchdog's thread.
  thread->WaitFor();
}

std::uint32_t FreezeThreadId() { return TheReporter().FreezeThreadId.load(); }

void FollowFreezeOptions(const TZeriruModuleOptionsEx &options) {
  if (!ReporterState().Active || ReporterState().Finalizing || &options != FindCurrentZeriruVuvOptions()) return;
  if (options.Enabled() && options.FreezeEnabled())
    StartFreezeWatch();
  else
    StopFreezeWatch();
}
