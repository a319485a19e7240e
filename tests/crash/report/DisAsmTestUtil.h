/*
 * Test helpers for the disassembler. ParseHex turns hex text into bytes and throws
 * std::invalid_argument on any character that is neither a hex digit nor a space.
 */
#pragma once
// Helpers shared by the disassembler tests.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace disasm_test {

// "55 8B EC" -> {0x55, 0x8B, 0xEC}
inline std::vector<uint8_t> ParseHex(const std::string &text) {
  std::vector<uint8_t> bytes;
  // `high` holds a first digit that is still waiting for its pair. Spaces are skipped even between
  // the two digits, so "5 5" gives {0x55}. A final unpaired digit is dropped, so "55 8" gives
  // {0x55}.
  int high = -1;
  for (char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c == ' ') continue;
    else throw std::invalid_argument("bad hex text: " + text);
    if (high < 0) {
      high = d;
    } else {
      bytes.push_back(uint8_t(high << 4 | d));
      high = -1;
    }
  }
  return bytes;
}

}  // namespace disasm_test
