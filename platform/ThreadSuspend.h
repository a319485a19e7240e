#pragma once
// Holding another thread of the process still to read its registers and stack: a real-time signal sent
// with tgkill makes the target save its context and wait until it is let go. One thread is held at a
// time (the reporter's processing lock serialises the callers).
#include <ucontext.h>

#include <cstdint>
#include <vector>

namespace platform {

// The signal used; the handler is installed on first use.
int SuspendSignal();
bool InstallSuspendHandler();

// Holds the thread and copies its context; false when the thread did not answer within timeoutMs
// (ended, or blocking the signal).
bool SuspendThread(std::uint32_t threadId, ucontext_t &context, int timeoutMs = 500);
// Lets the held thread go on and waits until it has left the handler.
void ResumeThread();

// Keeps several threads still for a longer time (the whole processing of an exception), with a
// signal of its own. Returns how many answered within timeoutMs; ReleaseThreads lets them all go.
int HoldThreads(const std::vector<std::uint32_t> &threadIds, int timeoutMs = 200);
void ReleaseThreads();

}  // namespace platform
