// Hand-checked decodings: every case below was worked out from the opcode maps and the output rules,
// not copied from the decoder.
#include "crash/report/EDisAsm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/crash/report/DisAsmTestUtil.h"

using zeriru::TDisAsm;
using zeriru::TDisAsmMode;
using zeriru::TRegUsage;

namespace {

// One row of a table-driven decoding test: the input bytes, the exact text Disassemble must
// return, and the length it must write to its size out-parameter. The length can be shorter than
// the bytes supplied. A lock or rep prefix is reported as an instruction of its own with size 1. A
// data form such as "0F 01 C8" lists and consumes only the two bytes that were read.
struct Case {
  // Space-separated hex pairs, turned into a byte vector by disasm_test::ParseHex before decoding.
  const char *bytes;
  const char *text;
  // Bytes consumed as reported through Disassemble's size argument; every row expects at least 1.
  size_t size;
};

// gtest prints each parameter with this operator, so a failing row is named by its input bytes
// rather than by a raw dump of the struct.
std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.bytes; }

// Address the decoded bytes are taken to start at. Relative, RIP-relative and callback field
// addresses are computed from it. For example, in "74 05" the target field starts at 0x401001, and
// the jump lands at 0x401001 + 1 + 5 = 0x401007.
constexpr uint64_t kAt = 0x401000;

// ---------------------------------------------------------------------------------------------
// IA-32

