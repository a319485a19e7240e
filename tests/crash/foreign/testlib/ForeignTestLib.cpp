// A library without reporter data whose DWARF the tests read: from the file itself, from a separate
// debug file named by .gnu_debuglink, and not at all once stripped.
#include <cstdint>

namespace foreign_testlib {

struct Accumulator {
  // Out of line and not folded into the caller: an address of its own with a line of its own.
  __attribute__((noinline)) std::uint64_t Add(std::uint64_t value);
  std::uint64_t total = 0;
};

std::uint64_t Accumulator::Add(std::uint64_t value) {
  total += value * 3;
  return total;
}

}  // namespace foreign_testlib

extern "C" __attribute__((visibility("default"), noinline)) std::uint64_t ForeignTestLibSum(std::uint64_t count) {
  foreign_testlib::Accumulator a;
  std::uint64_t last = 0;
  for (std::uint64_t i = 0; i < count; ++i) last = a.Add(i);
  return last;
}
