/*
 * Computes the reporter's checksums and digest. CRC-32 is handed to zlib, and CRC-16 uses a
 * 256-entry table built at compile time. MD5 runs its own block function over the caller's whole
 * 64-byte blocks, then over one or two final blocks built on the stack from the leftover bytes,
 * the 0x80 marker and the bit length. The four state words are then read out low byte first.
 */
#include "crash/codecs/EHash.h"

#include <cstdio>
#include <cstring>

#include <zlib.h>

namespace {

constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    // Each entry is the CRC of byte n shifted into the high byte: eight steps of shifting left,
    // XORing 0x1021 whenever the top bit was set.
    std::uint32_t c = n << 8;
    for (int k = 0; k < 8; ++k) c = c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1;
    table[n] = static_cast<std::uint16_t>(c);
  }
  return table;
}
constexpr auto kCrc16Table = MakeCrc16Table();

}  // namespace

std::uint32_t Crc32(const void *bytes, std::size_t length, std::uint32_t crc) {
  // zlib's CRC-32 is the same reflected one, continued from crc; zlib answers 0 for a null buffer.
  if (length == 0) return crc;
  return static_cast<std::uint32_t>(::crc32_z(crc, static_cast<const Bytef *>(bytes), length));
}

std::uint16_t Crc16(std::string_view text) {
  std::uint16_t crc = 0;
  for (unsigned char b : text)
    crc = static_cast<std::uint16_t>(kCrc16Table[((crc >> 8) ^ b) & 0xFF] ^ (crc << 8));
  return crc;
}

std::string Crc16Hex(std::string_view text) {
  char buf[8];
  // "%04X" keeps leading zeros, so a CRC of 0x00AB becomes "00AB".
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(Crc16(text)));
  return buf;
}

// MD5 as RFC 1321 describes it: 64-byte blocks, four rounds of sixteen steps, little-endian words.
namespace {

constexpr std::uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kMd5Shifts[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline std::uint32_t Rotl(std::uint32_t x, int n) { return x << n | x >> (32 - n); }

void Md5Block(std::uint32_t state[4], const unsigned char block[64]) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = block[4 * i] | block[4 * i + 1] << 8 | block[4 * i + 2] << 16 |
           static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    // round selects the boolean function, the order in which message words are taken and the row
    // of shifts; every 16 steps start the next round.
    const int round = i / 16;
    std::uint32_t f;
    int k;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        k = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        k = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;
    }
    // The four words rotate one place per step: the old d becomes a, and only b receives the newly
    // mixed value.
    const std::uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kMd5Sines[i] + x[k], kMd5Shifts[round][i % 4]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

TMd5Digest Md5(const void *bytes, std::size_t length) {
  std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const auto *p = static_cast<const unsigned char *>(bytes);
  std::size_t i = 0;
  for (; i + 64 <= length; i += 64) Md5Block(state, p + i);
  // Padding: 0x80, zeros up to 56 mod 64, then the bit length as a little-endian 64-bit number.
  unsigned char tail[128] = {};
  const std::size_t rest = length - i;
  if (rest) std::memcpy(tail, p + i, rest);
  tail[rest] = 0x80;
  // The length field takes the last 8 bytes of a block. With rest 55 the marker lands at byte 55
  // and one block suffices. With rest 56 the marker takes byte 56, so the length goes into a
  // second block, which is why tail holds 128 bytes.
  const std::size_t tailLength = rest < 56 ? 64 : 128;
  // For a 3-byte input, bits is 24, written as 0x18 followed by seven zero bytes in tail[56..63].
  const std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
  for (int k = 0; k < 8; ++k)
    tail[tailLength - 8 + k] = static_cast<unsigned char>(bits >> (8 * k));
  for (std::size_t k = 0; k < tailLength; k += 64) Md5Block(state, tail + k);
  TMd5Digest digest;
  for (int w = 0; w < 4; ++w)
    for (int k = 0; k < 4; ++k) digest[4 * w + k] = static_cast<std::uint8_t>(state[w] >> (8 * k));
  return digest;
}
