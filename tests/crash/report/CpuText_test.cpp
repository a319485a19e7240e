// Registers and memory dump at x86-64 widths; the Assembler heading.
#include "crash/report/CpuText.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <array>
#include <cstring>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/report/ReportFormats.h"
#include "platform/Memory.h"

namespace {

// Splits at every CRLF and always adds the text after the last one. A text ending in CRLF
// therefore yields a final empty element, and an empty text yields one empty line.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Gives both dump columns and the register lines predictable content: 16 stack words, 256 code
// bytes holding 0 to 255, and a zeroed ucontext with chosen general registers.
class CpuTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each slot holds 0x1111111100000000 plus its index, so every dump row shows which slot it
    // came from.
    for (std::size_t i = 0; i < stack.size(); ++i) stack[i] = 0x1111111100000000ull + i;
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<unsigned char>(i);
    // Clears the whole context first, so every register not listed below reads as zero.
    std::memset(&context, 0, sizeof context);
    const std::pair<int, std::uint64_t> registers[] = {
        {REG_RAX, 0xA}, {REG_RBX, 0xB}, {REG_RCX, 0xC}, {REG_RDX, 0xD}, {REG_RDI, 0xD1}, {REG_RSI, 0x51},
        {REG_RSP, 0x7FFC00001000}, {REG_RIP, 0x401000}, {REG_R8, 8}, {REG_R9, 9}, {REG_R10, 10}, {REG_R11, 11},
        {REG_R12, 12}, {REG_R13, 13}, {REG_R14, 14}, {REG_R15, 0xFFFFFFFFFFFFFFFF}};
    // greg_t is signed, so the all-ones R15 value is stored as -1. The expected text shows it
    // printed back as sixteen F digits.
    for (const auto &[index, value] : registers) context.uc_mcontext.gregs[index] = static_cast<greg_t>(value);
  }
  std::uintptr_t StackAddress() const { return reinterpret_cast<std::uintptr_t>(stack.data()); }
  std::uintptr_t CodeAddress() const { return reinterpret_cast<std::uintptr_t>(code.data()); }

  TZeriruModuleOptions options{"m", false};
  std::array<std::uint64_t, 16> stack{};
  std::array<unsigned char, 256> code{};
  ucontext_t context{};
};

TEST_F(CpuTextTest, RegistersInTwoColumns) {
  // Stack and code addresses of zero cannot be read, so only the register block and the dump's two
  // heading lines appear. The left column runs RAX to R11 and the right column RDI to R15.
  const auto memory = platform::MemoryMap::Snapshot();
  const auto text = CpuText(&context, 0, 0, options, memory);
  EXPECT_EQ(text,
            "Registers:\r\n"
            "---------------------------------------------\r\n"
            "RAX: 000000000000000A   RDI: 00000000000000D1\r\n"
            "RBX: 000000000000000B   RSI: 0000000000000051\r\n"
            "RCX: 000000000000000C   RSP: 00007FFC00001000\r\n"
            "RDX: 000000000000000D   RIP: 0000000000401000\r\n"
            "R8 : 0000000000000008   R12: 000000000000000C\r\n"
            "R9 : 0000000000000009   R13: 000000000000000D\r\n"
            "R10: 000000000000000A   R14: 000000000000000E\r\n"
            "R11: 000000000000000B   R15: FFFFFFFFFFFFFFFF\r\n"
            "\r\n"
            "Stack:                               Memory Dump:\r\n"
            "----------------------------------   -----------------------------------------------------------------------------------\r\n")
      << "with no readable stack the text ends right after its rule line";
}

TEST_F(CpuTextTest, UnknownContextShowsQuestionMarks) {
  const auto memory = platform::MemoryMap::Snapshot();
  const auto lines = Lines(CpuText(nullptr, 0, 0, options, memory));
  EXPECT_EQ(lines[2], "RAX: ????               RDI: ????            ");
  EXPECT_EQ(lines[2].size(), lines[1].size());
}

TEST_F(CpuTextTest, DumpRowsShowStackSlotsBesideCodeBytes) {
  const auto memory = platform::MemoryMap::Snapshot();
  // Both arrays live in the test's own memory and appear as readable in the snapshot.
  const auto lines = Lines(CpuText(&context, StackAddress(), CodeAddress(), options, memory));
  // The output has 13 heading lines, 16 rows and the empty element after the final CRLF. Row i
  // pairs stack slot i, 8 bytes apart, with code row i, 16 bytes apart.
  ASSERT_EQ(lines.size(), 13u + 16u + 1u);
  EXPECT_EQ(lines.back(), "");
  const auto &rule = lines[12];
  for (int i = 0; i < 16; ++i) {
    const auto &row = lines[13 + i];
    const std::string expectedStart = HexAddress(StackAddress() + 8 * i) + ": " + HexDigits(stack[i], 16) + "   " +
                                      HexAddress(CodeAddress() + 16 * i) + ": ";
    EXPECT_EQ(row.substr(0, expectedStart.size()), expectedStart) << i;
    EXPECT_EQ(row.size(), rule.size()) << "row " << i << " lines up with the rule";
  }
  // Row 2 holds bytes 0x20 to 0x2F: printable from the blank on.
  EXPECT_EQ(lines[15].substr(lines[15].size() - 16), " !\"#$%&'()*+,-./");
  // The last 65 characters are 16 hex bytes with their blanks (48 characters), one extra blank,
  // and 16 characters in which unprintable bytes show as ".".
  EXPECT_EQ(lines[13].substr(lines[13].size() - 16 - 1 - 48),
            "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  ................");
  EXPECT_EQ(lines[28].substr(lines[28].size() - 16), std::string(16, '.'));  // 0xF0 to 0xFF
}

