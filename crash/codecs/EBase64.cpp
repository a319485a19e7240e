/*
 * Base64 with the +/ alphabet and = padding: encoding turns each 3 bytes into 4 characters, and
 * decoding reverses it through a 256-entry table built at compile time. IsBase64 checks both the
 * length and the alphabet. DecodeBase64 checks only the length, so characters outside the alphabet
 * decode as zero bits.
 */
#include "crash/codecs/EBase64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};  // every other byte counts as 0
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr auto kDecode = MakeDecodeTable();

}  // namespace

// Example: 4 bytes need (4+2)/3*4 = 8 characters, and 0 bytes need 0.
std::size_t Base64Length(std::size_t n) { return (n + 2) / 3 * 4; }

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve(Base64Length(bytes.size()));
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                            static_cast<unsigned char>(bytes[i + 1]) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // Example: the single leftover byte 'M' (0x4D) gives v = 0x4D0000, which encodes as indexes 19
  // and 16, i.e. "TQ==". Two leftover bytes give three characters and one '='.
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

bool IsBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::size_t end = text.size();
  // At most two trailing '=' are skipped; an '=' anywhere else fails the alphabet check.
  if (text[end - 1] == '=') --end;
  if (text[end - 1] == '=') --end;
  for (std::size_t i = 0; i < end; ++i)
    if (std::string_view(kAlphabet).find(text[i]) == std::string_view::npos) return false;
  return true;
}

std::string DecodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return {};
  // Each 4 characters give 3 bytes, minus one per trailing '='; for example "TQ==" gives 3 - 2 = 1
  // byte.
  std::size_t length = text.size() / 4 * 3;
  if (text[text.size() - 1] == '=') --length;
  if (text[text.size() - 2] == '=') --length;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const std::uint32_t v = kDecode[static_cast<unsigned char>(text[i])] << 18 |
                            kDecode[static_cast<unsigned char>(text[i + 1])] << 12 |
                            kDecode[static_cast<unsigned char>(text[i + 2])] << 6 |
                            kDecode[static_cast<unsigned char>(text[i + 3])];
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8 & 0xFF);
    out += static_cast<char>(v & 0xFF);
  }
  // Drops the zero bytes that the padding characters produced in the last group.
  out.resize(length);
  return out;
}
