#include "crash/capture/InstructionLength.h"

#include <array>

namespace {

// Operand shape of each opcode, one letter per opcode, 16 per row:
//  .  no operand bytes            m  ModRM                  M  ModRM + imm8
//  b  imm8                        w  imm16                  z  imm16/32 (operand size)
//  Z  ModRM + imm16/32            v  imm16/32/64 (B8-BF)    a  address-sized offset (A0-A3)
//  j  rel8 branch                 J  rel16/32 branch        p  prefix
//  r  REX (64-bit) / INC, DEC     x  none; invalid in 64-bit
//  y  ModRM + imm8; invalid 64    k  imm8; invalid in 64    f  far pointer; invalid in 64
//  g  F6/F7: ModRM, immediate for /0 and /1                 e  ENTER: imm16 + imm8
//  0  two-byte escape             V  VEX (C4, C5)           E  EVEX (62) / BOUND
//  X  XOP (8F) / POP Ev           3  0F 38 map              A  0F 3A map
constexpr const char kOneByte[] =
    "mmmmbzxxmmmmbzx0"  // 00
    "mmmmbzxxmmmmbzxx"  // 10
    "mmmmbzpxmmmmbzpx"  // 20
    "mmmmbzpxmmmmbzpx"  // 30
    "rrrrrrrrrrrrrrrr"  // 40
    "................"  // 50
    "xxEmppppzZbM...."  // 60
    "jjjjjjjjjjjjjjjj"  // 70
    "MZyMmmmmmmmmmmmX"  // 80
    "..........f....."  // 90
    "aaaa....bz......"  // A0
    "bbbbbbbbvvvvvvvv"  // B0
    "MMw.VVMZe.w..bx."  // C0
    "mmmmkkx.mmmmmmmm"  // D0
    "jjjjbbbbJJfj...."  // E0
    "p.pp..gg......mm"; // F0

constexpr const char kTwoByte[] =
    "mmmm.........m.M"  // 00
    "mmmmmmmmmmmmmmmm"  // 10
    "mmmmmmmmmmmmmmmm"  // 20
    "........3.A....."  // 30
    "mmmmmmmmmmmmmmmm"  // 40
    "mmmmmmmmmmmmmmmm"  // 50
    "mmmmmmmmmmmmmmmm"  // 60
    "MMMMmmm.mm..mmmm"  // 70
    "JJJJJJJJJJJJJJJJ"  // 80
    "mmmmmmmmmmmmmmmm"  // 90
    "...mMm.....mMmmm"  // A0
    "mmmmmmmmmmMmmmmm"  // B0
    "mmMmMMMm........"  // C0
    "mmmmmmmmmmmmmmmm"  // D0
    "mmmmmmmmmmmmmmmm"  // E0
    "mmmmmmmmmmmmmmmm"; // F0

static_assert(sizeof kOneByte == 257 && sizeof kTwoByte == 257);

// VEX/EVEX opcodes of the 0F map that carry an imm8.
bool VexMap1HasImm8(std::uint8_t op) {
  return (op >= 0x70 && op <= 0x73) || op == 0xC2 || op == 0xC4 || op == 0xC5 || op == 0xC6;
}

struct Decoder {
  const std::uint8_t *code;
  std::size_t available;
  bool is64;
  int pos = 0;

