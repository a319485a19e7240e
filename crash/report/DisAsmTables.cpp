// The opcode maps of TDisAsm, written in its template language. An entry is the mnemonic padded to 8
// characters and the operands: "#" code, size letter, mode ("#Ev ", "#Jbj"), "@" actions, "%c" for the
// data form. The x86-64 maps start as copies of the IA-32 maps and change what 64-bit mode changes.
#include <array>
#include <string>

#include "crash/report/EDisAsm.h"

namespace zeriru {
namespace {

using Map256 = std::array<std::string, 256>;

// Every table slot starts as this data form and keeps it unless a fill step below overwrites it,
// so any opcode not named here is shown as data.
const char *const kData = "%c";

// Mnemonic padded to 8 characters (a longer one gets one blank), then the operands.
std::string M(const std::string &mnemonic, const std::string &operands = "") {
  // With no operands the mnemonic stands alone and unpadded, e.g. M("ret") gives "ret".
  if (operands.empty()) return mnemonic;
  std::string s = mnemonic;
  // Pads to column 8: M("add", "#Eb , #Gb ") gives "add" plus five blanks, then the operands.
  // "cmpxchg8b" (9 characters) gets a single blank instead, so the operands never touch the name.
  s += mnemonic.size() < 8 ? std::string(8 - mnemonic.size(), ' ') : std::string(" ");
  return s + operands;
}

// A group member whose operands come from the opcode's template: the padded mnemonic alone.
std::string Pad(const std::string &mnemonic) {
  // Same padding as M but with nothing after it, because the group's opcode entry, such as "@ga#Eb
  // , #Ib ", supplies the operands; e.g. Pad("or") is "or" plus six blanks.
  return mnemonic + (mnemonic.size() < 8 ? std::string(8 - mnemonic.size(), ' ') : std::string(" "));
}

// Condition suffixes in condition-code order, so index c pairs with opcode 0x70+c and 0x0F 0x80+c;
// e.g. c = 4 gives "jz".
const char *const kCond[16] = {"o", "no", "b",  "nb", "z", "nz", "be", "nbe",
                               "s", "ns", "p", "np", "l", "nl", "le", "nle"};
// Same order as kCond but with e/ne at 4 and 5; used only for the cmov names, so 0x0F 0x44 is
// "cmove".
const char *const kCmov[16] = {"o", "no", "b",  "nb", "e", "ne", "be", "nbe",
                               "s", "ns", "p", "np", "l", "nl", "le", "nle"};
// Register names indexed by the low three opcode bits (0x53 gives push with index 3). Each keeps
// the leading '@' that the template language reads as an action.
const char *const kRegE[8] = {"@eax", "@ecx", "@edx", "@ebx", "@esp", "@ebp", "@esi", "@edi"};
// Byte registers in encoding order, used for mov reg8, imm8 at 0xB0+r.
const char *const kReg8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
// The eight arithmetic operations in the order of opcode rows 0x00, 0x08 ... 0x38 and of the ModRM
// reg field in group a.
const char *const kArith[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};

// The IA-32 tables: one-byte and 0x0F two-byte opcode maps, eleven 8-entry groups addressed by
// letter and ModRM reg, four operand maps for groups, and eight 72-entry x87 blocks.
struct Ia32Maps {
  Map256 one, two;
  // Group letter L with reg field r lives at (L - 'a') * 8 + r, e.g. group c reg 3 at index 19.
  std::array<std::string, 8 * 11> groups;  // a ... k
  std::array<std::string, 8 * 4> groupOperands;
  // One block per escape byte 0xD8+esc: 8 memory forms by reg field, then 64 register forms for
  // ModRM 0xC0..0xFF.
  std::array<std::string, 72 * 8> fpu;
};

void FillOneByte(Map256 &m) {
  // Reset first, so slots left out below (0xD6, 0xF1 ...) show as data.
  for (auto &e : m) e = kData;
  // Each arithmetic row of 8 opcodes has the same six forms; for op 5 (sub) b is 0x28, giving
  // 0x28..0x2D. Slots b+6 and b+7 are filled later with segment pushes, prefixes or BCD ops.
  for (int op = 0; op < 8; ++op) {
    const int b = op * 8;
    const std::string n = kArith[op];
    m[b + 0] = M(n, "#Eb , #Gb ");
    m[b + 1] = M(n, "#Ev , #Gv ");
    m[b + 2] = M(n, "#Gb , #Eb ");
    m[b + 3] = M(n, "#Gv , #Ev ");
    m[b + 4] = M(n, "al, #Ib ");
    m[b + 5] = M(n, "@eax, #Iv ");
  }
  // add to al/eax takes a signed immediate; sub keeps the size word beside a register.
  m[0x04] = M("add", "al, #Hb ");
  m[0x05] = M("add", "@eax, #Hv ");
  m[0x29] = M("sub", "#Ev , #Gv @m ");
  m[0x2B] = M("sub", "#Gv , #Ev @m ");
  m[0x06] = M("push", "es");
  m[0x07] = M("pop", "es");
  m[0x0E] = M("push", "cs");
  // 0x0F is the x86 two-byte escape; its entry is the action "@c2" rather than a mnemonic.
  m[0x0F] = "@c2";
  m[0x16] = M("push", "ss");
  m[0x17] = M("pop", "ss");
  m[0x1E] = M("push", "ds");
  m[0x1F] = M("pop", "ds");
  // Segment overrides (0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65) and the size prefixes (0x66, 0x67) are
  // x86 prefixes, so their entries are actions rather than mnemonics.
  m[0x26] = "@pe";
  m[0x27] = "daa";
  m[0x2E] = "@pc";
  m[0x2F] = "das";
  m[0x36] = "@ps";
  m[0x37] = "aaa";
  m[0x3E] = "@pd";
  m[0x3F] = "aas";
  // One pass sets the eight register-in-opcode rows; e.g. r = 5 gives 0x45 inc, 0x4D dec, 0x55
  // push, 0x5D pop, 0xB5 mov ch and 0xBD mov with @ebp.
  for (int r = 0; r < 8; ++r) {
    m[0x40 + r] = M("inc", kRegE[r]);
    m[0x48 + r] = M("dec", kRegE[r]);
    m[0x50 + r] = M("push", kRegE[r]);
    m[0x58 + r] = M("pop", kRegE[r]);
    m[0xB0 + r] = M("mov", std::string(kReg8[r]) + ", #Ib ");
    m[0xB8 + r] = M("mov", std::string(kRegE[r]) + ", #Iv ");
    // r = 0 is skipped because 0x90 is nop, set below.
    if (r) m[0x90 + r] = M("xchg", std::string("eax, ") + kRegE[r]);
  }
  m[0x60] = "pusha";
  m[0x61] = "popa";
  m[0x62] = M("bound", "#Gv , #Ma ");
  m[0x63] = M("arpl", "#Ew , #Gw ");
  m[0x64] = "@pf";
  m[0x65] = "@pg";
  m[0x66] = "@so";
  m[0x67] = "@sa";
  m[0x68] = M("push", "#Iv ");
  m[0x69] = M("imul", "#Gv , #Ev , #Iv ");
  m[0x6A] = M("push", "#Ib ");
  m[0x6B] = M("imul", "#Gv , #Ev , #Ib ");
  m[0x6C] = "insb";
  m[0x6D] = "ins@o4";
  m[0x6E] = "outsb";
  m[0x6F] = "outs@o4";
  // Short conditional jumps 0x70..0x7F with an 8-bit relative target (Jb); e.g. c = 0xC gives 0x7C
  // "jl".
  for (int c = 0; c < 16; ++c) m[0x70 + c] = M(std::string("j") + kCond[c], "#Jbj");
  // Immediate group: '@ga' names group a, whose mnemonic comes from the ModRM reg field, and the
  // text after it gives the operands; 0x83 uses Hb in place of Iv.
  m[0x80] = "@ga#Eb , #Ib ";
  m[0x81] = "@ga#Ev , #Iv ";
  m[0x82] = "@ga#Eb , #Ib ";
  m[0x83] = "@ga#Ev , #Hb ";
  m[0x84] = M("test", "#Eb , #Gb ");
  m[0x85] = M("test", "#Ev , #Gv ");
  m[0x86] = M("xchg", "#Eb , #Gb ");
  m[0x87] = M("xchg", "#Ev , #Gv ");
  m[0x88] = M("mov", "#Eb , #Gb ");
  m[0x89] = M("mov", "#Ev , #Gv ");
  m[0x8A] = M("mov", "#Gb , #Eb ");
  m[0x8B] = M("mov", "#Gv , #Ev ");
  m[0x8C] = M("mov", "#Ew , #Sw ");
  m[0x8D] = M("lea", "#Gv , #M  ");
  m[0x8E] = M("mov", "#Sw , #Ew ");
  m[0x8F] = M("pop", "#Ev ");
  m[0x90] = "nop";
  m[0x98] = "c@o2@o4@e ";
  m[0x99] = "c@o4@o8";
  m[0x9A] = M("call", "#Ap ");
  m[0x9B] = "wait";
  m[0x9C] = M("pushf", "#Fv ");
  m[0x9D] = M("popf", "#Fv ");
  m[0x9E] = "sahf";
  m[0x9F] = "lahf";
  m[0xA0] = M("mov", "al, #Ob ");
  m[0xA1] = M("mov", "@eax, #Ov ");
  m[0xA2] = M("mov", "#Ob , al");
  m[0xA3] = M("mov", "#Ov , @eax");
  m[0xA4] = "movsb";
  m[0xA5] = "movs@o4";
  m[0xA6] = "cmpsb";
  m[0xA7] = "cmps@o4";
  m[0xA8] = M("test", "al, #Ib ");
  m[0xA9] = M("test", "@eax, #Iv ");
  m[0xAA] = "stosb";
  m[0xAB] = "stos@o4";
  m[0xAC] = "lodsb";
  m[0xAD] = "lods@o4";
  m[0xAE] = "scasb";
  m[0xAF] = "scas@o4";
  // Shift group b forms; 0xD0..0xD3 below use the same group with a count of 1 or cl.
  m[0xC0] = "@gb#Eb , #Ib ";
  m[0xC1] = "@gb#Ev , #Ib ";
  m[0xC2] = M("ret", "#Iw ");
  m[0xC3] = "ret";
  m[0xC4] = std::string(kData) + M("les", "#Gv , #Mp ");
  m[0xC5] = M("lds", "#Gv , #Mp ");
  m[0xC6] = M("mov", "#Eb , #Ib ");
  m[0xC7] = M("mov", "#Ev , #Iv ");
  m[0xC8] = M("enter", "#Iw , #Ib ");
  m[0xC9] = "leave";
  m[0xCA] = M("ret", "#Iw ");
  m[0xCB] = "ret";
  m[0xCC] = M("int", "3");
  m[0xCD] = M("int", "#Ib ");
  m[0xCE] = "into";
  m[0xCF] = "iret";
  m[0xD0] = "@gb#Eb , 1";
  m[0xD1] = "@gb#Ev , 1";
  m[0xD2] = "@gb#Eb , cl";
  m[0xD3] = "@gb#Ev , cl";
  // K consumes an immediate without showing it.
  m[0xD4] = "aam#Kb ";
  m[0xD5] = "aad#Kb ";
  m[0xD6] = kData;
  m[0xD7] = "xlat";
  // The eight x87 escapes 0xD8..0xDF become "@ca".."@ch", the letter counted from 'a' by the low
  // three bits, in the same order as the eight 72-entry blocks of the fpu table (0xDB gives "@cd",
  // block 3).
  for (int e = 0; e < 8; ++e) m[0xD8 + e] = std::string("@c") + char('a' + e);
  m[0xE0] = M("loopn", "#Jbj");
  m[0xE1] = M("loope", "#Jbj");
  m[0xE2] = M("loop", "#Jbj");
  m[0xE3] = M("jcxz", "#Jbj");
  m[0xE4] = M("in", "al, #Ib ");
  m[0xE5] = M("in", "@eax, #Ib ");
  m[0xE6] = M("out", "#Ib , al");
  m[0xE7] = M("out", "#Ib , @eax");
  m[0xE8] = M("call", "#Jvc");
  m[0xE9] = M("jmp", "#Jvj");
  m[0xEA] = M("jmp", "#Ap ");
  m[0xEB] = M("jmp", "#Jbj");
  m[0xEC] = M("in", "al, dx");
  m[0xED] = M("in", "@eax, dx");
  m[0xEE] = M("out", "dx, al");
  m[0xEF] = M("out", "dx, @eax");
  m[0xF0] = "lock";
  m[0xF1] = kData;
  m[0xF2] = "repne";
  m[0xF3] = "rep";
  m[0xF4] = "hlt";
  m[0xF5] = "cmc";
  // 0xF6/0xF7 and 0xFE/0xFF name their group and an operand map with '@h1'..'@h4'. The digits
  // match the four maps FillGroups fills, where map 1 holds the test immediate and the al of
  // mul/imul.
  m[0xF6] = "@gc#Eb @h1";
  m[0xF7] = "@gc#Ev @h2";
  m[0xF8] = "clc";
  m[0xF9] = "stc";
  m[0xFA] = "cli";
  m[0xFB] = "sti";
  m[0xFC] = "cld";
  m[0xFD] = "std";
  m[0xFE] = "@gd@h3";
  m[0xFF] = "@ge@h4";
}

// Each row's first string holds the opcode byte of an MMX instruction in the 0x0F map; e.g. "\xD1"
// places psrlw at 0xD1.
const char *const kMmxOps[][2] = {
    {"\xD1", "psrlw"},   {"\xD2", "psrld"},   {"\xD3", "psrlq"},   {"\xD5", "pmullw"},
    {"\xD8", "psubusb"}, {"\xD9", "psubusw"}, {"\xDB", "pand"},    {"\xDC", "paddusb"},
    {"\xDD", "paddusw"}, {"\xDF", "pandn"},   {"\xE1", "psraw"},   {"\xE2", "psrad"},
    {"\xE5", "pmulhw"},  {"\xE8", "psubsb"},  {"\xE9", "psubsw"},  {"\xEB", "por"},
    {"\xEC", "paddsb"},  {"\xED", "paddsw"},  {"\xEF", "pxor"},    {"\xF1", "psllw"},
    {"\xF2", "pslld"},   {"\xF3", "psllq"},   {"\xF5", "pmaddwd"}, {"\xF8", "psubb"},
    {"\xF9", "psubw"},   {"\xFA", "psubd"},   {"\xFC", "paddb"},   {"\xFD", "paddw"},
    {"\xFE", "paddd"},
};
// Opcodes 0x0F 0x60..0x6B in order; the same list serves the MMX forms (Pq, Qd) and the 0x66 xmm
// forms.
const char *const kUnpack[12] = {"punpcklbw", "punpcklwd", "punpckldq", "packsswb",
                                 "pcmpgtb",   "pcmpgtw",   "pcmpgtd",   "packuswb",
                                 "punpckhbw", "punpckhwd", "punpckhdq", "packssdw"};

void FillTwoByte(Map256 &m) {
  for (auto &e : m) e = kData;
  // Group f (sldt ... verw) for 0x0F 0x00.
  m[0x00] = "@gf";
  m[0x02] = M("lar", "#Gv , #Ew ");
  m[0x03] = M("lsl", "#Gv , #Ew ");
  m[0x06] = "clts";
  m[0x08] = "invd";
  m[0x09] = "wbinvd";
  m[0x0B] = "ud2";
  m[0xB9] = "ud2";
  m[0x20] = M("mov", "#Rd , #Cd ");
  m[0x21] = M("mov", "#Rd , #Dd ");
  m[0x22] = M("mov", "#Cd , #Rd ");
  m[0x23] = M("mov", "#Dd , #Rd ");
  m[0x30] = "wrmsr";
  m[0x31] = "rdtsc";
  m[0x32] = "rdmsr";
  m[0x33] = "rdpmc";
  // One condition index c fills three rows: cmov at 0x40+c, near jumps with a Jv target at 0x80+c,
  // and set at 0x90+c; e.g. c = 2 gives cmovb, jb and setb.
  for (int c = 0; c < 16; ++c) {
    m[0x40 + c] = M(std::string("cmov") + kCmov[c], "#Gv , #Ev ");
    m[0x80 + c] = M(std::string("j") + kCond[c], "#Jvj");
    m[0x90 + c] = M(std::string("set") + kCond[c], "#Eb ");
  }
  for (int i = 0; i < 12; ++i) m[0x60 + i] = std::string(kData) + M(kUnpack[i], "#Pq , #Qd ");
  m[0x6E] = M("movd", "#Pd , #Ed ");
  m[0x6F] = M("movq", "#Pq , #Qq ");
  m[0x71] = "@gg";
  m[0x72] = "@gh";
  m[0x73] = "@gi";
  m[0x74] = M("pcmpeqb", "#Pq , #Qq ");
  m[0x75] = M("pcmpeqw", "#Pq , #Qq ");
  m[0x76] = M("pcmpeqd", "#Pq , #Qq ");
  m[0x77] = "emms";
  m[0x7E] = M("movd", "#Ed , #Pd ");
  m[0x7F] = M("movq", "#Qq , #Pq ");
  // uint8_t converts the char first, so a byte with the top bit set (every row here) still indexes
  // 0x80..0xFF where char is signed.
  for (const auto &op : kMmxOps) m[uint8_t(op[0][0])] = M(op[1], "#Pq , #Qq ");
  m[0xA0] = M("push", "fs");
  m[0xA1] = M("pop", "fs");
  m[0xA2] = "cpuid";
  m[0xA3] = M("bt", "#Ev , #Gv ");
  m[0xA4] = M("shld", "#Ev , #Gv , #Ib ");
  m[0xA5] = M("shld", "#Ev , #Gv , cl");
  m[0xA8] = M("push", "gs");
  m[0xA9] = M("pop", "gs");
  m[0xAA] = "rsm";
  m[0xAB] = M("bts", "#Ev , #Gv ");
  m[0xAC] = M("shrd", "#Ev , #Gv , #Ib ");
  m[0xAD] = M("shrd", "#Ev , #Gv , cl");
  m[0xAF] = M("imul", "#Gv , #Ev ");
  m[0xB0] = M("cmpxchg", "#Eb , #Gb ");
  m[0xB1] = M("cmpxchg", "#Ev , #Gv ");
  m[0xB2] = M("lss", "#Gv , #Mp ");
  m[0xB3] = M("btr", "#Ev , #Gv ");
  m[0xB4] = M("lfs", "#Gv , #Mp ");
  m[0xB5] = M("lgs", "#Gv , #Mp ");
  m[0xB6] = M("movzx", "#Gv , #Eb @m ");
  m[0xB7] = M("movzx", "#Gv , #Ew @m ");
  // 0x0F 0xBA is group k, the immediate bit tests; 0x0F 0xC7 below is group j.
  m[0xBA] = "@gk";
  m[0xBB] = M("btc", "#Ev , #Gv ");
  m[0xBC] = M("bsf", "#Gv , #Ev ");
  m[0xBD] = M("bsr", "#Gv , #Ev ");
  m[0xBE] = M("movsx", "#Gv , #Eb @m ");
  m[0xBF] = M("movsx", "#Gv , #Ew @m ");
  m[0xC0] = M("xadd", "#Eb , #Gb ");
  m[0xC1] = M("xadd", "#Ev , #Gv ");
  m[0xC7] = "@gj";
  for (int r = 0; r < 8; ++r) m[0xC8 + r] = M("bswap", kRegE[r]);
}

void FillGroups(std::array<std::string, 8 * 11> &g, std::array<std::string, 8 * 4> &go) {
  for (auto &e : g) e = kData;
  // Returns a reference into g, so assignments write the table directly.
  auto G = [&](char letter, int reg) -> std::string & { return g[(letter - 'a') * 8 + reg]; };
  // nullptr marks a reg value with no instruction in this group; its slot keeps the data form.
  const char *const shifts[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", nullptr, "sar"};
  const char *const g3[8] = {"test", nullptr, "not", "neg", "mul", "imul", "div", "idiv"};
  const char *const g5[8] = {"inc", "dec", "call", "call", "jmp", "jmp", "push", nullptr};
  const char *const g6[8] = {"sldt", "str", "lldt", "ltr", "verr", "verw", nullptr, nullptr};
  for (int r = 0; r < 8; ++r) {
    G('a', r) = Pad(kArith[r]);
    if (shifts[r]) G('b', r) = Pad(shifts[r]);
    if (g3[r]) G('c', r) = Pad(g3[r]);
    if (g5[r]) G('e', r) = Pad(g5[r]);
    // Group f entries carry their own Ew operand because the 0x0F 0x00 entry "@gf" has none.
    if (g6[r]) G('f', r) = M(g6[r], "#Ew ");
  }
  // Padded by hand to the same text as Pad("inc"): the 0xFE entry supplies the operand through map
  // 3.
  G('d', 0) = "inc     ";
  G('d', 1) = "dec     ";
  G('g', 2) = M("psrlw", "#Qq , #Ib ");
  G('g', 4) = M("psraw", "#Qq , #Ib ");
  G('g', 6) = M("psllw", "#Qq , #Ib ");
  G('h', 2) = M("psrld", "#Qq , #Ib ");
  G('h', 4) = M("psrad", "#Qq , #Ib ");
  G('h', 6) = M("pslld", "#Qq , #Ib ");
  G('i', 2) = M("psrlq", "#Qq , #Ib ");
  G('i', 6) = M("psllq", "#Qq , #Ib ");
  G('j', 1) = M("cmpxchg8b", "#Mq ");
  G('k', 4) = M("bt", "#Ev , #Ib ");
  G('k', 5) = M("bts", "#Ev , #Ib ");
  G('k', 6) = M("btr", "#Ev , #Ib ");
  G('k', 7) = M("btc", "#Ev , #Ib ");

  // Map m, reg r sits at (m - 1) * 8 + r; map numbers start at 1, so O(4, 3) is go[27].
  auto O = [&](int map, int reg) -> std::string & { return go[(map - 1) * 8 + reg]; };
  O(1, 0) = ", #Ib ";
  O(1, 4) = O(1, 5) = ", al";
  O(2, 0) = ", #Iv ";
  O(3, 0) = O(3, 1) = "#Eb ";
  for (int r : {0, 1, 2, 4, 6}) O(4, r) = "#Ev ";
  // Far call and far jump through memory (reg 3 and 5 of group e) take a pointer operand, Ep.
  O(4, 3) = O(4, 5) = "#Ep ";
}

// e.g. St(3) is "st(3)".
std::string St(int i) { return "st(" + std::to_string(i) + ")"; }

void FillFpu(std::array<std::string, 72 * 8> &f) {
  for (auto &e : f) e = kData;
  // Each memory-form string is a mnemonic, a blank and the operands, placed at slots 0..7 of the
  // escape's block. nullptr skips a slot but still advances r, so escape 1's "fld" and "fst" land
  // at 0 and 2.
  auto Mem = [&](int esc, std::initializer_list<const char *> forms) {
    int r = 0;
    for (const char *form : forms) {
      if (form) {
        std::string s(form);
        const auto sp = s.find(' ');
        // Split at the first blank: "fadd #Ed " becomes "fadd" and "#Ed ", which M joins again as
        // "fadd", four blanks and "#Ed ".
        f[esc * 72 + r] = M(s.substr(0, sp), s.substr(sp + 1));
      }
      ++r;
    }
  };
  Mem(0, {"fadd #Ed ", "fmul #Ed ", "fcom #Ed ", "fcomp #Ed ", "fsub #Ed ", "fsubr #Ed ",
          "fdiv #Ed ", "fdivr #Ed "});
  Mem(1, {"fld #Ed ", nullptr, "fst #Ed ", "fstp #Ed ", "fldenv #E  ", "fldcw #Ew ",
          "fstenv #E  ", "fstcw #Ew "});
  Mem(2, {"fiadd #Ed ", "fimul #Ed ", "ficom #Ed ", "ficomp #Ed ", "fisub #Ed ", "fisubr #Ed ",
          "fidiv #Ed ", "fidivr #Ed "});
  Mem(3, {"fild #Ed ", nullptr, "fist #Ed ", "fistp #Ed ", nullptr, "fld #Et ", nullptr,
          "fstp #Et "});
  Mem(4, {"fadd #Eq ", "fmul #Eq ", "fcom #Eq ", "fcomp #Eq ", "fsub #Eq ", "fsubr #Eq ",
          "fdiv #Eq ", "fdivr #Eq "});
  Mem(5, {"fld #Eq ", nullptr, "fst #Eq ", "fstp #Eq ", "frstor #E  ", nullptr, "fsave #E  ",
          "fstsw #Ew "});
  Mem(6, {"fiadd #Ew ", "fimul #Ew ", "ficom #Ew ", "ficomp #Ew ", "fisub #Ew ", "fisubr #Ew ",
          "fidiv #Ew ", "fidivr #Ew "});
  Mem(7, {"fild #Ew ", nullptr, "fist #Ew ", "fistp #Ew ", "fbld #E  ", "fild #Eq ",
          "fbstp #Et ", "fistp #Eq "});

  // Register forms: per 8-entry block, a mnemonic and how the operands read (0: none, 1: st(i),
  // 2: st(0), st(i), 3: st(i), st(0)).
  struct Block {
    const char *name;
    int form;
  };
  // Fills the eight entries for ModRM 0xC0 + block*8 + i at esc*72 + 8 + block*8 + i; e.g. escape
  // 0, block 1, i = 2 is ModRM 0xCA, "fmul" with "st(0), st(2)".
  auto Reg = [&](int esc, int block, Block b) {
    if (!b.name) return;
    for (int i = 0; i < 8; ++i) {
      std::string ops;
      if (b.form == 1) ops = St(i);
      if (b.form == 2) ops = St(0) + ", " + St(i);
      if (b.form == 3) ops = St(i) + ", " + St(0);
      f[esc * 72 + 8 + block * 8 + i] = M(b.name, ops);
    }
  };
  // modrm must be 0xC0..0xFF; 0xD0 lands at slot 8 + 0x10 = 24, which is block 2, i = 0.
  auto Single = [&](int esc, int modrm, const char *text) { f[esc * 72 + 8 + (modrm - 0xC0)] = text; };
  const Block d8[8] = {{"fadd", 1},  {"fmul", 2},  {"fcom", 1},  {"fcomp", 1},
                       {"fsub", 2},  {"fsubr", 2}, {"fdiv", 2},  {"fdivr", 2}};
  const Block da[8] = {{"fcmovb", 2}, {"fcmove", 2}, {"fcmovbe", 2}, {"fcmovu", 2},
                       {nullptr, 0},  {nullptr, 0},  {nullptr, 0},   {nullptr, 0}};
  const Block db[8] = {{"fcmovnb", 2}, {"fcmovne", 2},  {"fcmovnbe", 2}, {"fcmovnu", 2},
                       {nullptr, 0},   {"fucomi", 2},   {"fcomi", 2},    {nullptr, 0}};
  const Block dc[8] = {{"fadd", 3},  {"fmul", 3},  {nullptr, 0}, {nullptr, 0},
                       {"fsubr", 3}, {"fsub", 3},  {"fdivr", 3}, {"fdiv", 3}};
  const Block dd[8] = {{"ffree", 1},  {nullptr, 0},  {"fst", 1},   {"fstp", 1},
                       {"fucom", 3},  {"fucomp", 1}, {nullptr, 0}, {nullptr, 0}};
  const Block de[8] = {{"faddp", 3},  {"fmulp", 3}, {nullptr, 0}, {nullptr, 0},
                       {"fsubrp", 3}, {"fsubp", 3}, {"fdivrp", 3}, {"fdivp", 3}};
  const Block df[8] = {{nullptr, 0}, {nullptr, 0},   {nullptr, 0},  {nullptr, 0},
                       {nullptr, 0}, {"fucomip", 2}, {"fcomip", 2}, {nullptr, 0}};
  // Escape 1 (0xD9) is left out of this loop; its register forms are set one by one below.
  for (int b = 0; b < 8; ++b) {
    Reg(0, b, d8[b]);
    Reg(2, b, da[b]);
    Reg(3, b, db[b]);
    Reg(4, b, dc[b]);
    Reg(5, b, dd[b]);
    Reg(6, b, de[b]);
    Reg(7, b, df[b]);
  }
  Reg(1, 0, {"fld", 1});
  Reg(1, 1, {"fxch", 1});
  Single(1, 0xD0, "fnop");
  const char *const e0[8] = {"fchs", "fabs", nullptr, nullptr, "ftst", "fxam", nullptr, nullptr};
  const char *const e8[8] = {"fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz", nullptr};
  const char *const f0[8] = {"f2xm1",   "fyl2x",  "fptan",   "fpatan",
                             "fxtract", "fprem1", "fdecstp", "fincstp"};
  const char *const f8[8] = {"fprem", "fyl2xp1", "fsqrt", "fsincos",
                             "frndint", "fscale", "fsin", "fcos"};
  for (int i = 0; i < 8; ++i) {
    if (e0[i]) Single(1, 0xE0 + i, e0[i]);
    if (e8[i]) Single(1, 0xE8 + i, e8[i]);
    Single(1, 0xF0 + i, f0[i]);
    Single(1, 0xF8 + i, f8[i]);
  }
  Single(2, 0xE9, "fucompp");
  Single(3, 0xE2, "fclex");
  Single(3, 0xE3, "finit");
  Single(6, 0xD9, "fcompp");
  // ModRM 0xE0 of escape 7 is slot 8 + 0x20, written directly with M because Single takes no
  // operands.
  f[7 * 72 + 8 + 0x20] = M("fstsw", "ax");
}

// The four fills write separate members, so their order does not matter.
Ia32Maps BuildIa32() {
  Ia32Maps m;
  FillOneByte(m.one);
  FillTwoByte(m.two);
  FillGroups(m.groups, m.groupOperands);
  FillFpu(m.fpu);
  return m;
}

// ---------------------------------------------------------------------------------------------
// x86-64. Extra template codes (see EDisAsm.cpp): Z register from the opcode's low bits (+REX.B),
// V/W/U xmm registers, N a ModRM operand consumed silently; size letters z (16/32), y (32/64 by
// REX.W), u (64 unless 0x66), x (16 bytes); actions @x REX, @v mnemonic by operand size, @r the
// rep/mandatory-prefix choice, @t three-byte maps, @n special ModRM forms.

struct X64Maps {
  // The IA-32 maps, edited in place for 64-bit mode; next to them are the 0x66/0xF3/0xF2 forms of
  // the 0x0F map and sixteen groups.
  Ia32Maps base;
  Map256 p66, pF3, pF2;
  std::array<std::string, 8 * 16> groups;  // a ... p
};

// All eight entries are the same Z operand; the register comes from the opcode's low bits, not
// from this index.
const char *const kRegZ[8] = {"#Zv ", "#Zv ", "#Zv ", "#Zv ", "#Zv ", "#Zv ", "#Zv ", "#Zv "};

void FixX64OneByte(Map256 &m) {
  // Opcodes 64-bit mode does not have go back to the data form. 0x62, 0xC4 and 0xC5 get new
  // entries further down, so those assignments must stay after this loop.
  for (int op : {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x27, 0x2F, 0x37, 0x3F, 0x60, 0x61,
                 0x62, 0x82, 0x9A, 0xC4, 0xC5, 0xCE, 0xD4, 0xD5, 0xD6, 0xEA})
    m[op] = kData;
  static const char hex[] = "0123456789ABCDEF";
  // 0x40..0x4F become the REX actions "@x0".."@xF" with the low nibble as a hex digit (0x49 gives
  // "@x9"), replacing inc and dec.
  for (int r = 0; r < 16; ++r) m[0x40 + r] = std::string("@x") + hex[r];
  // Gives the eax/immediate form of every arithmetic row (0x05, 0x0D ... 0x3D) the Iz size; 0x05
  // is set again at once to keep add's H form.
  for (int op = 0; op < 8; ++op) m[op * 8 + 5] = M(kArith[op], "@eax, #Iz ");
  m[0x05] = M("add", "@eax, #Hz ");
  for (int r = 0; r < 8; ++r) {
    // Register push/pop and mov-immediate now take Z, so REX.B can add to the register number;
    // push and pop use size u.
    m[0x50 + r] = M("push", "#Zu ");
    m[0x58 + r] = M("pop", "#Zu ");
    m[0xB0 + r] = M("mov", "#Zb , #Ib ");
    m[0xB8 + r] = M("mov", "#Zv , #Iv ");
    if (r) m[0x90 + r] = M("xchg", std::string(kRegZ[r]) + ", @eax");
  }
  m[0x63] = M("movsxd", "#Gv , #Ed @m ");
  // VEX and EVEX prefixes: shown in the data form, with their true length and the mnemonic.
  m[0xC4] = "@V4";
  m[0xC5] = "@V5";
  m[0x62] = "@VE";
  m[0x68] = M("push", "#Iz ");
  m[0x69] = M("imul", "#Gv , #Ev , #Iz ");
  m[0x81] = "@ga#Ev , #Iz ";
  m[0x8F] = M("pop", "#Eu ");
  // 0x98 (cbw family) and 0x99 (cwd family) use '@v', which picks the mnemonic by operand size.
  m[0x98] = "@v0";
  m[0x99] = "@v1";
  m[0xA9] = M("test", "@eax, #Iz ");
  m[0xC7] = M("mov", "#Ev , #Iz ");
  m[0xE3] = M("jrcxz", "#Jbj");
  m[0xE8] = M("call", "#Jzc");
  m[0xE9] = M("jmp", "#Jzj");
  // In 64-bit mode 0xF2 and 0xF3 go through the '@r' rep/mandatory-prefix choice.
  m[0xF2] = "@rn";
  m[0xF3] = "@rz";
}

void FixX64TwoByte(Map256 &m) {
  // Data form plus an N operand, so the ModRM byte of 0x0F 0x01 is consumed even though the
  // instruction shows as data.
  m[0x01] = std::string(kData) + "#N  ";
  m[0x05] = "syscall";
  m[0x07] = "sysret";
  m[0x0D] = M("prefetchw", "#Mb ");
  m[0x18] = "@gl";
  // 0x0F 0x19..0x1F are nops with a ModRM operand; 0x0F 0x18 above is group l.
  for (int op = 0x19; op <= 0x1F; ++op) m[op] = M("nop", "#Ev ");
  m[0x20] = M("mov", "#Rq , #Cd ");
  m[0x21] = M("mov", "#Rq , #Dd ");
  m[0x22] = M("mov", "#Cd , #Rq ");
  m[0x23] = M("mov", "#Dd , #Rq ");
  m[0x10] = M("movups", "#Vx , #Wx ");
  m[0x11] = M("movups", "#Wx , #Vx ");
  m[0x12] = "@nH";  // movlps, or movhlps between registers
  m[0x13] = M("movlps", "#Wq , #Vx ");
  m[0x14] = M("unpcklps", "#Vx , #Wx ");
  m[0x15] = M("unpckhps", "#Vx , #Wx ");
  m[0x16] = "@nh";  // movhps, or movlhps between registers
  m[0x17] = M("movhps", "#Wq , #Vx ");
  m[0x28] = M("movaps", "#Vx , #Wx ");
  m[0x29] = M("movaps", "#Wx , #Vx ");
  m[0x2A] = M("cvtpi2ps", "#Vx , #Qq ");
  m[0x2B] = M("movntps", "#Wx , #Vx ");
  m[0x2C] = M("cvttps2pi", "#Pq , #Wq ");
  m[0x2D] = M("cvtps2pi", "#Pq , #Wq ");
  m[0x2E] = M("ucomiss", "#Vx , #Wd ");
  m[0x2F] = M("comiss", "#Vx , #Wd ");
  // The three-byte maps after 0x0F 0x38 and 0x0F 0x3A go through '@t'.
  m[0x38] = "@t8";
  m[0x3A] = "@ta";
  m[0x50] = M("movmskps", "#Gd , #Wx ");
  // Index i is opcode 0x50+i; the nullptr slots (0x50 set just above, 0x5A set below) are skipped
  // by the loop.
  const char *const ps[16] = {nullptr, "sqrtps", "rsqrtps", "rcpps", "andps", "andnps",
                              "orps",  "xorps",  "addps",   "mulps", nullptr, "cvtdq2ps",
                              "subps", "minps",  "divps",   "maxps"};
  for (int i = 1; i < 16; ++i)
    if (ps[i]) m[0x50 + i] = M(ps[i], "#Vx , #Wx ");
  m[0x5A] = M("cvtps2pd", "#Vx , #Wq ");
  // Rewrites 0x60..0x6B with bare templates, replacing the IA-32 entries that begin with "%c".
  for (int i = 0; i < 12; ++i) m[0x60 + i] = M(kUnpack[i], "#Pq , #Qd ");
  m[0xAE] = "@gm";
  m[0xC2] = M("cmpps", "#Vx , #Wx , #Ib ");
  m[0xC3] = M("movnti", "#My , #Gy ");
  m[0xC6] = M("shufps", "#Vx , #Wx , #Ib ");
  m[0xC4] = M("pinsrw", "#Pq , #Ed , #Ib ");
  m[0xC5] = M("pextrw", "#Gd , #Qq , #Ib ");
  // bswap now takes Z, so REX.B extends the register from the low opcode bits.
  for (int r = 0; r < 8; ++r) m[0xC8 + r] = M("bswap", "#Zv ");
}

// Fills only the three mandatory-prefix maps; each index is the byte after 0x0F.
void FillX64Sse(X64Maps &x) {
  // 0x66: the packed-double and 128-bit integer forms.
  Map256 &p = x.p66;
  p[0x10] = M("movupd", "#Vx , #Wx ");
  p[0x11] = M("movupd", "#Wx , #Vx ");
  p[0x12] = M("movlpd", "#Vx , #Wq ");
  p[0x13] = M("movlpd", "#Wq , #Vx ");
  p[0x14] = M("unpcklpd", "#Vx , #Wx ");
  p[0x15] = M("unpckhpd", "#Vx , #Wx ");
  p[0x16] = M("movhpd", "#Vx , #Wq ");
  p[0x17] = M("movhpd", "#Wq , #Vx ");
  p[0x28] = M("movapd", "#Vx , #Wx ");
  p[0x29] = M("movapd", "#Wx , #Vx ");
  p[0x2A] = M("cvtpi2pd", "#Vx , #Qq ");
  p[0x2B] = M("movntpd", "#Wx , #Vx ");
  p[0x2C] = M("cvttpd2pi", "#Pq , #Wx ");
  p[0x2D] = M("cvtpd2pi", "#Pq , #Wx ");
  p[0x2E] = M("ucomisd", "#Vx , #Wq ");
  p[0x2F] = M("comisd", "#Vx , #Wq ");
  p[0x50] = M("movmskpd", "#Gd , #Wx ");
  const char *const pd[16] = {nullptr, "sqrtpd", nullptr, nullptr, "andpd", "andnpd",
                              "orpd",  "xorpd",  "addpd", "mulpd", "cvtpd2ps", "cvtps2dq",
                              "subpd", "minpd",  "divpd", "maxpd"};
  for (int i = 1; i < 16; ++i)
    if (pd[i]) p[0x50 + i] = M(pd[i], "#Vx , #Wx ");
  for (int i = 0; i < 12; ++i) p[0x60 + i] = M(kUnpack[i], "#Vx , #Wx ");
  p[0x6C] = M("punpcklqdq", "#Vx , #Wx ");
  p[0x6D] = M("punpckhqdq", "#Vx , #Wx ");
  // The mnemonic comes from '@v3' by operand size; the blanks pad the action to the operand
  // column.
  p[0x6E] = "@v3    #Vx , #Ey ";
  p[0x6F] = M("movdqa", "#Vx , #Wx ");
  p[0x70] = M("pshufd", "#Vx , #Wx , #Ib ");
  p[0x71] = "@gn";
  p[0x72] = "@go";
  p[0x73] = "@gp";
  p[0x74] = M("pcmpeqb", "#Vx , #Wx ");
  p[0x75] = M("pcmpeqw", "#Vx , #Wx ");
  p[0x76] = M("pcmpeqd", "#Vx , #Wx ");
  p[0x7C] = M("haddpd", "#Vx , #Wx ");
  p[0x7E] = "@v3    #Ey , #Vx ";
  p[0x7F] = M("movdqa", "#Wx , #Vx ");
  p[0xC2] = M("cmppd", "#Vx , #Wx , #Ib ");
  p[0xC6] = M("shufpd", "#Vx , #Wx , #Ib ");
  p[0xC4] = M("pinsrw", "#Vx , #Ed , #Ib ");
  p[0xC5] = M("pextrw", "#Gd , #Wx , #Ib ");
  // The same MMX opcodes as in the 0x0F map, now with xmm operands V and W; 'more' adds opcodes
  // that have no MMX row here.
  for (const auto &op : kMmxOps) p[uint8_t(op[0][0])] = M(op[1], "#Vx , #Wx ");
  const char *const more[][2] = {{"\xD4", "paddq"},   {"\xDA", "pminub"},  {"\xDE", "pmaxub"},
                                 {"\xE0", "pavgb"},   {"\xE3", "pavgw"},   {"\xE4", "pmulhuw"},
                                 {"\xE6", "cvttpd2dq"}, {"\xEA", "pminsw"}, {"\xEE", "pmaxsw"},
                                 {"\xF4", "pmuludq"}, {"\xF6", "psadbw"},  {"\xFB", "psubq"}};
  for (const auto &op : more) p[uint8_t(op[0][0])] = M(op[1], "#Vx , #Wx ");
  p[0xD6] = M("movq", "#Wq , #Vx ");
  p[0xD7] = M("pmovmskb", "#Gd , #Wx ");
  p[0xE7] = M("movntdq", "#Wx , #Vx ");

  // 0xF3: the scalar-single forms and a few integer ones.
  Map256 &s = x.pF3;
  s[0x10] = M("movss", "#Vx , #Wd ");
  s[0x11] = M("movss", "#Wd , #Vx ");
  s[0x12] = M("movsldup", "#Vx , #Wx ");
  s[0x16] = M("movshdup", "#Vx , #Wx ");
  // 0xF3 0x0F 0x1E goes to the special ModRM handling '@nE'.
  s[0x1E] = "@nE";
  s[0x2A] = M("cvtsi2ss", "#Vx , #Ey ");
  s[0x2C] = M("cvttss2si", "#Gy , #Wd ");
  s[0x2D] = M("cvtss2si", "#Gy , #Wd ");
  const char *const ss[16] = {nullptr, "sqrtss", "rsqrtss", "rcpss", nullptr, nullptr,
                              nullptr, nullptr,  "addss",   "mulss", "cvtss2sd", nullptr,
                              "subss", "minss",  "divss",   "maxss"};
  for (int i = 1; i < 16; ++i)
    if (ss[i]) s[0x50 + i] = M(ss[i], "#Vx , #Wd ");
  s[0x5B] = M("cvttps2dq", "#Vx , #Wx ");
  s[0x6F] = M("movdqu", "#Vx , #Wx ");
  s[0x70] = M("pshufhw", "#Vx , #Wx , #Ib ");
  s[0x7E] = M("movq", "#Vx , #Wq ");
  s[0x7F] = M("movdqu", "#Wx , #Vx ");
  s[0xB8] = M("popcnt", "#Gv , #Ev ");
  s[0xBC] = M("tzcnt", "#Gv , #Ev ");
  s[0xBD] = M("lzcnt", "#Gv , #Ev ");
  s[0xC2] = M("cmpss", "#Vx , #Wd , #Ib ");
  s[0xE6] = M("cvtdq2pd", "#Vx , #Wq ");

  // 0xF2: the scalar-double forms.
  Map256 &d = x.pF2;
  d[0x10] = M("movsd", "#Vx , #Wq ");
  d[0x11] = M("movsd", "#Wq , #Vx ");
  d[0x12] = M("movddup", "#Vx , #Wq ");
  d[0x2A] = M("cvtsi2sd", "#Vx , #Ey ");
  d[0x2C] = M("cvttsd2si", "#Gy , #Wq ");
  d[0x2D] = M("cvtsd2si", "#Gy , #Wq ");
  const char *const sd[16] = {nullptr, "sqrtsd", nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr,  "addsd", "mulsd", "cvtsd2ss", nullptr,
                              "subsd", "minsd",  "divsd", "maxsd"};
  for (int i = 1; i < 16; ++i)
    if (sd[i]) d[0x50 + i] = M(sd[i], "#Vx , #Wq ");
  d[0x70] = M("pshuflw", "#Vx , #Wx , #Ib ");
  d[0x7C] = M("haddps", "#Vx , #Wx ");
  d[0xC2] = M("cmpsd", "#Vx , #Wq , #Ib ");
  d[0xE6] = M("cvtpd2dq", "#Vx , #Wx ");
  d[0xF0] = M("lddqu", "#Vx , #Mx ");
}

// Builds the 16 groups a..p: the first 88 slots copy a..k from the IA-32 table, l..p start as
// data, then single slots change.
void FillX64Groups(X64Maps &x) {
  auto &g = x.groups;
  for (auto &e : g) e = kData;
  for (size_t i = 0; i < x.base.groups.size(); ++i) g[i] = x.base.groups[i];
  auto G = [&](char letter, int reg) -> std::string & { return g[(letter - 'a') * 8 + reg]; };
  // The IA-32 cmpxchg8b slot becomes '@v4', so the mnemonic follows operand size.
  G('j', 1) = "@v4 #Mq ";
  G('j', 6) = M("rdrand", "#Rv ");
  G('j', 7) = M("rdseed", "#Rv ");
  G('l', 0) = M("prefetchnta", "#Mb ");
  G('l', 1) = M("prefetcht0", "#Mb ");
  G('l', 2) = M("prefetcht1", "#Mb ");
  G('l', 3) = M("prefetcht2", "#Mb ");
  // reg 4..7 of group l are nops with a ModRM operand.
  for (int r = 4; r < 8; ++r) G('l', r) = M("nop", "#Ev ");
  G('m', 0) = M("fxsave", "#M  ");
  G('m', 1) = M("fxrstor", "#M  ");
  G('m', 2) = M("ldmxcsr", "#Md ");
  G('m', 3) = M("stmxcsr", "#Md ");
  G('m', 4) = M("xsave", "#M  ");
  // Group m (0x0F 0xAE) reg 5..7 have special ModRM forms, handled by '@nL', '@nM' and '@nS'.
  G('m', 5) = "@nL";
  G('m', 6) = "@nM";
  G('m', 7) = "@nS";
  G('n', 2) = M("psrlw", "#Wx , #Ib ");
  G('n', 4) = M("psraw", "#Wx , #Ib ");
  G('n', 6) = M("psllw", "#Wx , #Ib ");
  G('o', 2) = M("psrld", "#Wx , #Ib ");
  G('o', 4) = M("psrad", "#Wx , #Ib ");
  G('o', 6) = M("pslld", "#Wx , #Ib ");
  G('p', 2) = M("psrlq", "#Wx , #Ib ");
  G('p', 3) = M("psrldq", "#Wx , #Ib ");
  G('p', 6) = M("psllq", "#Wx , #Ib ");
  G('p', 7) = M("pslldq", "#Wx , #Ib ");
}

// Builds IA-32 first and edits it; FillX64Groups copies base.groups, so it must run after
// BuildIa32.
X64Maps BuildX64() {
  X64Maps x;
  x.base = BuildIa32();
  FixX64OneByte(x.base.one);
  FixX64TwoByte(x.base.two);
  // Far calls and jumps through memory, push/pop default to 64 bits.
  auto &go = x.base.groupOperands;
  // Operand map 4 (go index 3*8 + r): reg 2, 4 and 6 of 0xFF (near call, near jmp, push) change
  // from Ev to Eu.
  for (int r : {2, 4, 6}) go[3 * 8 + r] = "#Eu ";
  // Map 2, reg 0 (test under 0xF7) takes Iz instead of Iv.
  go[1 * 8 + 0] = ", #Iz ";
  FillX64Sse(x);
  FillX64Groups(x);
  return x;
}

}  // namespace

// Each mode's tables are built once, on its first call, as C++ does for function-local statics,
// and live until exit, so the returned reference and the pointers in it stay valid. Any mode other
// than IA32 gets the x86-64 tables.
const TDisAsmMaps &DisAsmMaps(TDisAsmMode mode) {
  if (mode == TDisAsmMode::IA32) {
    static const Ia32Maps m = BuildIa32();
    // IA-32 passes 11 groups, 4 operand maps and no prefix maps, hence the three nullptrs.
    static const TDisAsmMaps maps{m.one.data(),  m.two.data(), m.groups.data(), 11,
                                  m.groupOperands.data(), 4, m.fpu.data(), nullptr,
                                  nullptr,       nullptr};
    return maps;
  }
  static const X64Maps x = BuildX64();
  // x86-64 passes the edited base tables, 16 groups and the three prefix maps.
  static const TDisAsmMaps maps{x.base.one.data(), x.base.two.data(), x.groups.data(), 16,
                                x.base.groupOperands.data(), 4, x.base.fpu.data(), x.p66.data(),
                                x.pF3.data(), x.pF2.data()};
  return maps;
}

}  // namespace zeriru