const Case kIa32Cases[] = {
    // Plain forms, register names.
    {"55", "push    ebp", 1},
    {"8B EC", "mov     ebp, esp", 2},
    {"8A C3", "mov     al, bl", 2},
    {"8C D8", "mov     ax, ds", 2},
    {"0F 20 C0", "mov     eax, C0", 3},
    {"0F 23 F8", "mov     D7, eax", 3},
    {"0F C8", "bswap   eax", 2},
    {"0F 44 C1", "cmove   eax, ecx", 3},
    {"0F 9F C0", "setnle  al", 3},
    {"EC", "in      al, dx", 1},
    {"E4 60", "in      al, $60", 2},
    // Size words: none beside a register, present beside an immediate or alone.
    {"89 45 FC", "mov     [ebp-$04], eax", 3},
    {"8B 06", "mov     eax, [esi]", 2},
    {"C7 45 FC 00 10 40 00", "mov     dword ptr [ebp-$04], $00401000", 7},
    {"C6 00 05", "mov     byte ptr [eax], $05", 3},
    {"66 C7 00 34 12", "mov     word ptr [eax], $1234", 5},
    {"FF 30", "push    dword ptr [eax]", 2},
    {"FE 08", "dec     byte ptr [eax]", 2},
    {"A0 00 20 40 00", "mov     al, byte ptr [$402000]", 5},
    // @m: sub and the extensions keep the size word beside a register; add does not.
    {"29 45 F8", "sub     dword ptr [ebp-$08], eax", 3},
    {"2B 03", "sub     eax, dword ptr [ebx]", 2},
    {"01 03", "add     [ebx], eax", 2},
    {"0F B6 45 F8", "movzx   eax, byte ptr [ebp-$08]", 4},
    {"0F BF 08", "movsx   ecx, word ptr [eax]", 3},
    {"0F BE C1", "movsx   eax, cl", 3},
    // lea: no size word.
    {"8D 44 24 08", "lea     eax, [esp+$08]", 4},
    {"8D 04 8D 00 20 40 00", "lea     eax, [$402000+ecx*4]", 7},
    {"8D 74 26 00", "lea     esi, [esi+$00]", 4},
    // Address forms: SIB, 32-bit displacement as an address, 16-bit addressing.
    {"8B 44 8E 10", "mov     eax, [esi+ecx*4+$10]", 4},
    {"8B 84 24 00 01 00 00", "mov     eax, [esp+$0100]", 7},
    {"8B 85 00 FF FF FF", "mov     eax, [ebp+$FFFFFF00]", 6},
    {"8B 0C 45 00 30 40 00", "mov     ecx, [$403000+eax*2]", 7},
    {"8B 04 03", "mov     eax, [ebx+eax]", 3},
    {"67 8B 07", "mov     eax, [bx]", 3},
    {"67 8B 46 FE", "mov     eax, [bp-$02]", 4},
    {"67 8B 00", "mov     eax, [bx+si]", 3},
    {"67 8B 36 34 12", "mov     esi, [$1234]", 5},
    {"67 A1 34 12", "mov     eax, dword ptr [$1234]", 4},
    // Segment overrides inside the operand, after the size word.
    {"64 8B 05 00 00 00 00", "mov     eax, fs:[$0000]", 7},
    {"64 A1 18 00 00 00", "mov     eax, dword ptr fs:[$0018]", 6},
    {"64 89 0D 00 00 00 00", "mov     fs:[$0000], ecx", 7},
    {"26 C6 00 01", "mov     byte ptr es:[eax], $01", 4},
    {"2E FF 24 85 00 10 40 00", "jmp     dword ptr cs:[$401000+eax*4]", 8},
    // The operand-size prefix belongs to the instruction.
    {"66 B8 34 12", "mov     ax, $1234", 4},
    {"66 89 08", "mov     [eax], cx", 3},
    {"66 A5", "movsw", 2},
    {"66 98", "cbw", 2},
    {"66 99", "cwd", 2},
    {"66 91", "xchg    eax, cx", 2},
    {"66 40", "inc     ax", 2},
    // lock and rep are instructions of their own.
    {"F0 0F B1 0A", "lock", 1},
    {"F3 A5", "rep", 1},
    {"F2 AE", "repne", 1},
    {"0F B1 0A", "cmpxchg [edx], ecx", 3},
    // Data form.
    {"F1", "DB      $F1  //", 1},
    {"D6", "DB      $D6  //", 1},
    {"66 F1", "DB      $66, $F1  //", 2},
    {"0F 05", "DB      $0F, $05  //", 2},
    {"0F 01 C8", "DB      $0F, $01  //", 2},
    {"C4 06", "DB      $C4, $06  //les     eax, [esi]", 2},
    {"0F 60 C1", "DB      $0F, $60, $C1  //punpcklbw MM0, MM1", 3},
    {"0F 6B 08", "DB      $0F, $6B, $08  //packssdw MM1, [eax]", 3},
    // Far addresses: selector, then the offset.
    {"EA 00 10 40 00 08 00", "jmp     $0008:$401000", 7},
    {"9A 78 56 34 12 1B 00", "call    $001B:$12345678", 7},
    {"67 EA 34 12 08 00", "jmp     $0008:$1234", 6},
    // x87.
    {"D9 45 08", "fld     dword ptr [ebp+$08]", 3},
    {"DD 5D F8", "fstp    qword ptr [ebp-$08]", 3},
    {"DB 6D F0", "fld     tbyte ptr [ebp-$10]", 3},
    {"DF 2C 24", "fild    qword ptr [esp]", 3},
    {"DE 0E", "fimul   word ptr [esi]", 2},
    {"D9 7D FE", "fstcw   word ptr [ebp-$02]", 3},
    {"D9 30", "fstenv  [eax]", 2},
    {"DD 20", "frstor  [eax]", 2},
    {"D9 08", "DB      $D9, $08  //", 2},
    {"D8 C1", "fadd    st(1)", 2},
    {"D8 C9", "fmul    st(0), st(1)", 2},
    {"DC E9", "fsub    st(1), st(0)", 2},
    {"DE C1", "faddp   st(1), st(0)", 2},
    {"DE F9", "fdivp   st(1), st(0)", 2},
    {"D9 C9", "fxch    st(1)", 2},
    {"DD D8", "fstp    st(0)", 2},
    {"DD E1", "fucom   st(1), st(0)", 2},
    {"DA C2", "fcmovb  st(0), st(2)", 2},
    {"DB F1", "fcomi   st(0), st(1)", 2},
    {"DF E9", "fucomip st(0), st(1)", 2},
    {"DF E0", "fstsw   ax", 2},
    {"D9 E8", "fld1", 2},
    {"D9 EE", "fldz", 2},
    {"D9 E0", "fchs", 2},
    {"D9 FA", "fsqrt", 2},
    {"D9 D0", "fnop", 2},
    {"D9 D1", "DB      $D9, $D1  //", 2},
    {"DB E3", "finit", 2},
    {"DA E9", "fucompp", 2},
    {"DE D9", "fcompp", 2},
    {"DF C0", "DB      $DF, $C0  //", 2},
    // Group 1 (0x83: signed byte immediate; 0x80, 0x81: unsigned).
    {"83 C4 F0", "add     esp, -$10", 3},
    {"83 7D 08 05", "cmp     dword ptr [ebp+$08], +$05", 4},
    {"81 E4 00 FF FF FF", "and     esp, $FFFFFF00", 6},
    {"80 38 41", "cmp     byte ptr [eax], $41", 3},
    {"66 81 C1 00 80", "add     cx, $8000", 5},
    // Group 2.
    {"C1 E0 04", "shl     eax, $04", 3},
    {"D1 F8", "sar     eax, 1", 2},
    {"D3 E8", "shr     eax, cl", 2},
    {"D0 10", "rcl     byte ptr [eax], 1", 2},
    {"D0 F0", "DB      $D0, $F0  //al, 1", 2},
    // Group 3.
    {"F6 C1 01", "test    cl, $01", 3},
    {"F7 05 00 20 40 00 01 00 00 00", "test    dword ptr [$402000], $00000001", 10},
    {"F7 D8", "neg     eax", 2},
    {"F6 E3", "mul     bl, al", 2},
    {"F6 2E", "imul    byte ptr [esi], al", 2},
    {"F7 E9", "imul    ecx", 2},
    {"F7 75 F8", "div     dword ptr [ebp-$08]", 3},
    {"F6 C8", "DB      $F6, $C8  //al", 2},
    // Groups 4 and 5.
    {"FE C0", "inc     al", 2},
    {"FE 10", "DB      $FE, $10  //", 2},
    {"FF D0", "call    eax", 2},
    {"FF 15 00 20 40 00", "call    dword ptr [$402000]", 6},
    {"FF 1D 00 20 40 00", "call    [$402000]", 6},
    {"FF 60 04", "jmp     dword ptr [eax+$04]", 3},
    {"FF F8", "DB      $FF, $F8  //", 2},
    // Groups 6, 8, 9 and the MMX shift groups.
    {"0F 00 C0", "sldt    ax", 3},
    {"0F 00 58 04", "ltr     word ptr [eax+$04]", 4},
    {"0F 00 38", "DB      $0F, $00, $38  //", 3},
    {"0F BA E0 05", "bt      eax, $05", 4},
    {"0F BA 38 1F", "btc     dword ptr [eax], $1F", 4},
    {"0F BA C0 05", "DB      $0F, $BA, $C0  //", 3},
    {"0F C7 0E", "cmpxchg8b qword ptr [esi]", 3},
    {"0F C7 06", "DB      $0F, $C7, $06  //", 3},
    {"0F 71 D0 04", "psrlw   MM0, $04", 4},
    {"0F 73 F1 20", "psllq   MM1, $20", 4},
    {"0F 72 C1 01", "DB      $0F, $72, $C1  //", 3},
    // MMX.
    {"0F 6F 01", "movq    MM0, [ecx]", 3},
    {"0F 7E C8", "movd    eax, MM1", 3},
    {"0F EF C0", "pxor    MM0, MM0", 3},
    {"0F 77", "emms", 2},
    // Immediates: signed (H) and unsigned, digits by size.
    {"04 80", "add     al, -$80", 2},
    {"05 FF FF FF 7F", "add     eax, +$7FFFFFFF", 5},
    {"66 05 FE FF", "add     ax, -$0002", 4},
    {"2C 80", "sub     al, $80", 2},
    {"6A FF", "push    $FF", 2},
    {"68 78 56 34 12", "push    $12345678", 5},
    {"6B C0 FC", "imul    eax, eax, $FC", 3},
    {"C2 08 00", "ret     $0008", 3},
    {"C8 10 00 00", "enter   $0010, $00", 4},
    {"CD 21", "int     $21", 2},
    // Relative targets.
    {"74 05", "jz      +$05", 2},
    {"EB FE", "jmp     -$02", 2},
    {"E8 FB FF FF FF", "call    -$00000005", 5},
    {"0F 84 00 01 00 00", "jz      +$00000100", 6},
    {"0F 8F FA FF FF FF", "jnle    -$00000006", 6},
    {"E2 F0", "loop    -$10", 2},
    {"E0 00", "loopn   +$00", 2},
    {"E3 02", "jcxz    +$02", 2},
    // Fixed texts.
    {"98", "cwde", 1},
    {"99", "cdq", 1},
    {"91", "xchg    eax, ecx", 1},
    {"A5", "movsd", 1},
    {"AA", "stosb", 1},
    {"6D", "insd", 1},
    {"CC", "int     3", 1},
    {"C3", "ret", 1},
    {"CB", "ret", 1},
    {"C9", "leave", 1},
    {"D4 0A", "aam", 2},
    {"D5 0A", "aad", 2},
    {"D7", "xlat", 1},
    {"9B", "wait", 1},
    {"9C", "pushf", 1},
    {"9D", "popf", 1},
    {"60", "pusha", 1},
    {"61", "popa", 1},
    {"90", "nop", 1},
    {"0F 0B", "ud2", 2},
    {"0F A2", "cpuid", 2},
    // An instruction cut off by the end of the bytes shows what there is.
    {"E8 00 00", "DB      $E8, $00, $00  //", 3},
    {"66", "DB      $66  //", 1},
};