  bool Has(int n) const { return pos + n <= static_cast<int>(available) && pos + n <= 15; }
  std::uint8_t At(int i) const { return code[i]; }
};

// ModRM, SIB and displacement; pos is at the ModRM byte.
bool DecodeModRM(Decoder &d, TInstructionInfo &info, bool address16) {
  if (!d.Has(1)) return false;
  const std::uint8_t modrm = d.At(d.pos++);
  info.hasModRM = true;
  info.modRM = modrm;
  const int mod = modrm >> 6, rm = modrm & 7;
  int disp = 0;
  if (address16) {
    if (mod == 0 && rm == 6) disp = 2;
    else if (mod == 1) disp = 1;
    else if (mod == 2) disp = 2;
  } else if (mod != 3) {
    if (rm == 4) {
      if (!d.Has(1)) return false;
      const std::uint8_t sib = d.At(d.pos++);
      if (mod == 0 && (sib & 7) == 5) disp = 4;
    } else if (mod == 0 && rm == 5) {
      disp = 4;
      info.ripRelative = d.is64;
    }
    if (mod == 1) disp = 1;
    if (mod == 2) disp = 4;
  }
  if (disp) {
    if (!d.Has(disp)) return false;
    info.dispOffset = d.pos;
    info.dispSize = disp;
    d.pos += disp;
  }
  return true;
}

bool Immediate(Decoder &d, TInstructionInfo &info, int size) {
  if (size == 0) return true;
  if (!d.Has(size)) return false;
  info.immOffset = d.pos;
  info.immSize = size;
  d.pos += size;
  return true;
}

// VEX, EVEX and XOP: payload bytes already consumed, pos at the opcode.
bool DecodeVexBody(Decoder &d, TInstructionInfo &info, int map, bool address16, bool xop) {
  if (!d.Has(1)) return false;
  info.opcodeOffset = d.pos;
  info.opcode = d.At(d.pos++);
  info.opcodeMap = map;
  if (xop) {
    if (map < 8 || map > 10) return false;
    if (!DecodeModRM(d, info, address16)) return false;
    return Immediate(d, info, map == 8 ? 1 : map == 10 ? 4 : 0);
  }
  if (map == 1 && info.opcode == 0x77) return true;  // VZEROUPPER, VZEROALL
  if (map < 1 || map > 7 || map == 4) return false;
  if (!DecodeModRM(d, info, address16)) return false;
  const bool imm8 = map == 3 || (map == 1 && VexMap1HasImm8(info.opcode));
  return Immediate(d, info, imm8 ? 1 : 0);
}

}  // namespace

