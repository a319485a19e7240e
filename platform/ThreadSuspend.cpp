/*
 * Stops other threads of the process with real-time signals. SuspendThread and the handler share
 * the gState word. The requester sets kRequested and signals the target. The target's handler
 * moves the state to kSaving, copies its context into gContext, sets kHeld and waits. ResumeThread
 * then sets kReleased, and the handler sets kIdle and returns. gTarget and gContext are shared, so
 * only one suspension can run at a time, and each successful SuspendThread needs a ResumeThread.
 * HoldThreads uses a second signal and counts the threads that answer in gHeldCount.
 */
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
  // A signal reaching any thread other than the current target does nothing.
  if (gTarget.load() == CurrentThreadId()) {
    std::int32_t expected = kRequested;
    // The exchange succeeds only while the request still stands. Once the state is kSaving, the
    // requester's withdrawal, which expects kRequested, can no longer succeed during the copy.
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

// The hold signal is SIGRTMAX - 4, so the two mechanisms never receive each other's signal.
int SuspendSignal() { return SIGRTMAX - 3; }

bool InstallSuspendHandler() {
  if (gHandlerInstalled.load()) return true;
  struct sigaction action {};
  action.sa_sigaction = OnSuspendSignal;
  // SA_RESTART lets system calls interrupted in the target carry on after the handler.
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SuspendSignal(), &action, nullptr) != 0) return false;
  gHandlerInstalled.store(true);
  return true;
}

bool SuspendThread(std::uint32_t threadId, ucontext_t &context, int timeoutMs) {
  // A thread cannot suspend itself, because its handler would wait forever for its own release.
  if (!InstallSuspendHandler() || threadId == CurrentThreadId()) return false;
  gTarget.store(threadId);
  gState.store(kRequested);
  if (syscall(SYS_tgkill, getpid(), threadId, SuspendSignal()) != 0) {
    gState.store(kIdle);
    gTarget.store(0);
    return false;
  }
  // With timeoutMs 500 at clock 10000, the deadline is 10500.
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
      // The exchange failed, so the state is kSaving or kHeld; the loop waits for kHeld.
      continue;  // it answered just now
    }
    // Sleeps only while the state still equals what was just read.
    FutexWait(gState, state, static_cast<int>(left));
  }
  memcpy(&context, &gContext, sizeof(ucontext_t));
  return true;
}

void ResumeThread() {
  if (gState.load() != kHeld) return;
  gState.store(kReleased, std::memory_order_release);
  FutexWakeAll(gState);
  // Waits up to 1000 ms for the handler to set kIdle. gTarget is cleared even if it never does.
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

namespace {

std::atomic<bool> gHolding{false};
std::atomic<std::int32_t> gHoldGeneration{0};
std::atomic<std::int32_t> gHeldCount{0};
std::atomic<bool> gHoldHandlerInstalled{false};

int HoldSignal() { return SIGRTMAX - 4; }

void OnHoldSignal(int, siginfo_t *, void *) {
  int savedErrno = errno;
  // The generation is read first, so a release after this point changes it and ends the wait
  // below.
  const std::int32_t generation = gHoldGeneration.load(std::memory_order_acquire);
  if (gHolding.load()) {
    gHeldCount.fetch_add(1);
    FutexWakeAll(gHeldCount);
    while (gHolding.load() && gHoldGeneration.load(std::memory_order_acquire) == generation)
      FutexWait(gHoldGeneration, generation, 100);
    gHeldCount.fetch_sub(1);
    FutexWakeAll(gHeldCount);
  }
  errno = savedErrno;
}

}  // namespace

int HoldThreads(const std::vector<std::uint32_t> &threadIds, int timeoutMs) {
  if (!gHoldHandlerInstalled.load()) {
    struct sigaction action {};
    action.sa_sigaction = OnHoldSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(HoldSignal(), &action, nullptr) != 0) return 0;
    gHoldHandlerInstalled.store(true);
  }
  // The count is reset before any signal goes out, so only this round's answers are counted.
  gHeldCount.store(0);
  gHolding.store(true);
  int sent = 0;
  for (std::uint32_t id : threadIds)
    if (id != CurrentThreadId() && syscall(SYS_tgkill, getpid(), id, HoldSignal()) == 0) ++sent;
  const std::int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    std::int32_t held = gHeldCount.load();
    // Stops once every signalled thread has answered or the deadline passes; the result can be
    // lower than sent.
    if (held >= sent) break;
    std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    FutexWait(gHeldCount, held, static_cast<int>(left));
  }
  return gHeldCount.load();
}

void ReleaseThreads() {
  if (!gHolding.load()) return;
  gHolding.store(false);
  // Bumping the generation changes the futex word the handlers sleep on; clearing gHolding alone
  // would not wake them.
  gHoldGeneration.fetch_add(1, std::memory_order_release);
  FutexWakeAll(gHoldGeneration);
  // Waits up to one second for every handler to leave.
  const std::int64_t deadline = MonotonicMs() + 1000;
  for (;;) {
    std::int32_t held = gHeldCount.load();
    if (held <= 0) break;
    std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    FutexWait(gHeldCount, held, static_cast<int>(left));
  }
}

}  // namespace platform
