// The stack scan: which call forms it accepts before a candidate return address, the 102400-byte
// limit, stale words, hidden repeats and the starter stack.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "crash/capture/ZeriruCallStack.h"

namespace {

// A page of code: NOPs with one instruction placed to end at a fixed return address.
class CodePage {
 public:
  // The instruction under test ends at this offset, so ReturnAddress is block_ plus 512.
  static constexpr std::size_t kReturnOffset = 512;
  // Maps one writable page, fills it and places the instruction, then switches the page to read
  // and execute. CallInstructionBefore is expected to accept only addresses in executable memory.
  explicit CodePage(const std::vector<std::uint8_t> &instruction) {
    block_ =
        static_cast<std::uint8_t *>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    std::memset(block_, 0x90, 4096);
    std::memcpy(block_ + kReturnOffset - instruction.size(), instruction.data(), instruction.size());
    mprotect(block_, 4096, PROT_READ | PROT_EXEC);
  }
  ~CodePage() { munmap(block_, 4096); }
  std::uintptr_t ReturnAddress() const { return reinterpret_cast<std::uintptr_t>(block_) + kReturnOffset; }

 private:
  std::uint8_t *block_;
};

struct CallForm {
  const char *name;
  std::vector<std::uint8_t> bytes;
  // Bytes before the return address that the call occupies; 0 when the form is not a call.
  int callLength;  // 0: not a call
};

class CallForms : public ::testing::TestWithParam<CallForm> {};

TEST_P(CallForms, CallStartsRightBeforeTheReturnAddress) {
  const CallForm &form = GetParam();
  CodePage page(form.bytes);
  TReadableMemory memory;
  std::uintptr_t target = 0;
  // Returns where the call starts, or 0 when the bytes before the return address are not a call;
  // target may receive the call's destination.
  std::uintptr_t start = CallInstructionBefore(page.ReturnAddress(), memory, &target);
  if (form.callLength == 0) {
    EXPECT_EQ(start, 0u);
  } else {
    EXPECT_EQ(start, page.ReturnAddress() - static_cast<std::uintptr_t>(form.callLength));
  }
}

const CallForm kForms[] = {
    {"direct", {0xE8, 0, 0, 0, 0}, 5},
    {"register", {0xFF, 0xD0}, 2},
    {"register_rex", {0x41, 0xFF, 0xD3}, 3},
    {"memory_at_register", {0xFF, 0x10}, 2},
    {"memory_at_stack_pointer", {0xFF, 0x14, 0x24}, 3},
    {"memory_disp8", {0xFF, 0x50, 0x08}, 3},
    {"memory_stack_disp8", {0xFF, 0x54, 0x24, 0x08}, 4},
    {"memory_rex_disp8", {0x41, 0xFF, 0x54, 0x24, 0x08}, 5},
    {"memory_disp32", {0xFF, 0x90, 0x00, 0x01, 0x00, 0x00}, 6},
    {"memory_stack_disp32", {0xFF, 0x94, 0x24, 0x00, 0x01, 0x00, 0x00}, 7},
    {"rip_relative", {0xFF, 0x15, 0xF0, 0xFF, 0xFF, 0xFF}, 6},
    {"jump_through_register", {0xFF, 0xE0}, 0},
    {"push", {0xFF, 0x30}, 0},
    {"no_call", {0x90, 0x90, 0x90}, 0},
};

INSTANTIATE_TEST_SUITE_P(Forms, CallForms, ::testing::ValuesIn(kForms),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CallForms, DirectCallToUnreadableTargetIsNoCall) {
  // Displacement 0x40000000 lands far outside every mapping.
  CodePage page({0xE8, 0x00, 0x00, 0x00, 0x40});
  TReadableMemory memory;
  // A direct call whose destination is not readable memory is not taken as a call.
  EXPECT_EQ(CallInstructionBefore(page.ReturnAddress(), memory, nullptr), 0u);
}

TEST(CallForms, ReturnAddressOutsideCodeIsNoCall) {
  // The bytes of a two-byte register call sit in heap data ending at offset 60. Heap data is not
  // executable, so 0 is expected.
  std::vector<std::uint8_t> data(64, 0x90);
  data[58] = 0xFF;
  data[59] = 0xD0;
  TReadableMemory memory;
  EXPECT_EQ(CallInstructionBefore(reinterpret_cast<std::uintptr_t>(data.data()) + 60, memory, nullptr), 0u);
}

// Gives every entry one module and a procedure name, so that repeats can be hidden.
void NamedEverything(std::uintptr_t, std::uint32_t, TZeriruStackEntry &entry, bool, bool) {
  entry.ModuleHandle = 1;
  entry.Kind = kEntryProcedure;
}

class ScanTest : public ::testing::Test {
 protected:
  // Clears the resolve handler so that NamedEverything does not carry over into later tests.
  void TearDown() override { SetResolveAddressHandler(nullptr); }
  // Turns off call targets and sets thread id 7, so each stack word that holds a return address
  // yields exactly one entry.
  TStackScanOptions NoTargets() {
    TStackScanOptions options;
    options.AddCallTargets = false;
    options.ThreadId = 7;
    return options;
  }
};

TEST_F(ScanTest, StaleWordIsReportedAndOnlyWithinTheScanLimit) {
  CodePage page({0xFF, 0xD0});
  // 25600 words (204800 bytes). Word 100 sits 800 bytes in, and word 18750 sits 150000 bytes in,
  // past the 102400-byte limit, so only the first is reported.
  std::vector<std::uint64_t> stack(200 * 1024 / 8, 0);
  stack[100] = page.ReturnAddress();             // 800 bytes in
  stack[150000 / 8] = page.ReturnAddress() + 0;  // beyond 102400 bytes
  TReadableMemory memory;
  TZeriruStackList list;
  auto sp = reinterpret_cast<std::uintptr_t>(stack.data());
  AppendCallStack(list, 0, sp, sp + stack.size() * 8, NoTargets(), memory);
  ASSERT_EQ(list.Count(), 1);
  // The entry is the call site, the 2-byte call just before the return address, not the return
  // address itself.
  EXPECT_EQ(list.Item(0).Address, page.ReturnAddress() - 2);
  EXPECT_EQ(list.Item(0).ThreadId, 7u);
  EXPECT_FALSE(list.Item(0).IsFaultAddress);
}

TEST_F(ScanTest, FaultAddressComesFirstAndDirectCallTargetsBeforeTheirCallSite) {
  CodePage page({0xE8, 0xF0, 0xFF, 0xFF, 0xFF});  // calls 16 bytes before the return address
  std::vector<std::uint64_t> stack(16, 0);
  stack[3] = page.ReturnAddress();
  TReadableMemory memory;
  TZeriruStackList list;
  auto sp = reinterpret_cast<std::uintptr_t>(stack.data());
  TStackScanOptions options;
  // Default options add call targets, so the list is the fault address 0x1234, then the direct
  // call's target at ret-16, then the call site at ret-5.
  AppendCallStack(list, 0x1234, sp, sp + stack.size() * 8, options, memory);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Item(0).IsFaultAddress);
  EXPECT_EQ(list.Item(0).Address, 0x1234u);
  EXPECT_EQ(list.Item(0).Kind, kEntryNoModule);
  EXPECT_EQ(list.Item(1).Address, page.ReturnAddress() - 16);
  EXPECT_EQ(list.Item(2).Address, page.ReturnAddress() - 5);
}

