#pragma once
// Synchronous fault signals on an alternate stack, and the async-signal-safe pieces the fault path
// may use: writing to standard error, formatting numbers, waiting on a futex word with a deadline.
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

using FaultSignalHandler = void (*)(int signal, siginfo_t *info, void *context);

// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGTRAP go to handler, on the alternate stack, with the
// signal not blocked inside the handler (a C++ exception may leave it). The previous actions are kept.
bool InstallFaultHandlers(FaultSignalHandler handler);
void RestoreFaultHandlers();
// Puts back the default action of signal (used before re-raising a fault nobody can handle).
void SetDefaultAction(int signal);

// Gives the calling thread an alternate signal stack, once; freed when the thread ends.
bool EnsureAlternateStack();

// Async-signal-safe output and formatting.
void SafeWrite(int fd, const char *text);
void SafeWrite(int fd, const char *bytes, std::size_t count);
// Writes value as count upper-case hexadecimal digits (count 16 for an address) into out, no NUL.
void SafeFormatHex(char *out, std::uint64_t value, int count);
// Writes value in decimal into out (at least 21 bytes), NUL-terminated; returns the length.
std::size_t SafeFormatDecimal(char *out, std::uint64_t value);
// Appends text to the NUL-terminated buffer of the given capacity, truncating.
void SafeAppend(char *buffer, std::size_t capacity, const char *text);

// Futex waits on a 32-bit word: returns when *word != expected or after timeoutMs (-1: no limit).
void FutexWait(std::atomic<std::int32_t> &word, std::int32_t expected, int timeoutMs);
void FutexWakeAll(std::atomic<std::int32_t> &word);
// Milliseconds of a monotonic clock (async-signal-safe).
std::int64_t MonotonicMs();

// Ends the process at once with the exit code, without running any handler.
[[noreturn]] void ExitProcessNow(int code);

}  // namespace platform
