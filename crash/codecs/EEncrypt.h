#pragma once
// The reporter's block cipher: a 64-bit block, 128-bit key variant of TEA (the key words are
// combined by XOR with the shifted-in word and added), chained block by block, with a stream tail
// for the last 1 to 7 bytes. The reporter only deciphers (enciphered debug names); Encipher is the
// inverse, for the build tools and the tests.
#include <cstddef>
#include <cstdint>
#include <string_view>

struct TCipherKey {
  std::uint32_t k[4];  // MD5 of the password, read as four big-endian words
};

TCipherKey CipherKey(std::string_view password);

// One block of two big-endian 32-bit words, in place.
void EncryptBlock(const TCipherKey &key, std::uint8_t block[8]);
void DecryptBlock(const TCipherKey &key, std::uint8_t block[8]);

// In place. The chaining value starts as eight 0xFF bytes; each whole block is decrypted and XORed
// with the previous enciphered block; a tail is XORed with the encryption of the chaining value.
void Decipher(const TCipherKey &key, void *data, std::size_t length);
void Encipher(const TCipherKey &key, void *data, std::size_t length);