// Each row of kIa32Cases becomes a separate test instance, so one bad row fails alone and the rest
// still run.
class Ia32Table : public testing::TestWithParam<Case> {};

// Both the text and the length are checked with EXPECT_EQ, so a row that is wrong on both reports
// both mismatches.
TEST_P(Ia32Table, DecodesAsWorkedOut) {
  const Case &c = GetParam();
  const auto bytes = disasm_test::ParseHex(c.bytes);
  // The mode given at construction picks the register names and the opcode rules. For example,
  // "55" decodes as push ebp here but push rbp in X64, and "60" is pusha here but data in X64.
  const TDisAsm dis(TDisAsmMode::IA32);
  // Starting at 0 means a decoder that never writes size fails every row, because no expected
  // length is 0.
  size_t size = 0;
  EXPECT_EQ(dis.Disassemble(bytes, kAt, size), c.text);
  EXPECT_EQ(size, c.size);
}

// ValuesIn walks the whole array, so adding a row to kIa32Cases adds a test with no other
// registration.
INSTANTIATE_TEST_SUITE_P(Cases, Ia32Table, testing::ValuesIn(kIa32Cases));

// ---------------------------------------------------------------------------------------------
// x86-64

const Case kX64Cases[] = {
    // REX: 64-bit operand size, r8 ... r15, the byte registers spl ... dil.
    {"55", "push    rbp", 1},
    {"41 57", "push    r15", 2},
    {"66 50", "push    ax", 2},
    {"5D", "pop     rbp", 1},
    {"48 89 E5", "mov     rbp, rsp", 3},
    {"48 83 EC 20", "sub     rsp, +$20", 4},
    {"48 81 EC 00 01 00 00", "sub     rsp, $00000100", 7},
    {"4C 8B 44 24 08", "mov     r8, [rsp+$08]", 5},
    {"44 8B 44 24 08", "mov     r8d, [rsp+$08]", 5},
    {"41 8B 04 24", "mov     eax, [r12]", 4},
    {"41 8B 45 00", "mov     eax, [r13+$00]", 4},
    {"42 8B 04 20", "mov     eax, [rax+r12]", 4},
    {"48 8B 04 C5 00 10 00 00", "mov     rax, [$1000+rax*8]", 8},
    {"48 8B 85 00 FF FF FF", "mov     rax, [rbp-$00000100]", 7},
    {"67 8B 07", "mov     eax, [edi]", 3},
    {"40 88 F7", "mov     dil, sil", 3},
    {"88 F7", "mov     bh, dh", 2},
    {"48 B8 88 77 66 55 44 33 22 11", "mov     rax, $1122334455667788", 10},
    {"41 B8 01 00 00 00", "mov     r8d, $00000001", 6},
    {"48 A1 88 77 66 55 44 33 22 11", "mov     rax, qword ptr [$1122334455667788]", 10},
    {"A2 00 10 40 00 00 00 00 00", "mov     byte ptr [$401000], al", 9},
    {"B0 01", "mov     al, $01", 2},
    {"41 B7 01", "mov     r15b, $01", 3},
    {"48 C7 C0 FF FF FF FF", "mov     rax, $FFFFFFFF", 7},
    {"48 05 00 01 00 00", "add     rax, +$00000100", 6},
    {"48 3D 00 01 00 00", "cmp     rax, $00000100", 6},
    {"48 0F AF C1", "imul    rax, rcx", 4},
    {"48 0F B6 C0", "movzx   rax, al", 4},
    {"0F B6 07", "movzx   eax, byte ptr [rdi]", 3},
    {"48 0F BE 07", "movsx   rax, byte ptr [rdi]", 4},
    {"48 0F 44 C1", "cmove   rax, rcx", 4},
    {"48 0F C8", "bswap   rax", 3},
    {"41 0F C8", "bswap   r8d", 3},
    {"49 91", "xchg    r9, rax", 2},
    // movsxd and the size-dependent mnemonics.
    {"48 63 C7", "movsxd  rax, edi", 3},
    {"48 63 07", "movsxd  rax, dword ptr [rdi]", 3},
    {"48 98", "cdqe", 2},
    {"98", "cwde", 1},
    {"66 98", "cbw", 2},
    {"48 99", "cqo", 2},
    {"48 A5", "movsq", 2},
    {"F3 48 AB", "rep", 1},
    // RIP-relative operands become absolute addresses (instruction end + displacement).
    {"48 8D 3D 00 01 00 00", "lea     rdi, [$401107]", 7},
    {"FF 15 FA 0F 00 00", "call    qword ptr [$402000]", 6},
    {"FF 25 FA 0F 00 00", "jmp     qword ptr [$402000]", 6},
    {"F3 0F 10 05 F8 0F 00 00", "movss   xmm0, [$402000]", 8},
    {"C6 05 F9 0F 00 00 01", "mov     byte ptr [$402000], $01", 7},
    // Default 64-bit operands of calls, jumps, push and pop.
    {"FF D0", "call    rax", 2},
    {"41 FF D3", "call    r11", 3},
    {"FF 30", "push    qword ptr [rax]", 2},
    {"8F 00", "pop     qword ptr [rax]", 2},
    {"E8 00 00 00 00", "call    +$00000000", 5},
    {"E9 FB FF FF FF", "jmp     -$00000005", 5},
    {"0F 85 00 01 00 00", "jnz     +$00000100", 6},
    // Invalid in 64-bit mode: data.
    {"06", "DB      $06  //", 1},
    {"60", "DB      $60  //", 1},
    {"9A", "DB      $9A  //", 1},
    {"CE", "DB      $CE  //", 1},
    {"D6", "DB      $D6  //", 1},
    {"0F 01 D0", "DB      $0F, $01, $D0  //", 3},
    // SSE/SSE2.
    {"0F 28 C1", "movaps  xmm0, xmm1", 3},
    {"0F 29 44 24 10", "movaps  [rsp+$10], xmm0", 5},
    {"66 0F 28 C1", "movapd  xmm0, xmm1", 4},
    {"0F 10 07", "movups  xmm0, [rdi]", 3},
    {"66 0F 6F 07", "movdqa  xmm0, [rdi]", 4},
    {"F3 0F 6F 07", "movdqu  xmm0, [rdi]", 4},
    {"F3 0F 7F 07", "movdqu  [rdi], xmm0", 4},
    {"F2 0F 10 C1", "movsd   xmm0, xmm1", 4},
    {"F2 0F 11 45 F8", "movsd   [rbp-$08], xmm0", 5},
    {"F2 0F 58 C1", "addsd   xmm0, xmm1", 4},
    {"F3 0F 59 C1", "mulss   xmm0, xmm1", 4},
    {"F2 0F 5E C1", "divsd   xmm0, xmm1", 4},
    {"F2 0F 5C C1", "subsd   xmm0, xmm1", 4},
    {"F2 0F 51 C1", "sqrtsd  xmm0, xmm1", 4},
    {"0F 57 C0", "xorps   xmm0, xmm0", 3},
    {"66 0F 57 C0", "xorpd   xmm0, xmm0", 4},
    {"66 0F EF C0", "pxor    xmm0, xmm0", 4},
    {"66 0F DB C1", "pand    xmm0, xmm1", 4},
    {"66 0F EB C1", "por     xmm0, xmm1", 4},
    {"66 44 0F EF C0", "pxor    xmm8, xmm0", 5},
    {"66 0F 2E C1", "ucomisd xmm0, xmm1", 4},
    {"0F 2E C1", "ucomiss xmm0, xmm1", 3},
    {"66 0F 2F C1", "comisd  xmm0, xmm1", 4},
    {"F2 48 0F 2A C0", "cvtsi2sd xmm0, rax", 5},
    {"F2 0F 2A C0", "cvtsi2sd xmm0, eax", 4},
    {"F2 48 0F 2C C0", "cvttsd2si rax, xmm0", 5},
    {"F3 0F 2D C0", "cvtss2si eax, xmm0", 4},
    {"F3 0F 5A C0", "cvtss2sd xmm0, xmm0", 4},
    {"F2 0F 5A C0", "cvtsd2ss xmm0, xmm0", 4},
    {"0F 5B C0", "cvtdq2ps xmm0, xmm0", 3},
    {"F3 0F E6 C0", "cvtdq2pd xmm0, xmm0", 4},
    {"66 0F 6E C0", "movd    xmm0, eax", 4},
    {"66 48 0F 6E C0", "movq    xmm0, rax", 5},
    {"66 48 0F 7E C0", "movq    rax, xmm0", 5},
    {"F3 0F 7E C1", "movq    xmm0, xmm1", 4},
    {"66 0F D6 07", "movq    [rdi], xmm0", 4},
    {"66 0F 73 D8 08", "psrldq  xmm0, $08", 5},
    {"66 0F 70 C0 1B", "pshufd  xmm0, xmm0, $1B", 5},
    {"0F C6 C1 44", "shufps  xmm0, xmm1, $44", 4},
    {"66 0F D7 C0", "pmovmskb eax, xmm0", 4},
    {"0F 11 04 24", "movups  [rsp], xmm0", 4},
    {"66 0F 38 00 C1", "pshufb  xmm0, xmm1", 5},
    {"66 0F 3A 0F C1 08", "palignr xmm0, xmm1, $08", 6},
    {"66 0F 38 17 C1", "DB      $66, $0F, $38, $17, $C1  //", 5},
    {"66 0F 3A 16 C0 01", "DB      $66, $0F, $3A, $16, $C0, $01  //", 6},
    {"F3 0F B8 C1", "popcnt  eax, ecx", 4},
    {"66 0F C4 C0 03", "pinsrw  xmm0, eax, $03", 5},
    {"66 0F C5 C1 07", "pextrw  eax, xmm1, $07", 5},
    // VEX and EVEX: the data form with the true length and the mnemonic.
    {"C5 FD 74 0F", "DB      $C5, $FD, $74, $0F  //vpcmpeqb", 4},
    {"C5 F8 77", "DB      $C5, $F8, $77  //vzeroupper", 3},
    {"C5 FB 10 44 24 08", "DB      $C5, $FB, $10, $44, $24, $08  //vmovsd", 6},
    {"C4 E3 79 16 C0 01", "DB      $C4, $E3, $79, $16, $C0, $01  //", 6},
    {"62 E1 FE 48 6F 44 24 01", "DB      $62, $E1, $FE, $48, $6F, $44, $24, $01  //vmovdqu", 8},
    {"F3 48 0F BC C1", "tzcnt   rax, rcx", 5},
    // endbr64, nop forms, fences.
    {"F3 0F 1E FA", "endbr64", 4},
    {"90", "nop", 1},
    {"66 90", "nop", 2},
    {"F3 90", "pause", 2},
    {"0F 1F 00", "nop     dword ptr [rax]", 3},
    {"0F 1F 40 00", "nop     dword ptr [rax+$00]", 4},
    {"0F 1F 44 00 00", "nop     dword ptr [rax+rax+$00]", 5},
    {"66 0F 1F 44 00 00", "nop     word ptr [rax+rax+$00]", 6},
    {"0F 1F 80 00 00 00 00", "nop     dword ptr [rax+$00000000]", 7},
    {"66 2E 0F 1F 84 00 00 00 00 00", "nop     word ptr cs:[rax+rax+$00000000]", 10},
    {"0F 05", "syscall", 2},
    {"0F 0B", "ud2", 2},
    {"0F AE F0", "mfence", 3},
    {"0F AE E8", "lfence", 3},
    {"0F AE 5C 24 FC", "stmxcsr dword ptr [rsp-$04]", 5},
    {"0F 18 08", "prefetcht0 byte ptr [rax]", 3},
    {"DD 45 F8", "fld     qword ptr [rbp-$08]", 3},
    {"D9 EE", "fldz", 2},
    {"F0 48 0F B1 0A", "lock", 1},
    {"F3 C3", "rep", 1},
    {"C3", "ret", 1},
    {"48 8B", "DB      $48, $8B  //", 2},
    {"48", "DB      $48  //", 1},
};

