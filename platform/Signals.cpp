/*
 * Installs the handler for synchronous fault signals on a per-thread alternate stack, and provides
 * helpers a handler can call: raw writes, number formatting, futex waits and a monotonic clock.
 * Only the first InstallFaultHandlers saves the earlier actions. RestoreFaultHandlers therefore
 * puts back what was there before any install. A thread_local object owns each thread's stack
 * block and releases it when the thread ends.
 */
#include "platform/Signals.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr int kSignalCount = sizeof(kFaultSignals) / sizeof(kFaultSignals[0]);
struct sigaction gPrevious[kSignalCount];
bool gInstalled = false;

// Room for the handler, the unwinder and the hand-over to the processing thread.
constexpr std::size_t kAlternateStackSize = 256 * 1024;

struct AlternateStack {
  void *block = nullptr;
  // Runs at thread exit. The stack is disabled before it is unmapped, so the kernel never delivers
  // a signal onto freed memory.
  ~AlternateStack() {
    if (!block) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(block, kAlternateStackSize);
  }
};
thread_local AlternateStack tAlternateStack;

}  // namespace

bool InstallFaultHandlers(FaultSignalHandler handler) {
  // The result is not checked; without an alternate stack, SA_ONSTACK leaves the handler running
  // on the thread's own stack.
  EnsureAlternateStack();
  struct sigaction action {};
  action.sa_sigaction = handler;
  // SA_NODEFER keeps the signal unblocked inside the handler, so it can arrive again even if the
  // handler is left by an exception.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  bool ok = true;
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction previous {};
    if (sigaction(kFaultSignals[i], &action, &previous) != 0) {
      ok = false;
      continue;
    }
    // A second install would otherwise save this module's own handler as the previous action, and
    // restoring would put that handler back.
    if (!gInstalled) gPrevious[i] = previous;
  }
  gInstalled = true;
  return ok;
}

void RestoreFaultHandlers() {
  if (!gInstalled) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFaultSignals[i], &gPrevious[i], nullptr);
  gInstalled = false;
}

void SetDefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

bool EnsureAlternateStack() {
  if (tAlternateStack.block) return true;
  void *block = mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  stack_t stack{};
  stack.ss_sp = block;
  stack.ss_size = kAlternateStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(block, kAlternateStackSize);
    return false;
  }
  tAlternateStack.block = block;
  return true;
}

void SafeWrite(int fd, const char *bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    // EINTR is retried. Any other error, or a zero-byte write, drops the rest of the output.
    if (n < 0 && errno == EINTR) continue;  // a signal came before anything was written
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

void SafeWrite(int fd, const char *text) { SafeWrite(fd, text, strlen(text)); }

void SafeFormatHex(char *out, std::uint64_t value, int count) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Digits are filled from the right, and higher digits beyond count are lost: 0x1234 with count 2
  // gives "34".
  for (int i = count - 1; i >= 0; --i) {
    out[i] = kDigits[value & 0xF];
    value >>= 4;
  }
}

std::size_t SafeFormatDecimal(char *out, std::uint64_t value) {
  // A 64-bit value has at most 20 decimal digits. For 407, reversed holds "704" and out receives
  // "407".
  char reversed[21];
  std::size_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  out[n] = 0;
  return n;
}

void SafeAppend(char *buffer, std::size_t capacity, const char *text) {
  std::size_t used = strlen(buffer);
  while (*text && used + 1 < capacity) buffer[used++] = *text++;
  buffer[used] = 0;
}

void FutexWait(std::atomic<std::int32_t> &word, std::int32_t expected, int timeoutMs) {
  timespec timeout{};
  timespec *limit = nullptr;
  if (timeoutMs >= 0) {
    timeout.tv_sec = timeoutMs / 1000;
    // 1500 ms becomes 1 s plus 500000000 ns.
    timeout.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
    limit = &timeout;
  }
  // The kernel returns at once if the word no longer equals expected. It also returns on a wake, a
  // timeout or a signal, so callers re-check the word in a loop.
  syscall(SYS_futex, reinterpret_cast<std::int32_t *>(&word), FUTEX_WAIT_PRIVATE, expected, limit, nullptr, 0);
}

void FutexWakeAll(std::atomic<std::int32_t> &word) {
  // 0x7FFFFFFF wakes every thread waiting on the word.
  syscall(SYS_futex, reinterpret_cast<std::int32_t *>(&word), FUTEX_WAKE_PRIVATE, 0x7FFFFFFF, nullptr, nullptr, 0);
}

std::int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// _exit skips atexit handlers and does not flush stdio buffers.
void ExitProcessNow(int code) { _exit(code); }

}  // namespace platform
