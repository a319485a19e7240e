#include "platform/ThreadSuspend.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Signals.h"
#include "platform/Threads.h"

namespace platform {

namespace {

enum : std::int32_t { kIdle = 0, kRequested = 1, kHeld = 2, kReleased = 3, kSaving = 4 };

std::atomic<std::int32_t> gState{kIdle};
std::atomic<std::uint32_t> gTarget{0};
ucontext_t gContext;
std::atomic<bool> gHandlerInstalled{false};

void OnSuspendSignal(int, siginfo_t *, void *context) {
  int savedErrno = errno;
  if (gTarget.load() == CurrentThreadId()) {
    std::int32_t expected = kRequested;
    if (gState.compare_exchange_strong(expected, kSaving)) {
      memcpy(&gContext, context, sizeof(ucontext_t));
      // The copy is published by the state change.
      gState.store(kHeld, std::memory_order_release);
      FutexWakeAll(gState);
      while (gState.load(std::memory_order_acquire) == kHeld) FutexWait(gState, kHeld, -1);
      gState.store(kIdle, std::memory_order_release);
      FutexWakeAll(gState);
    }
  }
  errno = savedErrno;
}

}  // namespace

int SuspendSignal() { return SIGRTMAX - 3; }

bool InstallSuspendHandler() {
  if (gHandlerInstalled.load()) return true;
  struct sigaction action {};
  action.sa_sigaction = OnSuspendSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SuspendSignal(), &action, nullptr) != 0) return false;
  gHandlerInstalled.store(true);
  return true;
}

bool SuspendThread(std::uint32_t threadId, ucontext_t &context, int timeoutMs) {
  if (!InstallSuspendHandler() || threadId == CurrentThreadId()) return false;
  gTarget.store(threadId);
  gState.store(kRequested);
  if (syscall(SYS_tgkill, getpid(), threadId, SuspendSignal()) != 0) {
    gState.store(kIdle);
    gTarget.store(0);
    return false;
  }
  const std::int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    std::int32_t state = gState.load(std::memory_order_acquire);
    if (state == kHeld) break;
    std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) {
      // A signal arriving later finds the request withdrawn and returns at once.
      std::int32_t expected = kRequested;
      if (gState.compare_exchange_strong(expected, kIdle)) {
        gTarget.store(0);
        return false;
      }
      continue;  // it answered just now
    }
    FutexWait(gState, state, static_cast<int>(left));
  }
  memcpy(&context, &gContext, sizeof(ucontext_t));
  return true;
}

void ResumeThread() {
  if (gState.load() != kHeld) return;
  gState.store(kReleased, std::memory_order_release);
  FutexWakeAll(gState);
  const std::int64_t deadline = MonotonicMs() + 1000;
  for (;;) {
    std::int32_t state = gState.load(std::memory_order_acquire);
    if (state == kIdle) break;
    std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    FutexWait(gState, state, static_cast<int>(left));
  }
  gTarget.store(0);
}

}  // namespace platform