// Same shape as Ia32Table, but the rows are decoded in 64-bit mode.
class X64Table : public testing::TestWithParam<Case> {};

TEST_P(X64Table, DecodesAsWorkedOut) {
  const Case &c = GetParam();
  const auto bytes = disasm_test::ParseHex(c.bytes);
  // X64 mode brings in REX prefixes, 64-bit default operand sizes and RIP-relative operands. For
  // example, "48 8D 3D 00 01 00 00" at kAt ends at 0x401007, and 0x401007 + 0x100 = 0x401107.
  const TDisAsm dis(TDisAsmMode::X64);
  size_t size = 0;
  EXPECT_EQ(dis.Disassemble(bytes, kAt, size), c.text);
  EXPECT_EQ(size, c.size);
}

// Registers the x86-64 rows the same way as the IA-32 ones.
INSTANTIATE_TEST_SUITE_P(Cases, X64Table, testing::ValuesIn(kX64Cases));

// ---------------------------------------------------------------------------------------------
// Callbacks

struct Recorder {
  // Each callback invocation is appended as one line in the order the decoder makes it. The tests
  // compare the whole vector, so the order and the count of calls matter as much as their
  // contents.
  std::vector<std::string> calls;
};

// Builds a decoder whose five callbacks log their arguments into r. Some callbacks also replace
// the operand text, so a test can see both what the decoder reported and how the replacement text
// reaches the output. r must outlive the returned decoder, because UserData holds its address.
TDisAsm RecordingDisAsm(TDisAsmMode mode, Recorder &r) {
  TDisAsm dis(mode);
  // UserData comes back as the first argument u of every callback, and each lambda casts it back
  // to Recorder.
  dis.UserData = &r;
  // Formats a value as uppercase hex with no prefix or padding, so 0x401001 becomes "401001", the
  // form the expected call lines use.
  auto hex = [](uint64_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
    return std::string(b);
  };
  // The decoder's own text, for example "+$05", is logged before being overwritten with "Target".
  // The log therefore shows the original text while the output shows the replacement.
  dis.OnJump = [hex](void *u, uint64_t field, uint64_t target, std::string &text) {
    static_cast<Recorder *>(u)->calls.push_back("jump " + hex(field) + " " + hex(target) + " " + text);
    text = "Target";
  };
  // For "E8 FB FF FF FF" the field starts at 0x401001 and the instruction ends at 0x401005. Adding
  // the displacement -5 gives the target 0x401000, which is the instruction's own address.
  dis.OnCall = [hex](void *u, uint64_t field, uint64_t target, std::string &text) {
    static_cast<Recorder *>(u)->calls.push_back("call " + hex(field) + " " + hex(target) + " " + text);
    text = "Proc";
  };
  // Only the two listed values are renamed to "Var". Any other absolute address keeps its hex text
  // in the output.
  dis.OnAddress = [hex](void *u, uint64_t field, uint64_t value, std::string &text) {
    static_cast<Recorder *>(u)->calls.push_back("address " + hex(field) + " " + hex(value) + " " +
                                                text);
    // 0x402000 appears as an absolute and a RIP-relative operand, and 0x401234 as a displacement
    // and a far-call offset.
    if (value == 0x402000 || value == 0x401234) text = "Var";
  };
  // The text this callback receives already contains any name set by OnAddress, as in "[Var]". Per
  // the expected rows, a lone register such as eax in "[eax-$08]" is reported as index 0 with
  // multiplier 1 and no base.
  dis.OnMemoryOperand = [](void *u, const TRegUsage &g, int size, std::string &text) {
    static_cast<Recorder *>(u)->calls.push_back(
        "memory index=" + std::to_string(g.IndexReg) + "*" + std::to_string(g.Multiplier) +
        " base=" + (g.BaseUsed ? std::to_string(g.BaseReg) : std::string("-")) +
        " disp=" + std::to_string(g.Displacement) + " size=" + std::to_string(size) + " " + text);
  };
  // The text is left unchanged, so the output shows the decoder's own immediate form. For example,
  // "83 C0 FB" reports field 0x401002, size 1, "-$05" and signed.
  dis.OnImmediate = [hex](void *u, uint64_t field, int size, std::string &text, bool isSigned) {
    static_cast<Recorder *>(u)->calls.push_back("immediate " + hex(field) + " " +
                                                std::to_string(size) + " " + text +
                                                (isSigned ? " signed" : " unsigned"));
  };
  // The decoder is returned by value. The callbacks capture only hex, so they remain valid after
  // this function returns.
  return dis;
}

