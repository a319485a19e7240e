/*
 * Derives a four-word key from the MD5 of a password and ciphers buffers in place with a 32-round
 * block function over two big-endian words. Encipher and Decipher walk the buffer in 8-byte
 * blocks. Their chaining value starts as eight 0xFF bytes and then holds the last enciphered
 * block. Any 1 to 7 remaining bytes are XORed with the encryption of that chaining value, so the
 * same CipherTail serves both directions.
 */
#include "crash/codecs/EEncrypt.h"

#include <cstring>

#include "crash/codecs/EHash.h"

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9;
constexpr std::uint32_t kDecryptStartSum = 0xC6EF3720;  // 32 * kDelta mod 2^32
constexpr std::size_t kBlock = 8;

std::uint32_t ReadBig(const std::uint8_t *p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

void WriteBig(std::uint8_t *p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

TCipherKey CipherKey(std::string_view password) {
  const TMd5Digest digest = Md5(password);
  TCipherKey key;
  for (int i = 0; i < 4; ++i) key.k[i] = ReadBig(digest.data() + 4 * i);
  return key;
}

void EncryptBlock(const TCipherKey &key, std::uint8_t block[8]) {
  const auto &k = key.k;
  // Each round adds kDelta to sum before mixing, so round 32 uses 32 * kDelta. DecryptBlock starts
  // from that value and subtracts after each round, undoing the rounds in reverse.
  std::uint32_t left = ReadBig(block), right = ReadBig(block + 4), sum = 0;
  for (int i = 0; i < 32; ++i) {
    sum += kDelta;
    left += (right << 4) + (right ^ k[0]) + ((right >> 5) ^ sum) + k[1];
    right += (left << 4) + (left ^ k[2]) + ((left >> 5) ^ sum) + k[3];
  }
  WriteBig(block, left);
  WriteBig(block + 4, right);
}

void DecryptBlock(const TCipherKey &key, std::uint8_t block[8]) {
  const auto &k = key.k;
  std::uint32_t left = ReadBig(block), right = ReadBig(block + 4), sum = kDecryptStartSum;
  for (int i = 0; i < 32; ++i) {
    // The two updates are undone in reverse order: right comes first, because it was computed from
    // the already updated left.
    right -= (left << 4) + (left ^ k[2]) + ((left >> 5) ^ sum) + k[3];
    left -= (right << 4) + (right ^ k[0]) + ((right >> 5) ^ sum) + k[1];
    sum -= kDelta;
  }
  WriteBig(block, left);
  WriteBig(block + 4, right);
}

namespace {

// The tail is only XORed and never passed through DecryptBlock, so enciphering and deciphering it
// are the same step. The caller's chain buffer is overwritten.
void CipherTail(const TCipherKey &key, std::uint8_t chain[kBlock], std::uint8_t *tail,
                std::size_t n) {
  EncryptBlock(key, chain);
  for (std::size_t i = 0; i < n; ++i) tail[i] ^= chain[i];
}

}  // namespace

void Decipher(const TCipherKey &key, void *data, std::size_t length) {
  auto *p = static_cast<std::uint8_t *>(data);
  std::uint8_t chain[kBlock];
  std::memset(chain, 0xFF, kBlock);
  std::size_t i = 0;
  for (; i + kBlock <= length; i += kBlock) {
    std::uint8_t enciphered[kBlock];
    // The enciphered block is saved before DecryptBlock overwrites it in place, because it becomes
    // the chaining value for the next block.
    std::memcpy(enciphered, p + i, kBlock);
    DecryptBlock(key, p + i);
    for (std::size_t j = 0; j < kBlock; ++j) p[i + j] ^= chain[j];
    std::memcpy(chain, enciphered, kBlock);
  }
  if (i < length) CipherTail(key, chain, p + i, length - i);
}

void Encipher(const TCipherKey &key, void *data, std::size_t length) {
  auto *p = static_cast<std::uint8_t *>(data);
  std::uint8_t chain[kBlock];
  std::memset(chain, 0xFF, kBlock);
  std::size_t i = 0;
  for (; i + kBlock <= length; i += kBlock) {
    for (std::size_t j = 0; j < kBlock; ++j) p[i + j] ^= chain[j];
    EncryptBlock(key, p + i);
    std::memcpy(chain, p + i, kBlock);
  }
  if (i < length) CipherTail(key, chain, p + i, length - i);
}
