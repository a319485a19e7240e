// The processing thread held in a signal handler: alive, idle, and never taking a fault.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "crash/capture/ECore.h"

namespace {
std::atomic<bool> gHeld{false};
void HoldHere(int) {
  gHeld = true;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
}  // namespace

// Holds the processing thread, then faults: a read of an unmapped address, or abort().
__attribute__((noinline)) int HeldProcessingFault(bool abort) {
  const int holdSignal = SIGRTMAX - 6;  // one the reporter does not use
  struct sigaction action {};
  action.sa_handler = HoldHere;
  sigaction(holdSignal, &action, nullptr);
  syscall(SYS_tgkill, getpid(), static_cast<pid_t>(ExceptionThreadId()), holdSignal);
  while (!gHeld) std::this_thread::yield();
  if (abort) std::abort();
  volatile int *volatile unmapped = reinterpret_cast<volatile int *>(16);
  return *unmapped;
}
