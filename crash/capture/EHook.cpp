/*
 * Installs and removes inline hooks on x86-64 routines. HookCode follows an import stub to the
 * real routine, then decodes whole instructions until at least 5 bytes are covered. It builds a
 * block allocated near the routine: an absolute-jump relay to the replacement, then a trampoline
 * holding the moved instructions and a jump back. It overwrites the routine's first bytes with a
 * 32-bit relative jump to the relay and records the patch with the saved bytes in CodePatches.
 * UnhookCode and RestoreCodePatches write those bytes back and free the block.
 */
#include "crash/capture/EHook.h"

#include <cstring>
#include <mutex>

#include "crash/capture/HookInternal.h"
#include "crash/capture/InstructionLength.h"
#include "platform/Memory.h"

namespace {

// An E9 jump: one opcode byte and a 4-byte displacement.
constexpr int kJumpSize = 5;
// Room for the relay, at most 4 instructions of at most 15 bytes plus the jump back, and a stub per
// short branch.
constexpr std::size_t kBlockSize = 256;
// The relay takes 14 bytes (the 6-byte jmp [rip+0] and the 8-byte replacement address), so the
// trampoline starts just past it.
constexpr std::size_t kTrampolineOffset = 16;

struct TCodePatch {
  std::uint8_t *routine;
  std::uint8_t *block;
  std::size_t blockSize;
  // The covered bytes: at most 4 + 15 = 19, since the loop only decodes another instruction while
  // fewer than 5 are covered.
  std::uint8_t saved[32];
  int savedCount;
};

std::vector<TCodePatch> &CodePatches() {
  // Never freed: the reporter removes its patches after every static destructor has run.
  static auto *patches = new std::vector<TCodePatch>();
  return *patches;
}

std::string Format(const char *pattern, const std::string &name) {
  std::string out = pattern;
  // Only the first "%s" is replaced, and the pattern must contain one: replace at npos throws
  // std::out_of_range.
  out.replace(out.find("%s"), 2, name);
  return out;
}

[[noreturn]] void HookingFailed(const std::string &name) {
  throw EHookingError(Format("Cannot hook the procedure \"%s\".", name));
}

bool Fits32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

void PutJump(std::uint8_t *at, const std::uint8_t *runsAt, const std::uint8_t *target) {
  // The displacement counts from the end of the jump where it will run, not where it is written;
  // e.g. runsAt 0x1000 and target 0x1100 give 0xFB. No range check here: callers test Fits32
  // first.
  const std::int64_t rel = target - (runsAt + kJumpSize);
  at[0] = 0xE9;
  const auto rel32 = static_cast<std::int32_t>(rel);
  std::memcpy(at + 1, &rel32, 4);
}

// Returns, unconditional jumps, traps: no instruction of the routine follows.
bool EndsRoutine(const std::uint8_t *insn, const TInstructionInfo &info, int endOffset) {
  if (info.opcodeMap == 0) {
    const std::uint8_t op = info.opcode;
    if (op == 0xC3 || op == 0xC2 || op == 0xCB || op == 0xCA || op == 0xCC) return true;
    if (op == 0xE9 || op == 0xEB) {
      // A jump to the bytes that the hook covers anyway keeps the routine going.
      std::int32_t rel = 0;
      if (info.immSize == 1) rel = static_cast<std::int8_t>(insn[info.immOffset]);
      else std::memcpy(&rel, insn + info.immOffset, 4);
      const int target = endOffset + rel;
      // endOffset is the offset just past the jump. For example, EB 01 at offset 0 gives target 3:
      // it stays within the first 5 bytes, so decoding goes on. A backward jump or a target past 5
      // ends the routine.
      return rel < 0 || target > kJumpSize;
    }
    // FF /4 and FF /5 are the indirect near and far jumps.
    if (op == 0xFF && info.hasModRM && (((info.modRM >> 3) & 7) == 4 || ((info.modRM >> 3) & 7) == 5)) return true;
  }
  if (info.opcodeMap == 1 && info.opcode == 0x0B) return true;  // ud2
  return false;
}

}  // namespace

void WriteCode(void *address, const void *bytes, std::size_t count) {
  if (!platform::WriteProtectedMemory(address, bytes, count))
    throw EHookingError("Cannot write the code at the given address.");
}

