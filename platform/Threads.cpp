/*
 * Gives facts about the calling thread, cached per thread so that later reads from a signal
 * handler make no unsafe calls. It also tells whether a thread of the process still exists, and
 * where the main thread began.
 */
#include "platform/Threads.h"

#include <pthread.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
thread_local std::uint32_t tCachedId = 0;
thread_local StackBounds tBounds;
}  // namespace

std::uint32_t CurrentThreadId() {
  // 0 marks "not yet asked", since the kernel never gives a thread id of 0.
  if (tCachedId == 0) tCachedId = static_cast<std::uint32_t>(syscall(SYS_gettid));
  return tCachedId;
}

std::uint32_t MainThreadId() { return static_cast<std::uint32_t>(getpid()); }

bool IsMainThread() { return CurrentThreadId() == MainThreadId(); }

StackBounds CurrentStackBounds() {
  // A top of 0 means the bounds are not known yet. If pthread_getattr_np fails they stay zero, and
  // the next call tries again.
  if (tBounds.top != 0) return tBounds;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void *base = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0) {
      // pthread_attr_getstack gives the lowest address, so top is base + size.
      tBounds.limit = reinterpret_cast<std::uintptr_t>(base);
      tBounds.top = tBounds.limit + size;
    }
    pthread_attr_destroy(&attr);
  }
  return tBounds;
}

StackBounds CachedStackBounds() { return tBounds; }

bool ThreadIsAlive(std::uint32_t threadId) {
  if (threadId == 0) return false;
  // Signal 0 only checks that the thread exists. Any error other than ESRCH, such as EPERM, still
  // counts as alive.
  return syscall(SYS_tgkill, getpid(), threadId, 0) == 0 || errno != ESRCH;
}

// AT_ENTRY in the auxiliary vector holds the program's entry point.
std::uintptr_t MainThreadStartRoutine() { return static_cast<std::uintptr_t>(getauxval(AT_ENTRY)); }

}  // namespace platform
