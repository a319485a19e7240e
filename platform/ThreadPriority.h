#pragma once
// What the report says of a thread of this process: its scheduling as a priority, its name, the
// symbol of its start routine.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// From the thread's scheduling class (sched_getscheduler) and nice value (getpriority): real-time
// classes 15 (time-critical), the idle class -15; otherwise nice -10 and below 2 (highest), -9 to -1
// 1 (above normal), 0 0 (normal), 1 to 14 -1 (below normal), 15 and above -2 (lowest). None when the
// thread is gone.
std::optional<std::int32_t> ThreadPriority(std::uint32_t threadId);

// The same mapping, for a scheduling class and a nice value.
std::int32_t PriorityOfScheduling(int policy, int nice);

// The name the thread carries (pthread_setname_np, else the program's), empty when it is gone.
std::string ThreadName(std::uint32_t threadId);

// The dynamic symbol that holds address, empty when none does.
std::string SymbolOfAddress(std::uintptr_t address);

}  // namespace platform
