// Random bytes: the decoder never fails, always consumes at least one byte and never reads past the
// bytes it is given. DISASM_FUZZ_COUNT sets the number of instructions per mode (a sanitizer build
// runs it with a few million, see docs/disassembler.md).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "crash/report/EDisAsm.h"

using zeriru::TDisAsm;
using zeriru::TDisAsmMode;
using zeriru::TRegUsage;

namespace {

size_t FuzzCount() {
  const char *env = std::getenv("DISASM_FUZZ_COUNT");
  return env ? std::strtoull(env, nullptr, 10) : 200000;
}

class DisAsmFuzz : public testing::TestWithParam<TDisAsmMode> {};

TEST_P(DisAsmFuzz, RandomBytesAlwaysDecodeWithinTheirBounds) {
  TDisAsm dis(GetParam());
  // Callbacks that change the text, with characters the templates use.
  dis.OnJump = [](void *, uint64_t, uint64_t, std::string &t) { t += "%c#Ev @g"; };
  dis.OnCall = dis.OnJump;
  dis.OnAddress = [](void *, uint64_t, uint64_t, std::string &t) { t = "%s4" + t; };
  dis.OnMemoryOperand = [](void *, const TRegUsage &, int, std::string &t) { t += "@"; };
  dis.OnImmediate = [](void *, uint64_t, int, std::string &t, bool) { t += "  ; '%'"; };
  std::mt19937_64 rng(GetParam() == TDisAsmMode::IA32 ? 1 : 2);
  const size_t count = FuzzCount();
  std::vector<uint8_t> buffer(4096);
  size_t offset = buffer.size();
  for (size_t n = 0; n < count; ++n) {
    if (offset + 32 > buffer.size()) {
      for (auto &b : buffer) b = uint8_t(rng());
      offset = 0;
    }
    // Mostly a long run of bytes; sometimes a short one so that instructions are cut off.
    const size_t avail = (rng() % 8 == 0) ? 1 + rng() % 15 : buffer.size() - offset;
    // A copy of exactly the bytes offered, so that the address sanitizer sees any read past them.
    std::vector<uint8_t> code(buffer.begin() + offset, buffer.begin() + offset + avail);
    size_t size = 0;
    const std::string text = dis.Disassemble(code, 0x400000 + offset, size);
    ASSERT_GE(size, 1u);
    ASSERT_LE(size, avail);
    ASSERT_FALSE(text.empty());
    offset += size;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DisAsmFuzz, testing::Values(TDisAsmMode::IA32, TDisAsmMode::X64));

TEST(DisAsmFuzzEdges, EmptyInputConsumesNothing) {
  const TDisAsm dis(TDisAsmMode::X64);
  size_t size = 7;
  EXPECT_EQ(dis.Disassemble({}, 0, size), "");
  EXPECT_EQ(size, 0u);
}

TEST(DisAsmFuzzEdges, LongPrefixRunsEndAtTheBytesGiven) {
  for (auto mode : {TDisAsmMode::IA32, TDisAsmMode::X64}) {
    const std::vector<uint8_t> prefixes(64, 0x66);
    const TDisAsm dis(mode);
    size_t size = 0;
    const std::string text = dis.Disassemble(prefixes, 0, size);
    EXPECT_EQ(size, prefixes.size());
    EXPECT_EQ(text.rfind("DB      $66, $66", 0), 0u) << text;
  }
}

}  // namespace
