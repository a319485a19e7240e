#pragma once
// The end of the bug report: the heading of the faulting code's listing, and the registers with a
// dump of the stack beside the code bytes at the fault.
#include <cstdint>
#include <string>
#include <vector>

#include <ucontext.h>

namespace platform {
class MemoryMap;
}
class TZeriruModuleOptions;

inline constexpr int kDumpRows = 16;
inline constexpr int kDumpBytesPerRow = 16;

struct TAssemblerPart {
  std::string Heading;
  std::string Text;
};

// With LogOptions bit 5: the listing under a rule as long as its longest line; both empty when the
// code at the address cannot be read. Without it: the bare heading and no listing.
TAssemblerPart AssemblerPart(std::uintptr_t exceptionAddress, const std::string &listing,
                             const TZeriruModuleOptions &options, const platform::MemoryMap &memory);

// The registers (RAX ... RIP, R8 ... R15) and, when the stack and the code are readable, 16 rows of
// stack slots beside 16 bytes each of the code at the exception address. The slots are written with
// their addresses in the thread's stack; their words come from stackCopy (the stack as it was at the
// raise, beginning at stackPointer) when one is given.
std::string CpuText(const ucontext_t *context, std::uintptr_t stackPointer, std::uintptr_t exceptionAddress,
                    const TZeriruModuleOptions &options, const platform::MemoryMap &memory,
                    const std::vector<std::uint8_t> *stackCopy = nullptr);
