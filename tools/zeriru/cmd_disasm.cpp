// zeriru disasm [--ia32|--x64] [--address ADDR] HEXBYTES: one listing line per instruction.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "crash/report/EDisAsm.h"
#include "tools/zeriru/Command.h"

namespace zeriru_tool {
namespace {

// Gives -1 for any character that is not a hexadecimal digit; callers take a negative result as an
// error.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes an optional "0x", "0X" or "$" prefix, so "$401000" and "0x401000" both give 0x401000; at
// most 16 digits keeps the value within 64 bits.
uint64_t ParseAddress(std::string s) {
  if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) s = s.substr(2);
  else if (!s.empty() && s[0] == '$') s = s.substr(1);
  if (s.empty() || s.size() > 16) throw std::invalid_argument("bad address '" + s + "'");
  uint64_t v = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0) throw std::invalid_argument("bad address '" + s + "'");
    v = v << 4 | uint64_t(d);
  }
  return v;
}

// Hex bytes, with or without blanks between them ("55 48 89 e5" or "554889e5").
void AppendBytes(const std::string &s, std::vector<uint8_t> &bytes) {
  // Holds the first digit of a pair until its second digit arrives; separators are skipped even
  // inside a pair, so "5 5" gives 0x55, and "554" fails as odd.
  int high = -1;
  for (char c : s) {
    if (c == ' ' || c == ',' || c == '\t') continue;
    const int d = HexDigit(c);
    if (d < 0) throw std::invalid_argument(std::string("not a hexadecimal digit: '") + c + "'");
    if (high < 0) {
      high = d;
    } else {
      bytes.push_back(uint8_t(high << 4 | d));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hexadecimal digits");
}

int RunDisasm(const CommandArgs &args) {
  zeriru::TDisAsmMode mode = zeriru::TDisAsmMode::X64;
  uint64_t address = 0;
  std::vector<uint8_t> bytes;
  // Options and hex arguments may come in any order; all byte arguments are joined in order, and
  // the last mode flag wins.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "--ia32") mode = zeriru::TDisAsmMode::IA32;
    else if (a == "--x64") mode = zeriru::TDisAsmMode::X64;
    else if (a == "--address") {
      if (++i == args.size()) throw std::invalid_argument("--address needs a value");
      address = ParseAddress(args[i]);
    } else {
      AppendBytes(a, bytes);
    }
  }
  if (bytes.empty()) {
    std::fprintf(stderr, "usage: zeriru disasm [--ia32|--x64] [--address ADDR] HEXBYTES\n");
    return 2;
  }
  const zeriru::TDisAsm dis(mode);
  // Sets the width of the printed address: 8 digits in IA32 mode, 16 otherwise.
  const int digits = mode == zeriru::TDisAsmMode::IA32 ? 8 : 16;
  size_t offset = 0;
  while (offset < bytes.size()) {
    size_t size = 0;
    const uint64_t at = address + offset;
    const std::string text =
        dis.Disassemble(std::span(bytes).subspan(offset), at, size);
    // In IA32 mode only the low 32 bits are shown, so an address past 0xFFFFFFFF wraps in the
    // listing.
    const uint64_t shown = digits == 8 ? (at & 0xFFFFFFFFu) : at;
    std::printf("%0*llX  %s\n", digits, static_cast<unsigned long long>(shown), text.c_str());
    // Moves at least one byte when the decoder reports size 0, so the loop always ends.
    offset += size ? size : 1;
  }
  return 0;
}

const ZeriruCommand kDisasm("disasm", "[--ia32|--x64] [--address ADDR] HEXBYTES",
                            "disassemble bytes (x86-64 unless --ia32)", RunDisasm);

}  // namespace
}  // namespace zeriru_tool
