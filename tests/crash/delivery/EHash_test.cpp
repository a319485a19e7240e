/*
 * Checks CRC-32, CRC-16/XMODEM and MD5 against published check values and against independent
 * references: zlib's crc32, a bitwise CRC-16 written here, and the md5sum program run through the
 * shell. Hex writes a digest as lower-case hex so it can be compared with those reference strings.
 */
#include "crash/codecs/EHash.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "TestSupport.h"

namespace {

std::string Hex(const TMd5Digest &d) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  // Each byte gives its high nibble and then its low nibble, so 0xd4 becomes "d4".
  for (auto b : d) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

// CRC-16/XMODEM bit by bit, the textbook way: an independent check of the table-driven one.
std::uint16_t Crc16BitByBit(const std::string &text) {
  std::uint16_t crc = 0;
  for (unsigned char b : text) {
    // The byte enters the top eight bits of the CRC, which starts at zero. Each of the eight
    // shifts then applies the polynomial 0x1021 whenever the bit shifted out was set.
    crc ^= static_cast<std::uint16_t>(b << 8);
    for (int k = 0; k < 8; ++k)
      crc = crc & 0x8000 ? static_cast<std::uint16_t>(crc << 1 ^ 0x1021) : crc << 1;
  }
  return crc;
}

TEST(Crc32, GivesTheStandardCheckValues) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

TEST(Crc32, AgreesWithZlibAndContinuesOverPieces) {
  std::mt19937 random(7);
  for (std::size_t n : {1u, 3u, 255u, 256u, 4097u}) {
    std::string data(n, '\0');
    for (auto &c : data) c = static_cast<char>(random());
    const auto expected = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(n)));
    EXPECT_EQ(Crc32(data), expected) << n;
    const std::size_t half = n / 2;
    // The CRC of the first half, passed as the starting value for the second half, must give the
    // CRC of the whole. For 255 bytes the halves are 127 and 128 bytes.
    EXPECT_EQ(Crc32(data.data() + half, n - half, Crc32(data.data(), half)), expected) << n;
  }
}

TEST(Crc16, GivesTheXmodemCheckValueAndFourUpperCaseDigits) {
  EXPECT_EQ(Crc16("123456789"), 0x31C3);
  EXPECT_EQ(Crc16Hex("123456789"), "31C3");
  EXPECT_EQ(Crc16(""), 0);
  EXPECT_EQ(Crc16Hex(""), "0000");
  // A single 0x01 byte runs the polynomial through the register just once, so its CRC is 0x1021
  // itself.
  EXPECT_EQ(Crc16(std::string(1, '\x01')), 0x1021);  // table[1]
}

TEST(Crc16, AgreesWithTheBitwiseDefinition) {
  const char *texts[] = {"A", "EAccessViolation", "EDatabaseError TForm1.BitBtn5Click 12",
                         "Balanços \xE9\xFF\x80", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"};
  for (const char *text : texts) {
    EXPECT_EQ(Crc16(text), Crc16BitByBit(text)) << text;
    char hex[8];
    // "%04X" pads to four upper-case digits, the form Crc16Hex must give, as in "0000" for empty
    // text.
    std::snprintf(hex, sizeof hex, "%04X", Crc16BitByBit(text));
    EXPECT_EQ(Crc16Hex(text), hex) << text;
  }
}

// RFC 1321, appendix A.5.
TEST(Md5, GivesTheRfc1321Digests) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &[text, digest] : cases) EXPECT_EQ(Hex(Md5(text)), digest) << text;
}

// The padding changes shape around 56 and 64 bytes; coreutils' md5sum is the reference.
TEST(Md5, AgreesWithMd5sumAroundTheBlockBoundaries) {
  // With its 0x80 byte and 8-byte length, a 55-byte text still fits one 64-byte block, while 56
  // and 57 need two. Likewise 119 fits two blocks and 120 needs three.
  for (std::size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    std::string data;
    for (std::size_t i = 0; i < n; ++i) data += static_cast<char>('a' + i % 26);
    const auto result =
        delivery_test::RunCommand("printf %s " + delivery_test::Quote(data) + " | md5sum");
    ASSERT_EQ(result.exitCode, 0);
    // md5sum prints the 32 hex digits before the file name, so only those digits are compared.
    EXPECT_EQ(Hex(Md5(data)), result.output.substr(0, 32)) << n;
  }
}

}  // namespace
