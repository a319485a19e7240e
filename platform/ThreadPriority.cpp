/*
 * Describes a thread as the report needs it: its scheduling as a priority number, its name from
 * proc, and the dynamic symbol that holds an address, found with dladdr.
 */
#include "platform/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>

#include <dlfcn.h>

#include <cerrno>
#include <fstream>

namespace platform {

std::int32_t PriorityOfScheduling(int policy, int nice) {
  // The SCHED_RESET_ON_FORK flag may be or-ed into the policy, so it is stripped before the
  // comparisons.
  const int base = policy & ~SCHED_RESET_ON_FORK;
  if (base == SCHED_FIFO || base == SCHED_RR) return 15;
  if (base == SCHED_IDLE) return -15;
  // Nice -5 falls through to the next test and gives 1; nice 19 ends at -2.
  if (nice <= -10) return 2;
  if (nice < 0) return 1;
  if (nice == 0) return 0;
  if (nice < 15) return -1;
  return -2;
}

std::optional<std::int32_t> ThreadPriority(std::uint32_t threadId) {
  // On Linux a kernel thread id works as the pid here, so these calls give that one thread's
  // values.
  const int policy = sched_getscheduler(static_cast<pid_t>(threadId));
  if (policy < 0) return std::nullopt;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
  // -1 is a valid nice value, so errno, cleared first, is what marks a failure.
  if (nice == -1 && errno != 0) return std::nullopt;
  return PriorityOfScheduling(policy, nice);
}

std::string ThreadName(std::uint32_t threadId) {
  std::ifstream in("/proc/self/task/" + std::to_string(threadId) + "/comm");
  std::string name;
  // getline drops comm's trailing newline. The name is empty when the thread's file cannot be
  // opened.
  std::getline(in, name);
  return name;
}

std::string SymbolOfAddress(std::uintptr_t address) {
  Dl_info info{};
  if (address == 0 || ::dladdr(reinterpret_cast<void *>(address), &info) == 0 || !info.dli_sname) return {};
  return info.dli_sname;
}

}  // namespace platform