// One callback row: the mode, the input bytes, the final output text, and the exact sequence of
// lines the Recorder must hold.
struct CallbackCase {
  TDisAsmMode mode;
  const char *bytes;
  const char *text;
  std::vector<std::string> calls;
};

// Names a failing callback row by its bytes, as the Case printer does.
std::ostream &operator<<(std::ostream &os, const CallbackCase &c) { return os << c.bytes; }

// Where one instruction triggers several callbacks, the order is address, then memory operand,
// then immediate. In X64 rows the memory callback gets the raw displacement (4089 = 0xFF9) while
// OnAddress gets the absolute value 0x401000 + 7 + 0xFF9 = 0x402000. The far call "9A" raises only
// OnAddress and no OnCall.
const CallbackCase kCallbackCases[] = {
    {TDisAsmMode::IA32, "E8 FB FF FF FF", "call    Proc", {"call 401001 401000 -$00000005"}},
    {TDisAsmMode::IA32, "74 05", "jz      Target", {"jump 401001 401007 +$05"}},
    {TDisAsmMode::IA32,
     "A1 00 20 40 00",
     "mov     eax, dword ptr [Var]",
     {"address 401001 402000 $402000", "memory index=0*0 base=- disp=0 size=4 [Var]"}},
    {TDisAsmMode::IA32,
     "8B 44 8E 10",
     "mov     eax, [esi+ecx*4+$10]",
     {"memory index=1*4 base=6 disp=16 size=4 [esi+ecx*4+$10]"}},
    {TDisAsmMode::IA32, "8B 40 F8", "mov     eax, [eax-$08]",
     {"memory index=0*1 base=- disp=-8 size=4 [eax-$08]"}},
    {TDisAsmMode::IA32,
     "C7 80 34 12 40 00 01 00 00 00",
     "mov     dword ptr [eax+Var], $00000001",
     {"address 401002 401234 $401234", "memory index=0*1 base=- disp=4198964 size=4 [eax+Var]",
      "immediate 401006 4 $00000001 unsigned"}},
    {TDisAsmMode::IA32, "83 C0 FB", "add     eax, -$05", {"immediate 401002 1 -$05 signed"}},
    {TDisAsmMode::IA32, "9A 34 12 40 00 08 00", "call    $0008:Var",
     {"address 401001 401234 $401234"}},
    // x86-64: RIP-relative operands are reported as absolute targets.
    {TDisAsmMode::X64,
     "48 8B 05 F9 0F 00 00",
     "mov     rax, [Var]",
     {"address 401003 402000 $402000", "memory index=0*0 base=- disp=4089 size=8 [Var]"}},
    {TDisAsmMode::X64,
     "C7 05 F6 0F 00 00 01 00 00 00",
     "mov     dword ptr [Var], $00000001",
     {"address 401002 402000 $402000", "memory index=0*0 base=- disp=4086 size=4 [Var]",
      "immediate 401006 4 $00000001 unsigned"}},
    {TDisAsmMode::X64, "E8 FB 0F 00 00", "call    Proc", {"call 401001 402000 +$00000FFB"}},
};

