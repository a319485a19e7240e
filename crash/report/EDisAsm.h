#pragma once
// TDisAsm: a table-driven x86 disassembler. Every opcode has a template text in a small template
// language (mnemonic, then operand codes "#Xsm", actions "@ab", markers "%x"); decoding an instruction
// interprets its template against the instruction bytes. Callbacks let the caller put names in place of
// numbers and add comments. Two modes: IA-32 (the classic 32-bit maps) and x86-64 (REX, 64-bit
// registers, RIP-relative operands, the common SSE/SSE2 forms).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace zeriru {

enum class TDisAsmMode { IA32, X64 };

// Registers of one memory operand. Registers are numbered as the hardware numbers them (eax/rax 0 ...
// edi/rdi 7, r8 ... r15 8 to 15 in x86-64 mode).
struct TRegUsage {
  int IndexReg = 0;
  int Multiplier = 0;  // 0: no index register
  int BaseReg = 0;
  bool BaseUsed = false;
  int64_t Displacement = 0;  // signed sum of the displacements
};

class TDisAsm {
 public:
  // fieldAddress: address of the displacement field; target: where the jump or call goes.
  using TJumpEvent =
      std::function<void(void *user, uint64_t fieldAddress, uint64_t target, std::string &text)>;
  // A 32-bit absolute address or displacement (in x86-64 also RIP-relative targets and 64-bit moffs).
  using TAddressEvent =
      std::function<void(void *user, uint64_t fieldAddress, uint64_t value, std::string &text)>;
  using TMemoryOperandEvent =
      std::function<void(void *user, const TRegUsage &usage, int size, std::string &text)>;
  using TImmediateEvent = std::function<void(void *user, uint64_t fieldAddress, int size,
                                             std::string &text, bool isSigned)>;

  explicit TDisAsm(TDisAsmMode mode = TDisAsmMode::IA32) : Mode(mode) {}

  // Decodes the instruction at the start of `code`, whose first byte lies at `address`. Returns its
  // text; `size` is the number of bytes consumed (at least 1 when `code` is not empty). An instruction
  // that runs past the end of `code` is shown in the data form of the bytes there are.
  std::string Disassemble(std::span<const uint8_t> code, uint64_t address, size_t &size) const;

  TDisAsmMode Mode;
  TJumpEvent OnJump;
  TJumpEvent OnCall;
  TAddressEvent OnAddress;
  TMemoryOperandEvent OnMemoryOperand;
  TImmediateEvent OnImmediate;
  void *UserData = nullptr;
};

// The opcode maps, as template texts. Exposed for the decoder and for tests that check coverage.
struct TDisAsmMaps {
  const std::string *OneByteMap;       // 256
  const std::string *TwoByteMap;       // 256
  const std::string *GroupMaps;        // 8 per group letter, 'a' first
  int GroupCount;
  const std::string *GroupOperandMaps;  // 8 per map, map 1 first
  int GroupOperandCount;
  const std::string *FpuMaps;  // 72 per escape 0xD8 ... 0xDF
  // x86-64 only (null in IA-32 mode): two-byte maps selected by a mandatory prefix 0x66, 0xF3, 0xF2.
  const std::string *TwoByteMap66;
  const std::string *TwoByteMapF3;
  const std::string *TwoByteMapF2;
};
const TDisAsmMaps &DisAsmMaps(TDisAsmMode mode);

}  // namespace zeriru
