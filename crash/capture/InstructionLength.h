#pragma once
// Table-driven x86 instruction-length decoder: where each instruction ends and where its
// displacement, immediate and relative branch operand lie, so that code can be copied and moved.
// 64-bit mode covers x86-64 (REX, VEX, EVEX, XOP); 32-bit mode follows the IA-32 rules.
#include <cstddef>
#include <cstdint>

enum class TCpuMode { Bits32, Bits64 };

struct TInstructionInfo {
  int length = 0;
  int prefixCount = 0;       // legacy and REX prefixes before the opcode (or before VEX/EVEX/XOP)
  int opcodeMap = 0;         // 0 one-byte, 1 = 0F, 2 = 0F 38, 3 = 0F 3A; VEX/EVEX/XOP maps as encoded
  std::uint8_t opcode = 0;   // the last opcode byte
  int opcodeOffset = 0;
  bool hasModRM = false;
  std::uint8_t modRM = 0;
  int dispOffset = 0, dispSize = 0;
  int immOffset = 0, immSize = 0;  // for a relative branch, the displacement is the immediate
  bool ripRelative = false;        // memory operand relative to the next instruction (64-bit mode)
  bool shortBranch = false;        // 70-7F, E0-E3, EB: 8-bit relative
  bool nearBranch = false;         // E8, E9, 0F 80-8F: 32-bit relative
  bool invalid = false;            // not an instruction in this mode (decoded as one byte)
};

// Decodes the instruction at code, reading at most available bytes. False when the bytes run out,
// the instruction would exceed 15 bytes, or it cannot be decoded; info.invalid marks a single byte
// that is no instruction in the mode (length 1, still true).
bool DecodeInstruction(const std::uint8_t *code, std::size_t available, TCpuMode mode, TInstructionInfo &info);

// Length of the instruction at code in 64-bit mode, or 0.
int InstructionLength(const void *code, std::size_t available = 15);