TEST_F(ScanTest, RepeatedAddressKeepsOnlyItsLastOccurrenceVisible) {
  SetResolveAddressHandler(NamedEverything);
  CodePage page({0xFF, 0xD2});
  std::vector<std::uint64_t> stack(16, 0);
  stack[1] = page.ReturnAddress();
  stack[5] = page.ReturnAddress();
  TReadableMemory memory;
  TZeriruStackList list;
  auto sp = reinterpret_cast<std::uintptr_t>(stack.data());
  // Words 1 and 5 hold the same return address. The earlier entry is shown as kEntryNoModule and
  // the later one keeps the procedure kind.
  AppendCallStack(list, 0, sp, sp + stack.size() * 8, NoTargets(), memory);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(0).Kind, kEntryNoModule);
  EXPECT_EQ(list.Item(1).Kind, kEntryProcedure);
}

TEST_F(ScanTest, StarterStackEntriesBelongToTheStarter) {
  CodePage page({0xFF, 0xD0});
  std::vector<std::uint64_t> words(8, 0);
  words[2] = page.ReturnAddress();
  TZeriruThreadEntry entry;
  entry.StarterThreadId = 42;
  entry.StarterStack =
      std::make_shared<const std::string>(reinterpret_cast<const char *>(words.data()), words.size() * 8);
  TReadableMemory memory;
  TZeriruStackList list;
  // Scans the saved starter bytes instead of live memory; the one return address at word 2 is
  // attributed to thread 42 and marked as not live.
  AppendStarterStack(list, entry, memory);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Item(0).ThreadId, 42u);
  EXPECT_FALSE(list.Item(0).IsLiveStack);
  EXPECT_EQ(list.Item(0).Source, TStackEntrySource::StarterStack);
}

TEST(HiddenUnitsTest, ReporterUnitsAreHiddenOthersNot) {
  EXPECT_TRUE(IsHiddenUnit("ECore.cpp"));
  EXPECT_TRUE(IsHiddenUnit("crash/capture/ExceptionLog.cpp"));
  EXPECT_TRUE(IsHiddenUnit("ecore.CPP"));  // unit names compare without regard to case
  EXPECT_TRUE(IsHiddenUnit("EXCEPTIONLOG.cpp"));
  EXPECT_FALSE(IsHiddenUnit("UMirlon.cpp"));
  // The test also requires the list of hidden units to be sorted.
  EXPECT_TRUE(std::is_sorted(HiddenUnits().begin(), HiddenUnits().end()));
}

TEST(ReadableMemoryTest, FilePagesPastTheEndOfTheFileAreNotReadable) {
  char path[] = "/tmp/zeriru_probeXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  // Two pages are mapped over a one-page file. Touching the second page would fault, so IsReadable
  // must reject it without reading it.
  void *map = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto base = reinterpret_cast<std::uintptr_t>(map);
  TReadableMemory memory;
  EXPECT_TRUE(memory.IsReadable(base, 4096));
  EXPECT_FALSE(memory.IsReadable(base + 4096, 8));
  munmap(map, 8192);
  close(fd);
  unlink(path);
}

}  // namespace
