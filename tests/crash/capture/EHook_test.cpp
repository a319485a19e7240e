/*
 * Tests the code patches: HookCode writes a 5-byte jump over a routine's first instructions and
 * returns a trampoline that runs the moved instructions and jumps back, with short jumps and
 * RIP-relative operands rewritten. UnhookCode and EHookDone put the bytes back. HookImport
 * redirects a library routine as seen through a module's GOT, and PatchVmtSlot/RestoreVmtSlot swap
 * a virtual table slot. The hand-written assembly routines give fixed instruction shapes to move.
 * The hooks are global, so each test removes its own, mostly through EHookDone, before the next
 * test starts.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "crash/capture/EHook.h"
#include "crash/capture/InstructionLength.h"

extern "C" {
// Supplied by the test library CAPTURE_TESTLIB_FILE; unhooked, CaptureTestLibTwice(21) returns 42.
int CaptureTestLibTwice(int x);
// Read RIP-relative by zt_short_jump_routine and by CompiledRoutine, so moving those loads must
// keep them pointing at 100.
int zt_value = 100;
int zt_short_jump_routine(int x);
int zt_call_routine(int x);
int zt_loop_routine(int x);
int zt_tiny_routine(int x);
}

// Routines whose first instructions the trampoline must move: a short conditional jump leaving the
// copied bytes followed by a RIP-relative load; a call with a 32-bit displacement; a short jump that
// stays inside the copied bytes.
asm(R"(
  .text
  .p2align 4
  .globl zt_short_jump_routine
  .type zt_short_jump_routine, @function
zt_short_jump_routine:
  testl %edi, %edi
  js 1f
  movl zt_value(%rip), %eax
  addl %edi, %eax
  ret
1:
  movl $-1, %eax
  ret
  .size zt_short_jump_routine, .-zt_short_jump_routine

  .p2align 4
  .type zt_helper, @function
zt_helper:
  movl $40, %eax
  ret
  .size zt_helper, .-zt_helper

  .p2align 4
  .globl zt_call_routine
  .type zt_call_routine, @function
zt_call_routine:
  pushq %rbx
  call zt_helper
  addl %edi, %eax
  popq %rbx
  ret
  .size zt_call_routine, .-zt_call_routine

  .p2align 4
  .globl zt_loop_routine
  .type zt_loop_routine, @function
zt_loop_routine:
  xorl %eax, %eax
  jmp 2f
2:
  addl %edi, %eax
  addl %edi, %eax
  ret
  .size zt_loop_routine, .-zt_loop_routine

  .globl zt_tiny_routine
  .type zt_tiny_routine, @function
zt_tiny_routine:
  movl %edi, %eax
  ret
  .size zt_tiny_routine, .-zt_tiny_routine
  .byte 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90
)");

// Virtual slots: classes with external linkage, so that calls through them stay virtual.
namespace zt {
struct Shape {
  virtual ~Shape() = default;
  virtual int Sides() const { return 0; }
};
struct Square : Shape {
  int Sides() const override { return 4; }
};
}  // namespace zt
using zt::Shape;
using zt::Square;

namespace {

using IntFn = int (*)(int);

// Set by each hook test; the replacement calls through it, so a hooked routine returns the
// original result plus 1000.
IntFn gTrampoline = nullptr;
int ReplacementAddThousand(int x) { return gTrampoline(x) + 1000; }

// The first 16 bytes, kept to prove that removing a hook restores the routine byte for byte.
std::vector<std::uint8_t> FirstBytes(const void *routine, std::size_t n = 16) {
  const auto *p = static_cast<const std::uint8_t *>(routine);
  return {p, p + n};
}

// Calls through a pointer the compiler cannot see through.
int CallOpaque(IntFn f, int x) {
  // The volatile copy stops the compiler from inlining or calling the routine directly, so the
  // patched bytes really run.
  IntFn volatile target = f;
  return target(x);
}

struct HookCase {
  const char *name;
  IntFn routine;
  int argument;
  int original;
};

class HookCodeCases : public testing::TestWithParam<HookCase> {
 protected:
  void TearDown() override { EHookDone(); }
};

// Each case checks the original result, then the result through the hook and through the
// trampoline. Hooking a second time returns the same trampoline and the count stays 1. Unhooking
// restores the bytes, and a second unhook returns false.
TEST_P(HookCodeCases, ReplacementRunsAndTrampolineReachesTheOriginal) {
  const auto &c = GetParam();
  ASSERT_EQ(CallOpaque(c.routine, c.argument), c.original);
  const auto before = FirstBytes(reinterpret_cast<void *>(c.routine));
  gTrampoline = HookCode(c.routine, &ReplacementAddThousand, c.name);
  ASSERT_NE(gTrampoline, nullptr);
  // The routine now starts with 0xE9, the opcode of the 5-byte jump that the later test checks in
  // the stub.
  EXPECT_EQ(FirstBytes(reinterpret_cast<void *>(c.routine))[0], 0xE9);
  EXPECT_EQ(CallOpaque(c.routine, c.argument), c.original + 1000);
  EXPECT_EQ(CallOpaque(gTrampoline, c.argument), c.original);
  EXPECT_EQ(HookCode(c.routine, &ReplacementAddThousand, c.name), gTrampoline) << "hooked once";
  EXPECT_EQ(HookedCodeCount(), 1u);
  EXPECT_TRUE(UnhookCode(reinterpret_cast<void *>(c.routine)));
  EXPECT_EQ(FirstBytes(reinterpret_cast<void *>(c.routine)), before);
  EXPECT_EQ(CallOpaque(c.routine, c.argument), c.original);
  EXPECT_FALSE(UnhookCode(reinterpret_cast<void *>(c.routine)));
}

// A compiler-made routine: CompiledRoutine(4) adds 0, 100, 200 and 300 from zt_value, giving 600.
__attribute__((noinline)) int CompiledRoutine(int x) {
  int sum = 0;
  for (int i = 0; i < x; ++i) sum += i * zt_value;
  return sum;
}

// Expected originals: 100 + 5 = 105, the negative branch -1, zt_helper's 40 + 2 = 42, 4 + 4 = 8.
INSTANTIATE_TEST_SUITE_P(
    EHook, HookCodeCases,
    testing::Values(HookCase{"ShortJumpOutAndRipLoad", &zt_short_jump_routine, 5, 105},
                    HookCase{"ShortJumpTakenThroughStub", &zt_short_jump_routine, -3, -1},
                    HookCase{"CallWithDisplacement", &zt_call_routine, 2, 42},
                    HookCase{"ShortJumpInsideCopiedBytes", &zt_loop_routine, 4, 8},
                    HookCase{"CompiledRoutine", &CompiledRoutine, 4, 600}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EHook, ShortJumpLeavingTheCopiedBytesBecomesAFiveByteJump) {
  gTrampoline = HookCode(&zt_short_jump_routine, &ReplacementAddThousand, "zt_short_jump_routine");
  // test (2) + js (2) + mov rip (6) are copied, then the jump back; the js now leads to a 5-byte jump
  // to the label.
  const auto *t = reinterpret_cast<const std::uint8_t *>(gTrampoline);
  EXPECT_EQ(t[2], 0x78);
  // The js sits at offset 2 and its displacement byte at t[3], so it leads to t+4 plus that signed
  // byte. It must reach the stub placed after the 10 copied bytes and the 5-byte jump back.
  const std::uint8_t *stub = t + 4 + static_cast<std::int8_t>(t[3]);
  EXPECT_EQ(stub, t + 10 + 5);
  ASSERT_EQ(stub[0], 0xE9);
  std::int32_t rel;
  std::memcpy(&rel, stub + 1, 4);
  // 13 is test (2) + js (2) + mov (6) + add (2) + ret (1), the offset of the code at label 1.
  const auto *label = reinterpret_cast<const std::uint8_t *>(&zt_short_jump_routine) + 13;
  EXPECT_EQ(stub + 5 + rel, label);
  EXPECT_EQ(label[0], 0xB8) << "mov $-1, %eax";
  EHookDone();
}

// A null routine raises EProcNull, whose message quotes the given name.
TEST(EHook, NullRoutineRaisesProcNull) {
  try {
    HookCode(nullptr, reinterpret_cast<void *>(&ReplacementAddThousand), "Missing");
    FAIL();
  } catch (const EProcNull &e) {
    EXPECT_STREQ(e.what(), "Cannot hook a null procedure (\"Missing\").");
    EXPECT_EQ(e.ClassName(), "EProcNull");
  }
}

// Nothing is written when the start cannot be decoded; the first byte is checked afterwards.
TEST(EHook, UndecodableStartRaisesHookingError) {
  // A readable page of bytes that are no instruction in 64-bit mode.
  static std::uint8_t bad[64];
  std::memset(bad, 0x06, sizeof bad);
  try {
    HookCode(bad, reinterpret_cast<void *>(&ReplacementAddThousand), "Bad");
    FAIL();
  } catch (const EHookingError &e) {
    EXPECT_STREQ(e.what(), "Cannot hook the procedure \"Bad\".");
  }
  EXPECT_EQ(bad[0], 0x06);
}

// The routine is refused even though eight padding bytes follow it. Its bytes and behaviour stay
// unchanged.
TEST(EHook, RoutineShorterThanTheJumpIsRefused) {
  const auto before = FirstBytes(reinterpret_cast<void *>(&zt_tiny_routine));
  try {
    HookCode(&zt_tiny_routine, &ReplacementAddThousand, "zt_tiny_routine");
    FAIL();
  } catch (const EHookingError &e) {
    EXPECT_STREQ(e.what(), "Cannot hook the procedure \"zt_tiny_routine\".");
  }
  EXPECT_EQ(FirstBytes(reinterpret_cast<void *>(&zt_tiny_routine)), before);
  EXPECT_EQ(CallOpaque(&zt_tiny_routine, 7), 7);
}

TEST(EHook, DoneRestoresEveryCodePatch) {
  const auto a = FirstBytes(reinterpret_cast<void *>(&zt_call_routine));
  const auto b = FirstBytes(reinterpret_cast<void *>(&zt_loop_routine));
  // Done undoes both hooks together and brings the count back to zero.
  EHookInit();
  HookCode(&zt_call_routine, &ReplacementAddThousand, "a");
  HookCode(&zt_loop_routine, &ReplacementAddThousand, "b");
  EXPECT_EQ(HookedCodeCount(), 2u);
  EHookDone();
  EXPECT_EQ(HookedCodeCount(), 0u);
  EXPECT_EQ(FirstBytes(reinterpret_cast<void *>(&zt_call_routine)), a);
  EXPECT_EQ(FirstBytes(reinterpret_cast<void *>(&zt_loop_routine)), b);
}

TEST(EHook, WriteJumpAndFollowImportStub) {
  // jmp [rip+0] followed by the pointer, as a PLT entry reaches the GOT.
  alignas(16) static std::uint8_t stub[16] = {0xFF, 0x25, 0, 0, 0, 0};
  void *target = reinterpret_cast<void *>(&zt_loop_routine);
  std::memcpy(stub + 6, &target, sizeof target);
  // A stub that jumps through the pointer right after it yields that pointer. Other code yields
  // its own address, and null yields null.
  EXPECT_EQ(FollowImportStub(stub), target);
  static std::uint8_t plain[16] = {0x90};
  EXPECT_EQ(FollowImportStub(plain), plain);
  EXPECT_EQ(FollowImportStub(nullptr), nullptr);

  static std::uint8_t code[128];
  WriteJump(code, code + 100);
  EXPECT_EQ(code[0], 0xE9);
  std::int32_t rel;
  std::memcpy(&rel, code + 1, 4);
  // The displacement counts from the end of the 5-byte jump: 100 - 5 = 95.
  EXPECT_EQ(rel, 95);
}

// Import patching.
void *gPreviousTwice = nullptr;
// The library's previous routine plus 1, so a hooked CallTwice(21) gives 43.
extern "C" int ReplacementTwice(int x) { return reinterpret_cast<IntFn>(gPreviousTwice)(x) + 1; }
void *gPreviousGetppid = nullptr;
// A value no real parent pid is expected to have, so seeing it proves the hook is active.
pid_t ReplacementGetppid() { return 424242; }

// Out of line, so the call goes through this program's import entry, which HookImport rewrites.
__attribute__((noinline)) int CallTwice(int x) { return CaptureTestLibTwice(x); }
__attribute__((noinline)) pid_t CallGetppid() { return getppid(); }

TEST(EHook, ImportOfATestLibraryThroughTheGot) {
  ASSERT_EQ(CallTwice(21), 42);
  // RTLD_NOLOAD only looks up the library already loaded, to fetch the real address that
  // HookImport must store in gPreviousTwice.
  void *library = dlopen(CAPTURE_TESTLIB_FILE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  void *real = dlsym(library, "CaptureTestLibTwice");
  dlclose(library);
  EXPECT_TRUE(HookImport({""}, CAPTURE_TESTLIB_FILE, false, &gPreviousTwice,
                         reinterpret_cast<void *>(&ReplacementTwice), "CaptureTestLibTwice"));
  EXPECT_EQ(gPreviousTwice, real);
  EXPECT_EQ(CallTwice(21), 43);
  EHookDone();
  EXPECT_EQ(CallTwice(21), 42);
}

TEST(EHook, ImportOfLibcThroughTheGot) {
  const pid_t parent = CallGetppid();
  ASSERT_NE(parent, 424242);
  // Hooks libc's getppid as imported by the module named capture_tests; the saved previous pointer
  // still reaches the real routine.
  EXPECT_TRUE(HookImport({"capture_tests"}, "libc.so.6", false, &gPreviousGetppid,
                         reinterpret_cast<void *>(&ReplacementGetppid), "getppid"));
  EXPECT_EQ(CallGetppid(), 424242);
  EXPECT_EQ(reinterpret_cast<pid_t (*)()>(gPreviousGetppid)(), parent);
  EHookDone();
  EXPECT_EQ(CallGetppid(), parent);
}

TEST(EHook, MissingImport) {
  void *previous = nullptr;
  // With the third argument true a missing routine gives false; with false it raises
  // EHookingError.
  EXPECT_FALSE(HookImport({""}, "libc.so.6", true, &previous, reinterpret_cast<void *>(&ReplacementGetppid),
                          "zeriru_no_such_routine"));
  try {
    HookImport({""}, "libc.so.6", false, &previous, reinterpret_cast<void *>(&ReplacementGetppid),
               "zeriru_no_such_routine");
    FAIL();
  } catch (const EHookingError &e) {
    EXPECT_STREQ(e.what(), "Cannot hook the procedure \"zeriru_no_such_routine\".");
  }
  // A module that is not loaded patches nothing.
  EXPECT_FALSE(HookImport({"libnot-loaded.so"}, "libc.so.6", true, &previous,
                          reinterpret_cast<void *>(&ReplacementGetppid), "getppid"));
}

int PentagonSides(const Shape *) { return 5; }
int HexagonSides(const Shape *) { return 6; }

// noipa keeps the call virtual, so it goes through the patched slot.
__attribute__((noipa)) int SidesOf(const Shape &s) { return s.Sides(); }

TEST(EHook, VirtualSlotPatchAndRestore) {
  Square square;
  void **vtable = *reinterpret_cast<void ***>(&square);
  constexpr int kSidesSlot = 2;  // after the two destructor entries
  void *original = vtable[kSidesSlot];
  // Patching returns the slot's earlier value. Patching with the value already in the slot returns
  // the first recorded original, and a new value returns the one it replaces.
  EXPECT_EQ(PatchVmtSlot(vtable, kSidesSlot, reinterpret_cast<void *>(&PentagonSides)), original);
  EXPECT_EQ(SidesOf(square), 5);
  EXPECT_EQ(PatchVmtSlot(vtable, kSidesSlot, reinterpret_cast<void *>(&PentagonSides)), original)
      << "the slot already holds the method: the recorded earlier one";
  EXPECT_EQ(PatchVmtSlot(vtable, kSidesSlot, reinterpret_cast<void *>(&HexagonSides)),
            reinterpret_cast<void *>(&PentagonSides));
  EXPECT_EQ(SidesOf(square), 6);
  RestoreVmtSlot(vtable, kSidesSlot);
  EXPECT_EQ(vtable[kSidesSlot], original);
  EXPECT_EQ(SidesOf(square), 4);
  // A table outside every loaded module is left alone.
  std::vector<void *> heapTable(4, nullptr);
  // A table that lies outside every loaded module is refused: nullptr is returned and the slot is
  // left unchanged.
  EXPECT_EQ(PatchVmtSlot(heapTable.data(), 1, reinterpret_cast<void *>(&PentagonSides)), nullptr);
  EXPECT_EQ(heapTable[1], nullptr);
}

TEST(EHook, DoneRestoresVirtualSlots) {
  Square square;
  void **vtable = *reinterpret_cast<void ***>(&square);
  void *original = vtable[2];
  PatchVmtSlot(vtable, 2, reinterpret_cast<void *>(&PentagonSides));
  // EHookDone restores virtual slots as well as code patches.
  EHookDone();
  EXPECT_EQ(vtable[2], original);
}

}  // namespace
