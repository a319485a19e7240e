/*
 * Checks the decoder's instruction lengths and operand positions against expected values and
 * against objdump. Hand-written byte rows in 64-bit and 32-bit mode are each decoded with padding
 * behind them, then decoded again one byte short. A separate test checks where the displacement
 * and immediate lie and which branch kind is reported. The bulk tests have objdump disassemble
 * whole code sections, feed each instruction start it found to the decoder, and require at least
 * 99.9 % of the lengths to agree.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crash/capture/InstructionLength.h"
#include "platform/LoadedObjects.h"

namespace {

// Parses whitespace-separated hexadecimal byte tokens, for example "0a ff" gives {10, 255}; a
// token with no hex digit at its start makes std::stoul throw.
std::vector<std::uint8_t> Hex(const std::string &text) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(text);
  std::string b;
  while (in >> b) bytes.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
  return bytes;
}

struct LengthCase {
  const char *bytes;
  TCpuMode mode;
  int length;
  const char *what;
};

class InstructionLengthCases : public testing::TestWithParam<LengthCase> {};

// The decoder gets the whole padded buffer, so reading too far shows up as a wrong length and
// never as a read past the vector.
TEST_P(InstructionLengthCases, MatchesTheManual) {
  auto bytes = Hex(GetParam().bytes);
  const std::size_t given = bytes.size();
  bytes.resize(given + 16, 0x90);  // decoding must not run past the instruction
  TInstructionInfo info;
  ASSERT_TRUE(DecodeInstruction(bytes.data(), bytes.size(), GetParam().mode, info)) << GetParam().what;
  EXPECT_EQ(info.length, GetParam().length) << GetParam().what;
  // Cut one byte short, the same instruction cannot be decoded.
  if (!info.invalid && given == static_cast<std::size_t>(GetParam().length)) {
    TInstructionInfo shorter;
    EXPECT_FALSE(DecodeInstruction(bytes.data(), given - 1, GetParam().mode, shorter)) << GetParam().what;
  }
}

// Short aliases that keep the table rows on one line each.
constexpr auto k64 = TCpuMode::Bits64;
constexpr auto k32 = TCpuMode::Bits32;

// Each row is bytes, mode, expected length, and a text that is printed when the row fails; the
// same bytes can expect different lengths in the two modes.
INSTANTIATE_TEST_SUITE_P(
    Decoder, InstructionLengthCases,
    testing::Values(
        LengthCase{"55", k64, 1, "push rbp"},
        LengthCase{"48 89 e5", k64, 3, "mov rbp,rsp"},
        LengthCase{"48 8b 05 10 20 30 40", k64, 7, "mov rax,[rip+disp32]"},
        LengthCase{"48 b8 01 02 03 04 05 06 07 08", k64, 10, "mov rax,imm64"},
        LengthCase{"66 b8 01 02", k64, 4, "mov ax,imm16"},
        LengthCase{"b8 01 02 03 04", k64, 5, "mov eax,imm32"},
        LengthCase{"a1 01 02 03 04 05 06 07 08", k64, 9, "mov eax,moffs64"},
        LengthCase{"67 a1 01 02 03 04", k64, 6, "mov eax,moffs32"},
        LengthCase{"a1 01 02 03 04", k32, 5, "mov eax,moffs32"},
        LengthCase{"67 a1 01 02", k32, 4, "mov eax,moffs16"},
        LengthCase{"f3 0f 1e fa", k64, 4, "endbr64"},
        LengthCase{"66 2e 0f 1f 84 00 00 00 00 00", k64, 10, "cs nopw"},
        LengthCase{"0f 1f 44 00 00", k64, 5, "nopl"},
        LengthCase{"74 05", k64, 2, "je rel8"},
        LengthCase{"0f 84 01 02 03 04", k64, 6, "je rel32"},
        LengthCase{"e8 01 02 03 04", k64, 5, "call rel32"},
        LengthCase{"e3 fe", k64, 2, "jrcxz"},
        LengthCase{"f6 c1 01", k64, 3, "test cl,imm8"},
        LengthCase{"f7 c1 01 02 03 04", k64, 6, "test ecx,imm32"},
        LengthCase{"f7 d1", k64, 2, "not ecx"},
        LengthCase{"48 c7 44 24 08 01 00 00 00", k64, 9, "mov qword [rsp+8],imm32"},
        LengthCase{"c8 10 00 01", k64, 4, "enter"},
        LengthCase{"c2 08 00", k64, 3, "ret imm16"},
        LengthCase{"0f 38 00 c1", k64, 4, "pshufb"},
        LengthCase{"66 0f 3a 0f c1 08", k64, 6, "palignr"},
        LengthCase{"c5 fd 6f 06", k64, 4, "vmovdqa ymm0,[rsi]"},
        LengthCase{"c4 e3 7d 38 c1 01", k64, 6, "vinserti128"},
        LengthCase{"c5 f8 77", k64, 3, "vzeroupper"},
        LengthCase{"c5 f9 70 c1 1b", k64, 5, "vpshufd imm8"},
        LengthCase{"62 f1 fe 48 6f 06", k64, 6, "vmovdqu64 zmm0,[rsi]"},
        LengthCase{"62 f1 fe 48 6f 46 01", k64, 7, "vmovdqu64 zmm0,[rsi+disp8*64]"},
        LengthCase{"62 f3 7d 48 3e c1 00", k64, 7, "vpcmpub k0,zmm0,zmm1,imm8"},
        LengthCase{"8f e9 78 e1 c1", k64, 5, "XOP vphsubbw"},
        LengthCase{"8f 05 01 02 03 04", k64, 6, "pop [rip+disp32]"},
        LengthCase{"0f 0f c1 b4", k64, 4, "3DNow pfmul"},
        LengthCase{"c7 f8 01 02 03 04", k64, 6, "xbegin"},
        LengthCase{"8b 04 25 01 02 03 04", k64, 7, "mov eax,[disp32] with SIB"},
        LengthCase{"8b 44 24 08", k64, 4, "mov eax,[rsp+8]"},
        LengthCase{"8b 84 24 00 01 00 00", k64, 7, "mov eax,[rsp+256]"},
        LengthCase{"f0 48 0f b1 0f", k64, 5, "lock cmpxchg"},
        LengthCase{"06", k64, 1, "invalid push es"},
        LengthCase{"06", k32, 1, "push es"},
        LengthCase{"40", k32, 1, "inc eax"},
        LengthCase{"9a 01 02 03 04 05 06", k32, 7, "call far ptr16:32"},
        LengthCase{"66 9a 01 02 03 04", k32, 6, "call far ptr16:16"},
        LengthCase{"d4 0a", k32, 2, "aam"},
        LengthCase{"67 8b 46 02", k32, 4, "mov eax,[bp+2] (16-bit addressing)"},
        LengthCase{"67 8b 06 01 02", k32, 5, "mov eax,[disp16]"},
        LengthCase{"8b 05 01 02 03 04", k32, 6, "mov eax,[disp32]"},
        LengthCase{"c4 06", k32, 2, "les eax,[esi]"},
        LengthCase{"c5 f8 77", k32, 3, "vzeroupper"},
        LengthCase{"62 06", k32, 2, "bound eax,[esi]"},
        LengthCase{"66 e8 01 02", k32, 4, "call rel16"},
        LengthCase{"0f 85 01 02 03 04", k32, 6, "jne rel32"},
        LengthCase{"ff ff", k64, 1, "FF /7 names no instruction"},
        LengthCase{"fe d0", k32, 1, "FE /2 names no instruction"},
        LengthCase{"c6 f8 01", k64, 3, "xabort"}));

// The offsets are counted from the first byte of the instruction. In the cmp case the immediate
// sits at offset 6 of 7 bytes, just after the 4-byte displacement that starts at offset 2.
TEST(Decoder, OperandPositionsForMovingCode) {
  const auto bytes = Hex("48 8b 05 10 20 30 40");
  TInstructionInfo info;
  ASSERT_TRUE(DecodeInstruction(bytes.data(), bytes.size(), k64, info));
  EXPECT_TRUE(info.ripRelative);
  EXPECT_EQ(info.dispOffset, 3);
  EXPECT_EQ(info.dispSize, 4);
  const auto cmp = Hex("80 3d 01 02 03 04 07");  // cmp byte [rip+disp32],7
  ASSERT_TRUE(DecodeInstruction(cmp.data(), cmp.size(), k64, info));
  EXPECT_TRUE(info.ripRelative);
  EXPECT_EQ(info.dispOffset, 2);
  EXPECT_EQ(info.immOffset, 6);
  EXPECT_EQ(info.length, 7);
  const auto jcc = Hex("0f 8e 01 02 03 04");
  ASSERT_TRUE(DecodeInstruction(jcc.data(), jcc.size(), k64, info));
  EXPECT_TRUE(info.nearBranch);
  EXPECT_EQ(info.immOffset, 2);
  const auto sj = Hex("7e 10");
  ASSERT_TRUE(DecodeInstruction(sj.data(), sj.size(), k64, info));
  EXPECT_TRUE(info.shortBranch);
  EXPECT_EQ(info.immOffset, 1);
  // The same ModRM form that is RIP-relative in 64-bit mode must count as an absolute address in
  // 32-bit mode.
  const auto mod32 = Hex("8b 05 01 02 03 04");
  ASSERT_TRUE(DecodeInstruction(mod32.data(), mod32.size(), k32, info));
  EXPECT_FALSE(info.ripRelative) << "absolute in 32-bit mode";
}

// Compares instruction boundaries with objdump over whole code sections.
struct Agreement {
  // Number of instruction starts decoded, excluding each section's last one.
  long total = 0;
  // Starts where decoding succeeded with exactly objdump's length.
  long agreeing = 0;
  // The key is objdump's bytes followed by the decoded length, or 0 when decoding failed, for
  // example "ab cd -> 0". Once 40 keys exist, no further disagreement is counted, not even for
  // keys already present.
  std::map<std::string, long> firstDisagreements;  // bytes -> count, for the report
};

// A popen failure returns zero totals, which ExpectAgreement's check on the total turns into a
// failure. Each instruction is decoded from its start to the end of its section rather than over
// just objdump's bytes, so a decoder that reads too long takes in the following instruction's
// bytes, as it would in real code.
Agreement CompareWithObjdump(const std::string &command, TCpuMode mode) {
  Agreement result;
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return result;
  // One section at a time: its bytes contiguous, and the instruction starts objdump found.
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::size_t, int>> starts;
  // Called at each section heading and once at the end, so bytes from different sections are never
  // joined into one buffer.
  auto flush = [&] {
    // The last instruction of a section may be cut off where the bytes end.
    if (!starts.empty()) starts.pop_back();
    for (auto [offset, length] : starts) {
      TInstructionInfo info;
      const bool ok = DecodeInstruction(bytes.data() + offset, bytes.size() - offset, mode, info);
      ++result.total;
      if (ok && info.length == length) {
        ++result.agreeing;
      } else if (result.firstDisagreements.size() < 40) {
        std::string key;
        char hex[4];
        for (int i = 0; i < length; ++i) {
          std::snprintf(hex, sizeof hex, "%02x ", bytes[offset + i]);
          key += hex;
        }
        ++result.firstDisagreements[key + "-> " + std::to_string(ok ? info.length : 0)];
      }
    }
    bytes.clear();
    starts.clear();
  };
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get())) {
    const std::string s = line;
    if (s.rfind("Disassembly of section", 0) == 0) {
      flush();
      continue;
    }
    // "  addr:\tbytes\tmnemonic"
    const auto colon = s.find(":\t");
    // Accepts only lines whose text before ":\t" is spaces and lowercase hex digits, which skips
    // headings and symbol label lines.
    if (colon == std::string::npos || s.find_first_not_of(" 0123456789abcdef") != colon) continue;
    const auto tab = s.find('\t', colon + 2);
    const auto hexText = s.substr(colon + 2, tab == std::string::npos ? std::string::npos : tab - colon - 2);
    const auto insn = Hex(hexText);
    // Lines with an empty byte field are skipped, so they add no start with length 0.
    if (insn.empty()) continue;
    starts.emplace_back(bytes.size(), static_cast<int>(insn.size()));
    bytes.insert(bytes.end(), insn.begin(), insn.end());
  }
  flush();
  return result;
}

void ExpectAgreement(const std::string &what, const std::string &command, TCpuMode mode, double goal) {
  // With a goal of 0.999 and, say, 100000 instructions, at most 100 may disagree.
  const auto a = CompareWithObjdump(command, mode);
  ASSERT_GT(a.total, 1000) << "objdump gave no instructions: " << command;
  const double share = static_cast<double>(a.agreeing) / static_cast<double>(a.total);
  std::printf("instruction boundaries agreeing with objdump, %s: %ld of %ld (%.4f %%)\n", what.c_str(),
              a.agreeing, a.total, share * 100);
  for (const auto &[bytes, count] : a.firstDisagreements) std::printf("  differs: %s (x%ld)\n", bytes.c_str(), count);
  // Stores the percentage as a test property, so it appears in the test's XML output under the
  // name given.
  testing::Test::RecordProperty(what, std::to_string(share * 100));
  EXPECT_GE(share, goal);
}

// Takes the libc that is actually loaded into this process and uses a fixed path when none
// matches.
std::string LibcPath() {
  for (const auto &o : platform::LoadedObjects())
    if (o.fileName.find("/libc.so.6") != std::string::npos) return o.fileName;
  return "/lib/x86_64-linux-gnu/libc.so.6";
}

// Prefers the project's built application and falls back to the running test program itself.
std::string OwnProgram() {
  const std::string balancos = std::string(PROJECT_BINARY_DIR) + "/app/balancos";
  return std::filesystem::exists(balancos) ? balancos : platform::MainProgramFileName();
}

}  // namespace

TEST(DecoderAgainstObjdump, OurProgramText) {
  ExpectAgreement(std::filesystem::path(OwnProgram()).filename().string(),
                  "objdump -d -w -z -j .text " + OwnProgram(), k64, 0.999);
}

TEST(DecoderAgainstObjdump, LibcText) {
  ExpectAgreement("libc.so.6", "objdump -d -w -z -j .text " + LibcPath(), k64, 0.999);
}

// The IA-32 rules, over libc's code bytes read as 32-bit code: unusual sequences, every path taken.
TEST(DecoderAgainstObjdump, Ia32ModeOverRawBytes) {
  // The per-process name keeps parallel runs from sharing one extracted file.
  const std::string raw = std::filesystem::temp_directory_path() / ("zeriru-ia32-" + std::to_string(getpid()));
  const std::string extract = "objcopy -O binary --only-section=.text " + LibcPath() + " " + raw;
  ASSERT_EQ(std::system(extract.c_str()), 0);
  // Cuts the extracted bytes to at most 400000 so the i386 disassembly stays bounded. With -b
  // binary the whole file is one section, so only the final flush decodes it.
  std::filesystem::resize_file(raw, std::min<std::uintmax_t>(std::filesystem::file_size(raw), 400000));
  ExpectAgreement("libc bytes as IA-32", "objdump -D -w -z -b binary -m i386 " + raw, k32, 0.999);
  std::filesystem::remove(raw);
}