void WriteJump(void *address, void *target) {
  std::uint8_t jump[kJumpSize];
  const std::int64_t rel = static_cast<std::uint8_t *>(target) - (static_cast<std::uint8_t *>(address) + kJumpSize);
  // Refuses rather than writing a truncated displacement that would land elsewhere.
  if (!Fits32(rel)) throw EHookingError("The jump target is out of reach.");
  PutJump(jump, static_cast<std::uint8_t *>(address), static_cast<std::uint8_t *>(target));
  WriteCode(address, jump, sizeof jump);
}

namespace {

// One reading of the memory map serves every check of one patch.
void *FollowImportStubIn(void *address, const platform::MemoryMap &map) {
  auto *p = static_cast<std::uint8_t *>(address);
  // 16 bytes cover the longest stub form: endbr64 (4), bnd (1) and the 6-byte jump.
  if (!p || !map.IsReadable(reinterpret_cast<std::uintptr_t>(p), 16)) return address;
  if (p[0] == 0xF3 && p[1] == 0x0F && p[2] == 0x1E && p[3] == 0xFA) p += 4;  // endbr64
  if (p[0] == 0xF2) ++p;                                                  // bnd
  if (p[0] != 0xFF || p[1] != 0x25) return address;
  std::int32_t disp;
  std::memcpy(&disp, p + 2, 4);
  // The displacement counts from the end of the 6-byte FF 25 instruction.
  void **pointer = reinterpret_cast<void **>(p + 6 + disp);
  if (!map.IsReadable(reinterpret_cast<std::uintptr_t>(pointer), sizeof(void *))) return address;
  return *pointer;
}

}  // namespace

void *FollowImportStub(void *address) {
  if (!address) return address;
  return FollowImportStubIn(address, platform::MemoryMap::Snapshot());
}

