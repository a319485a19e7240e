// The template interpreter of TDisAsm. The first pass replaces "#" operand codes and "@" actions;
// text that a code inserts into the template is scanned again, text made from instruction bytes is
// not. The second pass resolves the "%" markers (data form, size words) once every code is known.
#include "crash/report/EDisAsm.h"

#include <iterator>
#include <optional>

namespace zeriru {
namespace {

// Markers travel in the output as this byte, never as '%', so that a '%' in a name or a text preview
// that a callback adds cannot be taken for a marker.
constexpr char kMark = '\x01';

// Thrown by Byte() when reading past the code. Run catches it and lists the bytes read so far as
// data.
struct Truncated {};     // the instruction runs past the bytes given

const char *const kHex = "0123456789ABCDEF";

// Uppercase digits, at least one, padded to minDigits and never cut: Hex(0x1F, 4) gives "001F" and
// Hex(0, 0) gives "0".
std::string Hex(uint64_t v, int minDigits) {
  std::string s;
  do {
    s.insert(s.begin(), kHex[v & 15]);
    v >>= 4;
  } while (v);
  if (int(s.size()) < minDigits) s.insert(0, minDigits - s.size(), '0');
  return s;
}

std::string Signed(int64_t v, int bytes) {
  // The magnitude is computed unsigned, so the most negative value does not overflow. Example:
  // Signed(-8, 1) gives "-$08".
  const uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  return std::string(v < 0 ? "-$" : "+$") + Hex(mag, bytes * 2);
}

std::string AddressText(uint64_t v) { return "$" + Hex(v, 4); }

// Replaces the marker byte in text a callback returns, so that text cannot create markers.
void Sanitize(std::string &text) {
  for (char &c : text)
    if (c == kMark) c = '.';
}

// Byte registers 4 to 7 are ah to bh without REX; with any REX prefix kReg8Rex makes them spl to
// dil.
const char *const kReg8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
const char *const kReg8Rex[16] = {"al",  "cl",  "dl",   "bl",   "spl",  "bpl",  "sil",  "dil",
                                  "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};
const char *const kReg16[16] = {"ax",  "cx",  "dx",   "bx",   "sp",   "bp",   "si",   "di",
                                "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w"};
const char *const kReg32[16] = {"eax", "ecx", "edx",  "ebx",  "esp",  "ebp",  "esi",  "edi",
                                "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
const char *const kReg64[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
// Segment register numbers 6 and 7 have empty names.
const char *const kSeg[8] = {"es", "cs", "ss", "ds", "fs", "gs", "", ""};
const char *const kMem16[8] = {"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"};

// Mnemonics chosen by operand size (2, 4, 8 bytes) for the x86-64 action "@v".
const char *const kBySize[][3] = {{"cbw", "cwde", "cdqe"},
                                  {"cwd", "cdq", "cqo"},
                                  {"iret", "iretd", "iretq"},
                                  {"movd", "movd", "movq"},
                                  {"cmpxchg8b", "cmpxchg8b", "cmpxchg16b"}};

// Decodes one instruction; prefix state builds up in the fields as bytes are read, so each object
// serves a single Run.
class Decoder {
 public:
  Decoder(const TDisAsm &dis, std::span<const uint8_t> code, uint64_t address, bool quiet,
          std::optional<size_t> length)
      : dis_(dis),
        maps_(DisAsmMaps(dis.Mode)),
        x64_(dis.Mode == TDisAsmMode::X64),
        code_(code),
        address_(address),
        quiet_(quiet),
        length_(length) {
    // Address size defaults to 8 bytes in x86-64 and 4 in IA-32; the '@sa' action shrinks it for
    // an address-size prefix.
    adSize_ = x64_ ? 8 : 4;
  }

  std::string Run(size_t &size) {
    std::string out;
    try {
      out = FirstPass(maps_.OneByteMap[Opcode()]);
    } catch (const Truncated &) {
      // size is the number of bytes read before the code ran out.
      size = pos_;
      return DataForm() + "  //";
    }
    size = pos_;
    std::string text = SecondPass(out);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

 private:
  // IA-32 addresses wrap at 32 bits.
  uint64_t Mask(uint64_t v) const { return x64_ ? v : (v & 0xFFFFFFFFu); }
  uint64_t Here() const { return Mask(address_ + pos_); }

  uint8_t Byte() {
    if (pos_ >= code_.size()) throw Truncated{};
    return code_[pos_++];
  }
  // Little-endian. Read(0) returns 0 and reads nothing.
  uint64_t Read(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(Byte()) << (8 * i);
    return v;
  }
  // Example: SignExtend(0xFF, 1) shifts by 56 and back, giving -1.
  static int64_t SignExtend(uint64_t v, int bytes) {
    if (bytes >= 8) return int64_t(v);
    const int shift = 64 - 8 * bytes;
    return int64_t(v << shift) >> shift;
  }
  // Read lazily and at most once per instruction: the first operand or action that needs it takes
  // the byte at the current position. -1 means not read yet.
  int ModRM() {
    if (modrm_ < 0) modrm_ = Byte();
    return modrm_;
  }
  int Sib() {
    if (sib_ < 0) sib_ = Byte();
    return sib_;
  }
  // Each REX bit adds 8 to its register field, reaching registers 8 to 15.
  int RexR() const { return (rex_ & 4) ? 8 : 0; }
  int RexX() const { return (rex_ & 2) ? 8 : 0; }
  int RexB() const { return (rex_ & 1) ? 8 : 0; }
  bool RexW() const { return (rex_ & 8) != 0; }
  int RegField() { return ((ModRM() >> 3) & 7) | RexR(); }
  int RmField() { return (ModRM() & 7) | RexB(); }

  // Size letters in bytes: 'v' is the operand size, 'c' half of it, 'a' double; ' ' turns off size
  // words for the whole instruction; unknown letters give 0.
  int SizeOf(char letter) {
    switch (letter) {
      case 'b': return 1;
      case 'w': return 2;
      case 'd': return 4;
      case 'q': return 8;
      case 't': return 10;
      case 's': return 6;
      case 'v': return opSize_;
      case 'c': return opSize_ == 2 ? 1 : 2;
      case 'a': return opSize_ == 2 ? 4 : 8;
      // A far pointer is an offset plus a 2-byte selector: 6 bytes in IA-32, 10 in x86-64 with
      // 8-byte operands, otherwise 6.
      case 'p': return x64_ ? (opSize_ == 8 ? 10 : 6) : adSize_ + 2;
      case ' ': sizeWord_ = false; return 0;
    }
    if (x64_) {
      switch (letter) {
        case 'x': return 16;
        case 'y': return RexW() ? 8 : 4;
        case 'z': return opSize_ == 2 ? 2 : 4;
        case 'u': return opSize_ == 2 ? 2 : 8;
      }
    }
    return 0;
  }

  // IA-32 uses only the low 3 bits; sizes other than 1 and 4 name 16-bit registers.
  std::string RegName(int n, int size) const {
    if (!x64_) {
      n &= 7;
      if (size == 1) return kReg8[n];
      if (size == 4) return kReg32[n];
      return kReg16[n];
    }
    switch (size) {
      case 1: return rex_ ? kReg8Rex[n] : kReg8[n & 7];
      case 4: return kReg32[n];
      case 8: return kReg64[n];
      default: return kReg16[n];
    }
  }
  std::string AddrReg(int n) const {
    if (adSize_ == 8) return kReg64[n];
    return kReg32[n];
  }

  // --- callbacks (skipped in the quiet pass that only measures) ---
  void CallAddress(uint64_t field, uint64_t value, std::string &text) {
    if (quiet_ || !dis_.OnAddress) return;
    dis_.OnAddress(dis_.UserData, field, value, text);
    Sanitize(text);
  }
  void CallImmediate(uint64_t field, int size, std::string &text, bool isSigned) {
    if (quiet_ || !dis_.OnImmediate) return;
    dis_.OnImmediate(dis_.UserData, field, size, text, isSigned);
    Sanitize(text);
  }
  void CallMemory(int size, std::string &text) {
    if (quiet_ || !dis_.OnMemoryOperand) return;
    dis_.OnMemoryOperand(dis_.UserData, usage_, size, text);
    Sanitize(text);
  }

  // The marker is the mark byte, 's' and the character '0' + size; sizes above 9 (10, 16) still
  // map back because SecondPass subtracts '0'.
  std::string SizeMarker(int size) { return std::string{kMark, 's', char('0' + size)}; }
  std::string Segment() const { return segSet_ ? seg_ + ":" : ""; }

  // A ModRM memory operand, whole: size marker, override, "[parts]".
  std::string Memory(int size, bool silent = false) {
    usage_ = TRegUsage{};
    const int mod = ModRM() >> 6;
    const int rm = ModRM() & 7;
    std::string parts;
    const bool saveQuiet = quiet_;
    if (silent) quiet_ = true;
    if (adSize_ == 2) {
      // 16-bit mod 0 with rm 6 is a direct 16-bit address with no register.
      if (mod == 0 && rm == 6) {
        parts = "$" + Hex(Read(2), 4);
      } else {
        parts = kMem16[rm];
        if (mod == 1) parts += Signed(SignExtend(Read(1), 1), 1);
        if (mod == 2) parts += "+$" + Hex(Read(2), 4);
      }
    } else if (mod == 0 && rm == 5) {
      const uint64_t field = Mask(address_ + pos_);
      const int64_t disp = SignExtend(Read(4), 4);
      uint64_t value = uint32_t(disp);
      if (x64_) {
        // RIP-relative: the operand is the absolute target, known once the length is.
        value = address_ + (length_ ? *length_ : pos_) + uint64_t(disp);
      }
      usage_.Displacement = disp;
      parts = AddressText(value);
      // `field` is the address of the displacement bytes, not of the instruction.
      CallAddress(field, value, parts);
    } else {
      if (rm == 4) {
        const int sib = Sib();
        const int scale = sib >> 6;
        const int index = ((sib >> 3) & 7) | RexX();
        const int base = (sib & 7) | RexB();
        // A SIB base of 5 with mod 0 means a 32-bit displacement with no base register.
        if ((sib & 7) == 5 && mod == 0) {
          const uint64_t field = Mask(address_ + pos_);
          const int64_t disp = SignExtend(Read(4), 4);
          const uint64_t value = x64_ ? uint64_t(disp) : uint32_t(disp);
          usage_.Displacement = disp;
          parts = AddressText(value);
          CallAddress(field, value, parts);
        } else {
          parts = AddrReg(base);
          usage_.BaseReg = base;
          usage_.BaseUsed = true;
        }
        // An index field of 4 (without REX.X) means no index.
        if (index != 4) {
          parts += "+" + AddrReg(index);
          // The scale field is a power of two: 2 gives "*4".
          if (scale) parts += "*" + std::to_string(1 << scale);
          usage_.IndexReg = index;
          usage_.Multiplier = 1 << scale;
        }
      } else {
        const int reg = rm | RexB();
        parts = AddrReg(reg);
        usage_.IndexReg = reg;
        usage_.Multiplier = 1;
      }
      // mod 1 adds a signed byte and mod 2 a 32-bit field to the registers.
      if (mod == 1) {
        const int64_t disp = SignExtend(Read(1), 1);
        usage_.Displacement += disp;
        parts += Signed(disp, 1);
      } else if (mod == 2) {
        const uint64_t field = Mask(address_ + pos_);
        const int64_t disp = SignExtend(Read(4), 4);
        usage_.Displacement += disp;
        // IA-32 wraps at 32 bits, so the field reads as an address; in x86-64 it is signed.
        std::string t = x64_ ? Signed(disp, 4) : "+" + AddressText(uint32_t(disp));
        std::string name = x64_ ? t : t.substr(1);
        CallAddress(field, x64_ ? uint64_t(disp) : uint32_t(disp), name);
        // In IA-32 the callback sees "$0000xxxx" without the '+', which is put back here.
        parts += x64_ ? name : "+" + name;
      }
    }
    // The size marker goes first, so SecondPass can put the size word before any segment override.
    std::string text = Segment() + "[" + parts + "]";
    CallMemory(size, text);
    quiet_ = saveQuiet;
    return SizeMarker(size) + text;
  }

  std::string ModRMOperand(int size) {
    // mod 3 names a register instead of memory.
    if ((ModRM() >> 6) == 3) return RegName(RmField(), size);
    return Memory(size);
  }

  std::string Immediate(int size, bool isSigned) {
    const uint64_t field = Here();
    // Sizes other than 1, 2, 4 and 8 read no bytes and print "$".
    const int bytes = size == 1 || size == 2 || size == 4 || size == 8 ? size : 0;
    const uint64_t v = Read(bytes);
    std::string text = isSigned ? Signed(SignExtend(v, bytes), bytes) : "$" + Hex(v, bytes * 2);
    CallImmediate(field, bytes, text, isSigned);
    return text;
  }

  // The code letter picks the operand kind, the size letter goes through SizeOf, and `mode`
  // matters only for 'J'.
  std::string Operand(char code, char sizeLetter, char mode) {
    const int size = SizeOf(sizeLetter);
    switch (code) {
      case 'A': {
        // A far direct pointer: the offset bytes come before the selector, but the text shows
        // selector first.
        if (sizeLetter != 'p') return "???";
        std::string text = Segment();
        if (adSize_ == 2) {
          const uint64_t off = Read(2);
          const uint64_t sel = Read(2);
          return text + "$" + Hex(sel, 4) + ":$" + Hex(off, 4);
        }
        const uint64_t field = Here();
        const uint64_t off = Read(4);
        std::string addr = AddressText(off);
        CallAddress(field, off, addr);
        const uint64_t sel = Read(2);
        return text + "$" + Hex(sel, 4) + ":" + addr;
      }
      case 'C':
      case 'D': {
        // Turning sizeWord_ off for one register operand drops the size words from every memory
        // operand of the instruction, unless '@m' turns them on again.
        sizeWord_ = false;
        const int reg = RegField();
        if (sizeLetter != 'd') return "???";
        return std::string(1, code) + std::to_string(reg);
      }
      case 'T':
        sizeWord_ = false;
        return "T" + std::to_string(RegField());
      case 'E':
      case 'M':
      case 'R':
        return ModRMOperand(size);
      case 'G':
        sizeWord_ = false;
        return RegName(RegField(), size);
      case 'H':
        return Immediate(size, true);
      case 'I':
      case 'L':
        return Immediate(size, false);
      case 'J': {
        const uint64_t field = Here();
        const int bytes = size == 1 || size == 2 || size == 4 || size == 8 ? size : 0;
        const int64_t disp = SignExtend(Read(bytes), bytes);
        // Relative to the end of the displacement field. Example: EB 05 at 0x100 reads 2 bytes, so
        // the target is 0x107.
        const uint64_t target = Mask(address_ + pos_ + uint64_t(disp));
        std::string text = Signed(disp, bytes);
        const auto &event = mode == 'c' ? dis_.OnCall : dis_.OnJump;
        // Only modes 'c' and 'j' call back; other modes just print the displacement.
        if (!quiet_ && (mode == 'c' || mode == 'j') && event) {
          event(dis_.UserData, field, target, text);
          Sanitize(text);
        }
        return text;
      }
      case 'O': {
        // A memory offset operand: an address of address-size bytes, with no ModRM.
        usage_ = TRegUsage{};
        std::string text = Segment();
        if (adSize_ == 2) {
          text += "[$" + Hex(Read(2), 4) + "]";
        } else {
          const uint64_t field = Here();
          const uint64_t v = Read(adSize_);
          std::string addr = AddressText(v);
          CallAddress(field, v, addr);
          text += "[" + addr + "]";
        }
        CallMemory(size, text);
        return SizeMarker(size) + text;
      }
      case 'P':
        sizeWord_ = false;
        return "MM" + std::to_string((ModRM() >> 3) & 7);
      case 'Q':
        if ((ModRM() >> 6) == 3) {
          sizeWord_ = false;
          return "MM" + std::to_string(ModRM() & 7);
        }
        return Memory(size);
      case 'S':
        return kSeg[(ModRM() >> 3) & 7];
      default:
        break;
    }
    if (x64_) {
      switch (code) {
        case 'V':
          sizeWord_ = false;
          return "xmm" + std::to_string(RegField());
        case 'W':
        case 'U':
          if ((ModRM() >> 6) == 3) {
            sizeWord_ = false;
            return "xmm" + std::to_string(RmField());
          }
          return Memory(size);
        case 'Z':
          // The register comes from the opcode's low 3 bits plus REX.B.
          return RegName((opcode_ & 7) | RexB(), size);
        case 'N':
          // Consumes a memory operand's bytes with no callbacks and no text, so a data-form
          // template still gets the right length.
          if ((ModRM() >> 6) != 3) Memory(size, true);
          return "";
        default:
          break;
      }
    }
    // 'K' skips immediate bytes without printing them.
    if (code == 'K') Read(size == 1 || size == 2 || size == 4 ? size : 0);
    return "";
  }

  // Kept in opcode_ for the 'Z' operand.
  uint8_t Opcode() {
    opcode_ = Byte();
    return opcode_;
  }

  // Returns the text the action inserts into the template (scanned again), or sets `literal`.
  std::string Action(char a, char arg, std::string &literal) {
    switch (a) {
      case 'e':
        // Register names by operand size: "@ea" followed by "x" reads "rax", "ax" or "eax".
        if (x64_ && opSize_ == 8) literal = std::string("r") + arg;
        else if (opSize_ == 2) literal = std::string(1, arg);
        else literal = std::string("e") + arg;
        return "";
      case 'o':
        // A suffix letter picked by operand size.
        if (arg == '2') literal = opSize_ == 2 ? "b" : "w";
        if (arg == '4') literal = opSize_ == 2 ? "w" : opSize_ == 8 ? "q" : "d";
        if (arg == '8') literal = opSize_ == 2 ? "d" : "q";
        return "";
      case 'm':
        sizeWord_ = true;
        return "";
      case 'p':
        // Records the segment override, then continues with the next byte's template, which is
        // scanned again.
        seg_ = std::string(1, arg) + "s";
        segSet_ = true;
        return maps_.OneByteMap[Opcode()];
      case 's':
        if (arg == 'o') {
          // An operand-size prefix: 2 bytes unless a REX.W is already set.
          opSize_ = RexW() ? 8 : 2;
          prefix66_ = true;
        }
        if (arg == 'a') adSize_ = x64_ ? 4 : 2;
        return maps_.OneByteMap[Opcode()];
      case 'c': {
        if (arg == '2') return TwoByte(Opcode());
        if (arg < 'a' || arg > 'h') return "";
        const int m = ModRM();
        const int esc = arg - 'a';
        // FPU map: 72 entries per escape, with the reg field (0 to 7) for memory forms and 8 plus
        // the ModRM offset from 0xC0 for register forms. Example: arg 'b' with ModRM 0xE8 gives 72
        // + 8 + 40 = 120.
        return maps_.FpuMaps[esc * 72 + (m < 0xC0 ? (m >> 3) & 7 : 8 + (m - 0xC0))];
      }
      case 'g': {
        const int group = arg - 'a';
        // An unknown group gives the data-form marker.
        if (group < 0 || group >= maps_.GroupCount) return "%c";
        return maps_.GroupMaps[group * 8 + ((ModRM() >> 3) & 7)];
      }
      case 'h': {
        const int map = arg - '1';
        if (map < 0 || map >= maps_.GroupOperandCount) return "";
        return maps_.GroupOperandMaps[map * 8 + ((ModRM() >> 3) & 7)];
      }
      default:
        break;
    }
    // The rest of the actions exist only in x86-64; IA-32 inserts nothing.
    if (!x64_) return "";
    switch (a) {
      case 'x': {
        // "@x" plus a hex digit is the REX byte 0x40 | digit. Example: "@x8" gives 0x48, which
        // sets 8-byte operands.
        rex_ = 0x40 | (arg <= '9' ? arg - '0' : arg - 'A' + 10);
        if (RexW()) opSize_ = 8;
        return maps_.OneByteMap[Opcode()];
      }
      case 'v': {
        const int i = arg - '0';
        if (i < 0 || i >= int(std::size(kBySize))) return "";
        // The column is 0 for 2-byte operands, 2 for 8-byte ones, 1 otherwise.
        literal = kBySize[i][opSize_ == 2 ? 0 : opSize_ == 8 ? 2 : 1];
        return "";
      }
      case 'r':
        return RepOrMandatory(arg == 'z' ? 0xF3 : 0xF2, literal);
      case 't': {
        // The byte after 0F 38 or 0F 3A. With a 66 prefix only pshufb and palignr are decoded;
        // others become data form, with #N taking the ModRM operand and #Kb the 0F 3A immediate.
        const uint8_t b = Byte();
        if (arg == '8') {
          if (prefix66_ && b == 0x00) return "pshufb  #Vx , #Wx ";
          return "%c#N  ";
        }
        if (prefix66_ && b == 0x0F) return "palignr #Vx , #Wx , #Ib ";
        return "%c#N  #Kb ";
      }
      case 'V':
        return Vex(arg);
      case 'n': {
        const int m = ModRM();
        switch (arg) {
          case 'E':
            // These ModRM values select endbr64 and endbr32; any other is a multi-byte nop.
            if (m == 0xFA) return "endbr64";
            if (m == 0xFB) return "endbr32";
            return "nop     #Ev ";
          // Register forms (ModRM 0xC0 and up) select the second mnemonic.
          case 'L': return m >= 0xC0 ? "lfence" : "xrstor  #M  ";
          case 'M': return m >= 0xC0 ? "mfence" : "xsaveopt #M  ";
          case 'S': return m >= 0xC0 ? "sfence" : "clflush #Mb ";
          case 'H': return m >= 0xC0 ? "movhlps #Vx , #Wx " : "movlps  #Vx , #Wq ";
          case 'h': return m >= 0xC0 ? "movlhps #Vx , #Wx " : "movhps  #Vx , #Wq ";
        }
        // An unknown selector gives the data form.
        return "%c";
      }
      default:
        return "";
    }
  }

  // VEX (0xC4, 0xC5) and EVEX (0x62) instructions: the prefix selects the map and the mandatory
  // prefix; they are listed in the data form with the mnemonic of the SSE form and a "v" as comment.
  std::string Vex(char kind) {
    // Defaults for the 2-byte VEX form: map 1, no mandatory prefix, L 0.
    int map = 1, pp = 0, l = 0;
    if (kind == '5') {
      const uint8_t b1 = Byte();
      // The 2-byte form carries only an inverted R bit.
      rex_ = 0x40 | ((b1 & 0x80) ? 0 : 4);
      pp = b1 & 3;
      l = (b1 >> 2) & 1;
    } else if (kind == '4') {
      const uint8_t b1 = Byte();
      const uint8_t b2 = Byte();
      // The inverted R, X, B come from bits 7 to 5 of the first byte and W from bit 7 of the
      // second, giving the same rex_ bits that REX would.
      rex_ = 0x40 | ((~b1 >> 5) & 7) | ((b2 & 0x80) ? 8 : 0);
      map = b1 & 0x1F;
      pp = b2 & 3;
      l = (b2 >> 2) & 1;
    } else {
      const uint8_t p0 = Byte();
      Byte();
      const uint8_t p2 = Byte();
      // The middle EVEX byte, read again from the buffer.
      const uint8_t p1 = code_[pos_ - 2];
      rex_ = 0x40 | ((~p0 >> 5) & 7) | ((p1 & 0x80) ? 8 : 0);
      map = p0 & 7;
      pp = p1 & 3;
      // EVEX vector length is two bits, taken from bits 5 and 6.
      l = (p2 >> 5) & 3;
    }
    const uint8_t op = Opcode();
    if (map == 1 && op == 0x77) return std::string("%c") + (l ? "vzeroall" : "vzeroupper");
    std::string name;
    if (map == 1) {
      const std::string *maps[4] = {maps_.TwoByteMap, maps_.TwoByteMap66, maps_.TwoByteMapF3,
                                    maps_.TwoByteMapF2};
      // pp picks the map: 0 none, 1 for 66, 2 for F3, 3 for F2. Only entries starting with a
      // lowercase letter give a name: their first word with "v" in front.
      const std::string &entry = maps[pp][op];
      if (!entry.empty() && entry[0] >= 'a' && entry[0] <= 'z')
        name = "v" + entry.substr(0, entry.find(' '));
    }
    // These forms carry an imm8, which #Kb consumes so that the length is right.
    const bool imm = map == 3 || (map == 1 && ((op >= 0x70 && op <= 0x73) || op == 0xC2 ||
                                              op == 0xC4 || op == 0xC5 || op == 0xC6));
    return "%c#N  " + std::string(imm ? "#Kb " : "") + name;
  }

  // The mandatory-prefix map is tried first, then the 66 map; an empty entry falls back to the
  // plain map.
  std::string TwoByte(uint8_t b) {
    if (x64_) {
      const std::string *special = nullptr;
      if (mandatory_ == 0xF3) special = maps_.TwoByteMapF3;
      else if (mandatory_ == 0xF2) special = maps_.TwoByteMapF2;
      else if (prefix66_) special = maps_.TwoByteMap66;
      if (special && !special[b].empty()) return special[b];
    }
    return maps_.TwoByteMap[b];
  }

  // 0xF3/0xF2 in x86-64: a mandatory prefix when an SSE form follows, "pause" before 0x90, otherwise
  // the rep prefix on a line of its own as in IA-32.
  std::string RepOrMandatory(uint8_t prefix, std::string &literal) {
    // Looks ahead past 66, 67 and REX bytes without consuming them. Example: F3 48 0F xx checks
    // the F3 map entry of xx.
    size_t p = pos_;
    while (p < code_.size()) {
      const uint8_t b = code_[p];
      if (b == 0x66 || b == 0x67 || (b >= 0x40 && b <= 0x4F)) ++p;
      else break;
    }
    const std::string *map = prefix == 0xF3 ? maps_.TwoByteMapF3 : maps_.TwoByteMapF2;
    if (p + 1 < code_.size() && code_[p] == 0x0F && !map[code_[p + 1]].empty()) {
      mandatory_ = prefix;
      // mandatory_ is read later by TwoByte for the 0F escape.
      return maps_.OneByteMap[Opcode()];
    }
    // "pause" only when 0x90 directly follows the prefix.
    if (prefix == 0xF3 && pos_ < code_.size() && code_[pos_] == 0x90) {
      Opcode();
      literal = "pause";
      return "";
    }
    literal = prefix == 0xF3 ? "rep" : "repne";
    return "";
  }

  // A '#' needs three more characters and an '@' two; nearer the end they are copied as text.
  // Inserted text replaces the scanned part of the template and scanning restarts at its first
  // character; operand text and literals go to the output and are never scanned again. Each '%'
  // becomes the mark byte.
  std::string FirstPass(const std::string &start) {
    std::string tmpl = start;
    std::string out;
    size_t i = 0;
    while (i < tmpl.size()) {
      const char ch = tmpl[i];
      if (ch == '#' && i + 3 < tmpl.size()) {
        const char code = tmpl[i + 1], size = tmpl[i + 2], mode = tmpl[i + 3];
        i += 4;
        out += Operand(code, size, mode);
      } else if (ch == '@' && i + 2 < tmpl.size()) {
        const char a = tmpl[i + 1], arg = tmpl[i + 2];
        i += 3;
        std::string literal;
        std::string inserted = Action(a, arg, literal);
        out += literal;
        if (!inserted.empty()) {
          tmpl = inserted + tmpl.substr(i);
          i = 0;
        }
      } else {
        out += ch == '%' ? kMark : ch;
        ++i;
      }
    }
    return out;
  }

  // 6-byte far pointers get no size word; unknown sizes read as byte.
  static std::string SizeWord(int size) {
    switch (size) {
      case 1: return "byte ptr ";
      case 2: return "word ptr ";
      case 4: return "dword ptr ";
      case 8: return "qword ptr ";
      case 10: return "tbyte ptr ";
      case 6: return "";
      case 16: return "xmmword ptr ";
      default: return "byte ptr ";
    }
  }

  // Lists every byte consumed so far; callers ensure the code is not empty.
  std::string DataForm() const {
    std::string s = "DB      $" + Hex(code_[0], 2);
    for (size_t k = 1; k < pos_; ++k) s += ", $" + Hex(code_[k], 2);
    return s;
  }

  // A "%c" marker turns the whole line into the data form, with the rest of the text as a comment
  // after "  //". An 's' marker becomes a size word only while sizeWord_ is on.
  std::string SecondPass(const std::string &out) const {
    std::string res;
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] != kMark) {
        res += out[i];
        continue;
      }
      const char kind = i + 1 < out.size() ? out[i + 1] : 0;
      if (kind == 'c') return DataForm() + "  //" + SecondPass(out.substr(i + 2));
      if (kind == 's' && i + 2 < out.size()) {
        if (sizeWord_) res += SizeWord(out[i + 2] - '0');
        i += 2;
        continue;
      }
      // Any other marker and the character after it are dropped; a marker at the end just ends the
      // loop.
      i += 2;  // any other marker: removed
    }
    return res;
  }

  const TDisAsm &dis_;
  const TDisAsmMaps &maps_;
  const bool x64_;
  std::span<const uint8_t> code_;
  uint64_t address_;
  bool quiet_;
  // Set only for the second x86-64 pass, from the quiet pass's length.
  std::optional<size_t> length_;

  // Bytes consumed; after Run it is the instruction's length.
  size_t pos_ = 0;
  int opSize_ = 4;
  int adSize_ = 4;
  std::string seg_;
  bool segSet_ = false;
  bool sizeWord_ = true;
  int modrm_ = -1;
  int sib_ = -1;
  TRegUsage usage_;
  // 0 means no REX prefix; Vex also sets it.
  int rex_ = 0;
  bool prefix66_ = false;
  // 0 means no mandatory prefix; otherwise 0xF3 or 0xF2.
  int mandatory_ = 0;
  uint8_t opcode_ = 0;
};

}  // namespace

std::string TDisAsm::Disassemble(std::span<const uint8_t> code, uint64_t address,
                                 size_t &size) const {
  size = 0;
  // Empty code gives empty text and size 0.
  if (code.empty()) return "";
  // IA-32 has no RIP-relative operands, so one pass suffices.
  if (Mode == TDisAsmMode::IA32) return Decoder(*this, code, address, false, std::nullopt).Run(size);
  // x86-64: measure quietly first, so that a RIP-relative operand's target is known when its
  // callback runs, and every callback runs once.
  size_t length = 0;
  Decoder(*this, code, address, true, std::nullopt).Run(length);
  // Both decoders read the same bytes the same way, so the quiet pass's length is the one this
  // pass reports.
  return Decoder(*this, code, address, false, length).Run(size);
}

}  // namespace zeriru