TEST_F(CpuTextTest, StackCopyKeepsTheThreadsAddresses) {
  // The stack as it was at the raise, copied elsewhere: rows name the thread's stack addresses (here
  // an unmapped one) with the copy's words.
  const auto memory = platform::MemoryMap::Snapshot();
  // Rows take their addresses from threadStack and their words from the copy. The assertion
  // guarantees the rows cannot come from reading that address.
  const std::uintptr_t threadStack = 0x7FFC00001000;
  ASSERT_FALSE(memory.IsReadable(threadStack, 8));
  const std::vector<std::uint8_t> copy(reinterpret_cast<const std::uint8_t *>(stack.data()),
                                       reinterpret_cast<const std::uint8_t *>(stack.data() + stack.size()));
  const auto lines = Lines(CpuText(&context, threadStack, CodeAddress(), options, memory, &copy));
  ASSERT_EQ(lines.size(), 13u + 16u + 1u);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(lines[13 + i].substr(0, 34), HexAddress(threadStack + 8 * i) + ": " + HexDigits(stack[i], 16)) << i;
  // A copy shorter than the 16 slots gives no rows, as an unreadable stack does.
  const std::vector<std::uint8_t> shortCopy(copy.begin(), copy.begin() + 64);
  // 14 lines are the 13 heading lines plus the empty tail.
  EXPECT_EQ(Lines(CpuText(&context, threadStack, CodeAddress(), options, memory, &shortCopy)).size(), 14u);
}

TEST_F(CpuTextTest, UnreadableCodeGivesNoRows) {
  const auto page = platform::PageSize();
  // Maps two pages and makes the second inaccessible. A 256-byte read starting 100 bytes before
  // the boundary must then cross into that page.
  void *block = mmap(nullptr, page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char *>(block) + page, page, PROT_NONE), 0);
  // The snapshot is taken after mprotect, so it sees the second page as unreadable.
  const auto memory = platform::MemoryMap::Snapshot();
  // The 256 bytes of code run into the inaccessible page.
  const auto nearEnd = reinterpret_cast<std::uintptr_t>(block) + page - 100;
  const auto text = CpuText(&context, StackAddress(), nearEnd, options, memory);
  // Only the heading lines remain even though the stack is readable, and the text ends with the
  // rule.
  EXPECT_EQ(Lines(text).size(), 14u) << text;
  EXPECT_EQ(text.substr(text.size() - 3), "-\r\n");
  munmap(block, page * 2);
}

TEST_F(CpuTextTest, WithoutBitFiveOnlyTheHeading) {
  // Log options 0x10 lack bit 5. The registers shrink to a title, a rule as long as the title and
  // an empty line, and the assembler part keeps its heading but has no text.
  options.SetLogOptions(0x10);
  const auto memory = platform::MemoryMap::Snapshot();
  EXPECT_EQ(CpuText(&context, StackAddress(), CodeAddress(), options, memory), "Registers:\r\n----------\r\n\r\n");
  const auto assembler = AssemblerPart(CodeAddress(), "listing", options, memory);
  EXPECT_EQ(assembler.Heading, "Assembler Information:\r\n----------------------");
  EXPECT_EQ(assembler.Text, "");
}

TEST_F(CpuTextTest, AssemblerHeadingAsLongAsTheLongestListingLine) {
  const auto memory = platform::MemoryMap::Snapshot();
  const std::string listing = "short\r\n" + std::string(40, 'x') + "\r\nend";
  // The rule under the assembler title matches the longest listing line, here 40 characters, and
  // the listing is returned unchanged as Text.
  const auto assembler = AssemblerPart(CodeAddress(), listing, options, memory);
  EXPECT_EQ(assembler.Heading, "Assembler Information:\r\n" + std::string(40, '-'));
  EXPECT_EQ(assembler.Text, listing);
  // A short listing keeps the rule one longer than the title.
  EXPECT_EQ(AssemblerPart(CodeAddress(), "nop", options, memory).Heading,
            "Assembler Information:\r\n" + std::string(22, '-'));
}

TEST_F(CpuTextTest, UnreadableAddressGivesNoAssemblerPart) {
  const auto memory = platform::MemoryMap::Snapshot();
  // An unreadable address gives an empty heading as well as empty text.
  const auto none = AssemblerPart(0x10, "listing", options, memory);
  EXPECT_EQ(none.Heading, "");
  EXPECT_EQ(none.Text, "");
}

}  // namespace
