#pragma once
// Thread facts the reporter needs on any thread, some of them from a signal handler: kernel thread ids,
// the bounds of the calling thread's stack, and whether a thread still runs.
#include <cstdint>

namespace platform {

// Kernel thread id of the calling thread (async-signal-safe after the first call on the thread).
std::uint32_t CurrentThreadId();
// The process id, which is the main thread's id.
std::uint32_t MainThreadId();
bool IsMainThread();

struct StackBounds {
  std::uintptr_t limit = 0;  // lowest usable address
  std::uintptr_t top = 0;    // one past the highest address
};

// Bounds of the calling thread's stack; found once per thread (not async-signal-safe the first time:
// call it when the thread starts).
StackBounds CurrentStackBounds();
// The cached bounds, or zeros when this thread has not asked yet. Async-signal-safe.
StackBounds CachedStackBounds();

// Stack pointer of the caller.
inline std::uintptr_t CurrentStackPointer() {
  std::uintptr_t sp;
  asm volatile("mov %%rsp, %0" : "=r"(sp));
  return sp;
}

// Where the main thread began: the program's entry point.
std::uintptr_t MainThreadStartRoutine();

// The thread with that id still exists in this process.
bool ThreadIsAlive(std::uint32_t threadId);

}  // namespace platform
