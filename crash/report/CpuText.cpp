/*
 * Writes the last parts of the report as plain text: the heading and listing of the faulting code,
 * and the register table followed by a dump of stack words beside the code bytes at the fault.
 * Both follow LogOptions bit 0x20, and without it each gives only its heading and rule. Memory is
 * checked through the MemoryMap before it is read. The dump is left out whole when the stack or
 * the code cannot be read.
 */
#include "crash/report/CpuText.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/report/ReportFormats.h"
#include "platform/Memory.h"

namespace {

const char *const kCrLf = "\r\n";
constexpr std::size_t kStackSlot = sizeof(std::uintptr_t);
constexpr std::size_t kRegisterWidth = kAddressDigits;

// One dash per display column of the title, plus one for the colon after it.
std::string Rule(const std::string &title) { return std::string(TextWidth(title) + 1, '-'); }

// Left column A..D and the pointers, right column the index, stack and instruction registers, then
// the eight numbered ones.
struct RegisterPair {
  const char *left;
  int leftIndex;
  const char *right;
  int rightIndex;
};
const RegisterPair kRegisterPairs[] = {
    {"RAX", REG_RAX, "RDI", REG_RDI}, {"RBX", REG_RBX, "RSI", REG_RSI}, {"RCX", REG_RCX, "RSP", REG_RSP},
    {"RDX", REG_RDX, "RIP", REG_RIP}, {"R8", REG_R8, "R12", REG_R12},   {"R9", REG_R9, "R13", REG_R13},
    {"R10", REG_R10, "R14", REG_R14}, {"R11", REG_R11, "R15", REG_R15},
};

std::string Register(const ucontext_t *context, int index) {
  if (!context) return "????" + std::string(kRegisterWidth - 4, ' ');
  return HexDigits(static_cast<std::uint64_t>(context->uc_mcontext.gregs[index]), kAddressDigits);
}

std::string Name(const char *name) {
  std::string text = name;
  // Names are padded to three characters, so "R8" lines up under "RAX".
  text.resize(3, ' ');
  return text;
}

std::string DumpRows(std::uintptr_t stackPointer, std::uintptr_t address, const platform::MemoryMap &memory,
                     const std::vector<std::uint8_t> *stackCopy) {
  const std::size_t stackBytes = kDumpRows * kStackSlot, codeBytes = kDumpRows * kDumpBytesPerRow;
  // With a stack copy, only its size is checked; the thread's stack itself need not be readable.
  const bool stackReadable =
      stackCopy ? stackCopy->size() >= stackBytes : memory.IsReadable(stackPointer, stackBytes);
  // Any zero address or unreadable range drops all rows; no partial dump is written.
  if (stackPointer == 0 || address == 0 || !stackReadable || !memory.IsReadable(address, codeBytes)) return {};
  std::vector<std::uintptr_t> stack(kDumpRows);
  std::vector<unsigned char> code(codeBytes);
  std::memcpy(stack.data(), stackCopy ? static_cast<const void *>(stackCopy->data())
                                      : reinterpret_cast<const void *>(stackPointer),
              stackBytes);
  std::memcpy(code.data(), reinterpret_cast<const void *>(address), codeBytes);
  std::string out;
  for (int i = 0; i < kDumpRows; ++i) {
    // Example with 8-byte slots: row 2 shows the slot at stackPointer + 16 and the code from
    // address + 32.
    out += HexAddress(stackPointer + kStackSlot * i) + ": " + HexAddress(stack[i]) + "   " +
           HexAddress(address + kDumpBytesPerRow * i) + ": ";
    std::string chars;
    for (int b = 0; b < kDumpBytesPerRow; ++b) {
      const unsigned char c = code[i * kDumpBytesPerRow + b];
      out += HexDigits(c, 2) + " ";
      // Bytes outside printable ASCII 32 to 126 show as '.' in the character column.
      chars += (c < 32 || c > 126) ? '.' : static_cast<char>(c);
    }
    out += " " + chars + kCrLf;
  }
  return out;
}

}  // namespace

TAssemblerPart AssemblerPart(std::uintptr_t exceptionAddress, const std::string &listing,
                             const TZeriruModuleOptions &options, const platform::MemoryMap &memory) {
  const std::string title = options.GetText(14);
  if (!(options.LogOptions() & 0x20)) return {title + ":" + kCrLf + Rule(title), {}};
  // Both parts are empty when the fault address is zero or its first 4 bytes cannot be read.
  if (exceptionAddress == 0 || !memory.IsReadable(exceptionAddress, 4)) return {};
  std::size_t longest = TextWidth(title) + 1;
  std::size_t start = 0;
  // The loop uses <= so that a last line without a newline is measured, and an empty listing
  // passes once.
  while (start <= listing.size()) {
    auto end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    auto line = listing.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    longest = std::max(longest, TextWidth(line));
    start = end + 1;
  }
  return {title + ":" + kCrLf + std::string(longest, '-'), listing};
}

std::string CpuText(const ucontext_t *context, std::uintptr_t stackPointer, std::uintptr_t exceptionAddress,
                    const TZeriruModuleOptions &options, const platform::MemoryMap &memory,
                    const std::vector<std::uint8_t> *stackCopy) {
  const std::string registers = options.GetText(141);
  if (!(options.LogOptions() & 0x20)) return registers + ":" + kCrLf + Rule(registers) + kCrLf + kCrLf;

  constexpr std::size_t kStackColumn = kAddressDigits + 2 + kAddressDigits;  // "address: value"
  constexpr std::size_t kDumpColumn = kAddressDigits + 2 + 3 * kDumpBytesPerRow + 1 + kDumpBytesPerRow;
  constexpr std::size_t kRegisterLine = 5 + kRegisterWidth + 3 + 5 + kRegisterWidth;

  std::string out = registers + ":" + kCrLf + std::string(kRegisterLine, '-') + kCrLf;
  for (const auto &pair : kRegisterPairs)
    out += Name(pair.left) + ": " + Register(context, pair.leftIndex) + "   " + Name(pair.right) + ": " +
           Register(context, pair.rightIndex) + kCrLf;
  std::string stackTitle = options.GetText(142) + ":";
  const auto width = TextWidth(stackTitle);
  // The stack title is padded so that the second title starts above the dump column, three blanks
  // past the stack column. A longer title is not cut and pushes the second title right.
  if (width < kStackColumn + 3) stackTitle += std::string(kStackColumn + 3 - width, ' ');
  out += kCrLf + stackTitle + options.GetText(143) + ":" + kCrLf + std::string(kStackColumn, '-') + "   " +
         std::string(kDumpColumn, '-') + kCrLf;
  return out + DumpRows(stackPointer, exceptionAddress, memory, stackCopy);
}