bool DecodeInstruction(const std::uint8_t *code, std::size_t available, TCpuMode mode, TInstructionInfo &info) {
  info = TInstructionInfo{};
  Decoder d{code, available, mode == TCpuMode::Bits64};
  bool opsize16 = false, addrOverride = false, rexW = false;

  // Prefixes: legacy ones in any order; in 64-bit mode a REX counts only right before the opcode.
  for (;;) {
    if (!d.Has(1)) return false;
    const std::uint8_t b = d.At(d.pos);
    const char kind = kOneByte[b];
    if (kind == 'p') {
      if (b == 0x66) opsize16 = true;
      if (b == 0x67) addrOverride = true;
      rexW = false;
      ++d.pos;
    } else if (kind == 'r' && d.is64) {
      rexW = (b & 0x08) != 0;
      ++d.pos;
    } else {
      break;
    }
  }
  info.prefixCount = d.pos;
  const bool address16 = !d.is64 && addrOverride;
  const int immz = opsize16 ? 2 : 4;

  info.opcodeOffset = d.pos;
  const std::uint8_t op = d.At(d.pos++);
  info.opcode = op;
  char kind = kOneByte[op];

  auto invalidByte = [&] {
    info = TInstructionInfo{};
    info.length = 1;
    info.invalid = true;
    return true;
  };

  switch (kind) {
    case 'V': {  // VEX; in 32-bit mode only when the next byte looks like a register ModRM
      if (!d.Has(1)) return false;
      if (!d.is64 && (d.At(d.pos) & 0xC0) != 0xC0) {
        if (!DecodeModRM(d, info, address16)) return false;  // LES, LDS
        break;
      }
      int map = 1;
      if (op == 0xC4) {
        if (!d.Has(2)) return false;
        map = d.At(d.pos) & 0x1F;
        d.pos += 2;
      } else {
        d.pos += 1;
      }
      if (!DecodeVexBody(d, info, map, address16, false)) return false;
      break;
    }
    case 'E': {  // EVEX; BOUND in 32-bit mode unless followed by a register ModRM
      if (!d.Has(1)) return false;
      if (!d.is64 && (d.At(d.pos) & 0xC0) != 0xC0) {
        if (!DecodeModRM(d, info, address16)) return false;
        break;
      }
      if (!d.Has(3)) return false;
      const int map = d.At(d.pos) & 0x07;
      d.pos += 3;
      if (!DecodeVexBody(d, info, map, address16, false)) return false;
      break;
    }
    case 'X': {  // XOP when the map field is 8 or more, else POP Ev
      if (!d.Has(1)) return false;
      if ((d.At(d.pos) & 0x1F) >= 8) {
        if (!d.Has(2)) return false;
        const int map = d.At(d.pos) & 0x1F;
        d.pos += 2;
        if (!DecodeVexBody(d, info, map, address16, true)) return false;
      } else if (!DecodeModRM(d, info, address16)) {
        return false;
      }
      break;
    }
    case '0': {
      if (!d.Has(1)) return false;
      const std::uint8_t op2 = d.At(d.pos++);
      info.opcode = op2;
      info.opcodeMap = 1;
      const char k2 = kTwoByte[op2];
      if (k2 == '3' || k2 == 'A') {
        if (!d.Has(1)) return false;
        info.opcode = d.At(d.pos++);
        info.opcodeMap = k2 == '3' ? 2 : 3;
        if (!DecodeModRM(d, info, address16)) return false;
        if (!Immediate(d, info, k2 == 'A' ? 1 : 0)) return false;
        break;
      }
      if (k2 == 'm' || k2 == 'M') {
        if (!DecodeModRM(d, info, address16)) return false;
        if (k2 == 'M' && !Immediate(d, info, 1)) return false;
      } else if (k2 == 'J') {
        info.nearBranch = true;
        if (!Immediate(d, info, d.is64 ? 4 : immz)) return false;
      }
      break;
    }
    case 'm': if (!DecodeModRM(d, info, address16)) return false; break;
    case 'M': if (!DecodeModRM(d, info, address16) || !Immediate(d, info, 1)) return false; break;
    case 'Z': if (!DecodeModRM(d, info, address16) || !Immediate(d, info, immz)) return false; break;
    case 'b': if (!Immediate(d, info, 1)) return false; break;
    case 'w': if (!Immediate(d, info, 2)) return false; break;
    case 'z': if (!Immediate(d, info, immz)) return false; break;
    case 'v': if (!Immediate(d, info, rexW ? 8 : immz)) return false; break;
    case 'a': {
      const int size = d.is64 ? (addrOverride ? 4 : 8) : (addrOverride ? 2 : 4);
      if (!Immediate(d, info, size)) return false;
      break;
    }
    case 'j':
      info.shortBranch = true;
      if (!Immediate(d, info, 1)) return false;
      break;
    case 'J':
      info.nearBranch = true;
      if (!Immediate(d, info, d.is64 ? 4 : immz)) return false;
      break;
    case 'g': {
      if (!DecodeModRM(d, info, address16)) return false;
      if (((info.modRM >> 3) & 7) < 2 && !Immediate(d, info, op == 0xF6 ? 1 : immz)) return false;
      break;
    }
    case 'e':
      if (!Immediate(d, info, 3)) return false;
      break;
    case 'x':
      if (d.is64) return invalidByte();
      break;
    case 'y':
      if (d.is64) return invalidByte();
      if (!DecodeModRM(d, info, address16) || !Immediate(d, info, 1)) return false;
      break;
    case 'k':
      if (d.is64) return invalidByte();
      if (!Immediate(d, info, 1)) return false;
      break;
    case 'f':
      if (d.is64) return invalidByte();
      if (!Immediate(d, info, immz + 2)) return false;
      break;
    case 'r':  // INC, DEC in 32-bit mode (a REX was taken as a prefix above)
    case '.':
      break;
    default:
      return false;
  }
  // Group encodings that name no instruction, which a disassembler shows as one bad byte.
  if (info.opcodeMap == 0 && info.hasModRM) {
    const int reg = (info.modRM >> 3) & 7;
    if ((op == 0xFE && reg >= 2) || (op == 0xFF && (reg == 7 || ((reg == 3 || reg == 5) && (info.modRM & 0xC0) == 0xC0))) ||
        ((op == 0xC6 || op == 0xC7) && reg != 0 && !(reg == 7 && (info.modRM & 0xC0) == 0xC0)) ||
        (op == 0x8F && reg != 0))
      return invalidByte();
  }
  info.length = d.pos;
  return true;
}

int InstructionLength(const void *code, std::size_t available) {
  TInstructionInfo info;
  return DecodeInstruction(static_cast<const std::uint8_t *>(code), available, TCpuMode::Bits64, info)
             ? info.length
             : 0;
}