// Same fixture shape as the decoding tables, but the rows are CallbackCase values.
class Callbacks : public testing::TestWithParam<CallbackCase> {};

// The length is not checked here; only the output text and the recorded calls are.
TEST_P(Callbacks, SeeOperandsInOrderAndReplaceTheirText) {
  const CallbackCase &c = GetParam();
  Recorder r;
  // r is declared first because dis holds its address through UserData.
  const TDisAsm dis = RecordingDisAsm(c.mode, r);
  size_t size = 0;
  EXPECT_EQ(dis.Disassemble(disasm_test::ParseHex(c.bytes), kAt, size), c.text);
  EXPECT_EQ(r.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, Callbacks, testing::ValuesIn(kCallbackCases));

// An immediate callback appends text containing percent sequences. The expected output carries
// that text verbatim after the immediate, so callback text must never be expanded or reread by the
// decoder.
TEST(DisAsmCallbacks, TextAddedByACallbackIsNeverTakenForAMarker) {
  TDisAsm dis(TDisAsmMode::IA32);
  dis.OnImmediate = [](void *, uint64_t, int, std::string &text, bool) {
    text += "  ; '100%s done%c'";
  };
  size_t size = 0;
  // "68 00 20 40 00" is push with an unsigned 32-bit immediate, so it is shown with eight digits
  // before the appended text.
  EXPECT_EQ(dis.Disassemble(disasm_test::ParseHex("68 00 20 40 00"), kAt, size),
            "push    $00402000  ; '100%s done%c'");
}

// With no callbacks assigned, the same bytes that give "call Proc" in the Callbacks table keep
// their relative form. 0x401005 + 0xFFB = 0x402000 is not written out.
TEST(DisAsmCallbacks, UnsetCallbacksAreSkipped) {
  const TDisAsm dis(TDisAsmMode::X64);
  size_t size = 0;
  EXPECT_EQ(dis.Disassemble(disasm_test::ParseHex("E8 FB 0F 00 00"), kAt, size),
            "call    +$00000FFB");
  EXPECT_EQ(size, 5u);
}

}  // namespace
