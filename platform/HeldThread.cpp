/*
 * Holds one thread inside a real-time signal handler so another thread can read its saved context.
 * Both sides share one static THold. The holder moves State from Idle to Requested and signals the
 * target. The handler saves the context and marks Held, then waits until ReleaseHeldThread sets
 * Released, and answers by returning to Idle. Futex waits and wakes on State carry each handoff.
 */
#include "platform/HeldThread.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/Signals.h"
#include "platform/Threads.h"

namespace platform {

namespace {

// Saving keeps the holder from withdrawing a request while the context is being copied.
enum : std::int32_t { kIdle = 0, kRequested = 1, kSaving = 2, kHeld = 3, kReleased = 4 };

// The one hold: the signal handler reaches it without locks.
struct THold {
  std::atomic<std::int32_t> State{kIdle};
  std::atomic<std::uint32_t> Target{0};
  ucontext_t Context;
  std::once_flag Installed;
  bool HandlerReady = false;
};

THold &Hold() {
  static THold hold;
  return hold;
}

int HoldSignal() { return SIGRTMAX - 5; }

void OnHoldSignal(int, siginfo_t *, void *context) {
  const int savedErrno = errno;
  THold &hold = Hold();
  std::int32_t expected = kRequested;
  // The target check makes a signal that reaches another thread do nothing; the CAS makes one that
  // arrives after a withdrawn request do nothing.
  if (hold.Target.load() == CurrentThreadId() && hold.State.compare_exchange_strong(expected, kSaving)) {
    std::memcpy(&hold.Context, context, sizeof(ucontext_t));
    hold.State.store(kHeld, std::memory_order_release);
    FutexWakeAll(hold.State);
    while (hold.State.load(std::memory_order_acquire) == kHeld) FutexWait(hold.State, kHeld, -1);
    hold.State.store(kIdle, std::memory_order_release);
    FutexWakeAll(hold.State);
  }
  errno = savedErrno;
}

bool InstallHandler() {
  THold &hold = Hold();
  std::call_once(hold.Installed, [&] {
    struct sigaction action {};
    action.sa_sigaction = OnHoldSignal;
    // SA_RESTART lets system calls interrupted in the target resume after its release.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    hold.HandlerReady = sigaction(HoldSignal(), &action, nullptr) == 0;
  });
  return hold.HandlerReady;
}

}  // namespace

bool HoldThreadWithContext(std::uint32_t threadId, ucontext_t &context, int timeoutMs) {
  THold &hold = Hold();
  // A thread cannot hold itself: its handler would wait for a release that never comes.
  if (!InstallHandler() || threadId == CurrentThreadId()) return false;
  std::int32_t idle = kIdle;
  // One hold at a time: the CAS fails while any other hold is in progress.
  if (!hold.State.compare_exchange_strong(idle, kRequested)) return false;
  hold.Target.store(threadId);
  if (syscall(SYS_tgkill, getpid(), threadId, HoldSignal()) != 0) {
    hold.Target.store(0);
    hold.State.store(kIdle);
    return false;
  }
  const std::int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    const std::int32_t state = hold.State.load(std::memory_order_acquire);
    if (state == kHeld) break;
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) {
      // A signal arriving later finds the request withdrawn and returns at once.
      std::int32_t expected = kRequested;
      if (hold.State.compare_exchange_strong(expected, kIdle)) {
        hold.Target.store(0);
        return false;
      }
      // The CAS failed because the handler already moved to Saving or Held, so the loop waits for
      // Held.
      continue;  // it answered just now
    }
    FutexWait(hold.State, state, static_cast<int>(left));
  }
  std::memcpy(&context, &hold.Context, sizeof(ucontext_t));
  return true;
}

void ReleaseHeldThread() {
  THold &hold = Hold();
  if (hold.State.load() != kHeld) return;
  hold.State.store(kReleased, std::memory_order_release);
  FutexWakeAll(hold.State);
  // Waits up to 1000 ms for the handler to reach Idle; Target is cleared either way.
  const std::int64_t deadline = MonotonicMs() + 1000;
  for (;;) {
    const std::int32_t state = hold.State.load(std::memory_order_acquire);
    if (state == kIdle) break;
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    FutexWait(hold.State, state, static_cast<int>(left));
  }
  hold.Target.store(0);
}

}  // namespace platform