void *HookCode(void *routineAddress, void *replacement, const std::string &name) {
  if (!routineAddress) throw EProcNull(Format("Cannot hook a null procedure (\"%s\").", name));
  const platform::MemoryMap map = platform::MemoryMap::Snapshot();
  auto *routine = static_cast<std::uint8_t *>(FollowImportStubIn(routineAddress, map));
  // A second hook of the same routine returns the first trampoline; the new replacement is not
  // used.
  for (const auto &patch : CodePatches())
    if (patch.routine == routine) return patch.block + kTrampolineOffset;

  // 32 bytes match the window the decoder is given below.
  if (!map.IsReadable(reinterpret_cast<std::uintptr_t>(routine), 32)) HookingFailed(name);
  struct Copied {
    int offset;
    TInstructionInfo info;
  };
  std::vector<Copied> copied;
  int covered = 0;
  // For example, push rbp (1), mov rbp,rsp (3) and sub rsp,imm8 (4) take covered to 1, 4 and 8, so
  // three instructions are moved.
  while (covered < kJumpSize) {
    TInstructionInfo info;
    if (!DecodeInstruction(routine + covered, 32 - static_cast<std::size_t>(covered), TCpuMode::Bits64, info) ||
        info.invalid)
      HookingFailed(name);
    copied.push_back({covered, info});
    covered += info.length;
    // A routine that ends before 5 bytes are covered is followed by other code or data: overwriting
    // that would break it.
    if (covered < kJumpSize && EndsRoutine(routine + covered - info.length, info, covered)) HookingFailed(name);
  }

  // Near, so that the routine's 32-bit jump reaches the relay; this is checked before the jump is
  // written.
  auto *block = static_cast<std::uint8_t *>(platform::AllocateNear(reinterpret_cast<std::uintptr_t>(routine), kBlockSize));
  if (!block) HookingFailed(name);
  // Frees the block on every failure after allocation, then throws EHookingError.
  auto fail = [&] {
    platform::FreeBlock(block, kBlockSize);
    HookingFailed(name);
  };

  // Relay: the 5-byte jump at the routine reaches it, and it reaches the replacement anywhere.
  static const std::uint8_t kAbsoluteJump[6] = {0xFF, 0x25, 0, 0, 0, 0};
  std::memcpy(block, kAbsoluteJump, sizeof kAbsoluteJump);
  // jmp [rip+0] reads the 8 bytes just after it: the replacement's address.
  std::memcpy(block + 6, &replacement, sizeof replacement);

  std::uint8_t *trampoline = block + kTrampolineOffset;
  std::memcpy(trampoline, routine, static_cast<std::size_t>(covered));
  // Stubs for short branches go after the trampoline's jump back.
  std::uint8_t *stub = trampoline + covered + kJumpSize;
  // Continues at the first instruction that was not moved.
  PutJump(trampoline + covered, trampoline + covered, routine + covered);

  for (const auto &[offset, info] : copied) {
    const std::uint8_t *oldEnd = routine + offset + info.length;
    std::uint8_t *newInsn = trampoline + offset;
    const std::uint8_t *newEnd = newInsn + info.length;
    if (info.ripRelative) {
      std::int32_t disp;
      std::memcpy(&disp, newInsn + info.dispOffset, 4);
      // Keeps the same absolute target: e.g. disp 0x100, oldEnd 0x5000 and newEnd 0x9000 give
      // 0x100 - 0x4000 = -0x3F00.
      const std::int64_t moved = static_cast<std::int64_t>(disp) + (oldEnd - newEnd);
      if (!Fits32(moved)) fail();
      const auto disp32 = static_cast<std::int32_t>(moved);
      std::memcpy(newInsn + info.dispOffset, &disp32, 4);
    }
    if (info.nearBranch && info.immSize == 4) {
      std::int32_t rel;
      std::memcpy(&rel, newInsn + info.immOffset, 4);
      const std::uint8_t *target = oldEnd + rel;
      const std::int64_t moved = target - newEnd;
      if (!Fits32(moved)) fail();
      const auto rel32 = static_cast<std::int32_t>(moved);
      std::memcpy(newInsn + info.immOffset, &rel32, 4);
    }
    if (info.shortBranch) {
      const auto rel = static_cast<std::int8_t>(newInsn[info.immOffset]);
      const std::uint8_t *target = oldEnd + rel;
      // The moved bytes keep their layout, so an offset between them is still right.
      if (target >= routine && target < routine + covered) continue;  // stays inside the copied bytes
      // Leaves the copied bytes: branch to a 5-byte jump placed after the block instead.
      if (stub + kJumpSize > block + kBlockSize) fail();
      const std::int64_t toStub = stub - newEnd;
      const std::int64_t far = target - (stub + kJumpSize);
      // The stub lies after the branch, so toStub is positive; it must fit a signed byte.
      if (toStub > 127 || !Fits32(far)) fail();
      newInsn[info.immOffset] = static_cast<std::uint8_t>(toStub);
      PutJump(stub, stub, target);
      stub += kJumpSize;
    }
  }
  // The routine's jump must reach the relay, and the block must be executable before any caller
  // can enter it.
  if (!Fits32((block) - (routine + kJumpSize)) || !platform::MakeExecutable(block, kBlockSize)) fail();

  TCodePatch patch{routine, block, kBlockSize, {}, covered};
  // Saved before the jump overwrites them; unhooking restores exactly these bytes.
  std::memcpy(patch.saved, routine, static_cast<std::size_t>(covered));
  try {
    WriteJump(routine, block);
  } catch (const EHookError &) {
    fail();
  }
  // Recorded only once the jump is in place.
  CodePatches().push_back(patch);
  return trampoline;
}

bool UnhookCode(void *routineAddress) {
  // Follows the stub as HookCode did, so passing the stub or the routine finds the same record.
  auto *routine = static_cast<std::uint8_t *>(FollowImportStub(routineAddress));
  auto &patches = CodePatches();
  for (auto it = patches.begin(); it != patches.end(); ++it) {
    if (it->routine != routine) continue;
    WriteCode(routine, it->saved, static_cast<std::size_t>(it->savedCount));
    platform::FreeBlock(it->block, it->blockSize);
    patches.erase(it);
    return true;
  }
  return false;
}

std::size_t HookedCodeCount() { return CodePatches().size(); }

void RestoreCodePatches() {
  auto &patches = CodePatches();
  while (!patches.empty()) {
    auto &last = patches.back();
    // Writes without throwing, so one failed restore does not stop the rest; patches go last to
    // first.
    platform::WriteProtectedMemory(last.routine, last.saved, static_cast<std::size_t>(last.savedCount));
    platform::FreeBlock(last.block, last.blockSize);
    patches.pop_back();
  }
}

void EHookInit() {
  // The lists are function-local statics, made on first use; nothing to undo from an earlier run.
  CodePatches().reserve(16);
}

void EHookDone() {
  // Import and virtual-slot patches are undone before code patches.
  RestoreImportPatches();
  RestoreVmtPatches();
  RestoreCodePatches();
}
