/*
 * Checks the password cipher against vectors from an independent script: the vector file itself,
 * the key derived from a password, single-block encryption, Decipher and Encipher over every
 * length, and names as a report stores them. VectorLines picks the tab-separated rows of one kind
 * from that file. Password and FromHex turn the "-" placeholder into an empty string before the
 * codec is called.
 */
#include "crash/codecs/EEncrypt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "crash/codecs/EBase64.h"

namespace {

// The vectors were computed by fixtures/cipher_vectors.py from the cipher's definition (with
// Python's own MD5), not by this code.
const std::string kScript = std::string(TEST_SOURCE_DIR) + "/fixtures/cipher_vectors.py";
const std::string kVectors = std::string(TEST_SOURCE_DIR) + "/fixtures/cipher_vectors.txt";

// Returns every row whose first tab-separated field equals kind, split into its fields. A missing
// file gives no rows, which each test catches with its minimum row count.
std::vector<std::vector<std::string>> VectorLines(const std::string &kind) {
  std::ifstream in(kVectors);
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) fields.push_back(field);
    if (!fields.empty() && fields[0] == kind) lines.push_back(fields);
  }
  return lines;
}

std::string Password(const std::string &field) { return field == "-" ? "" : field; }

// Reads two hex digits per byte; an odd trailing digit is dropped because the loop needs i + 1
// inside the string, so "414" gives the single byte 0x41.
std::string FromHex(const std::string &hex) {
  std::string bytes;
  if (hex == "-") return bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Requires the vector file to be byte for byte what the script prints, so the vectors cannot drift
// from the cipher's definition. The assertion stops the test with a message when python3 is
// missing.
TEST(Cipher, VectorFileIsWhatTheIndependentScriptPrints) {
  const auto result = delivery_test::RunCommand("python3 " + delivery_test::Quote(kScript));
  ASSERT_EQ(result.exitCode, 0) << "python3 is needed to check the vectors";
  EXPECT_EQ(result.output, delivery_test::ReadFile(kVectors));
}

TEST(Cipher, KeyIsTheBigEndianWordsOfTheMd5OfThePassword) {
  const auto lines = VectorLines("key");
  ASSERT_GE(lines.size(), 3u);
  for (const auto &f : lines) {
    // Each key row holds the password and then four hex words. Word i must equal key.k[i] as a
    // number, so the script fixes the byte order of the words.
    const TCipherKey key = CipherKey(Password(f[1]));
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(key.k[i], std::stoul(f[2 + i], nullptr, 16)) << f[1] << " word " << i;
  }
}

TEST(Cipher, BlockEncryptionMatchesTheVectorsAndDecryptionUndoesIt) {
  const auto lines = VectorLines("block");
  ASSERT_GE(lines.size(), 9u);
  for (const auto &f : lines) {
    const TCipherKey key = CipherKey(Password(f[1]));
    std::string block = FromHex(f[2]);
    // EncryptBlock and DecryptBlock work in place on the string's bytes, so the same buffer is
    // encrypted and then decrypted back to the input.
    EncryptBlock(key, reinterpret_cast<std::uint8_t *>(block.data()));
    EXPECT_EQ(block, FromHex(f[3])) << f[1] << " " << f[2];
    DecryptBlock(key, reinterpret_cast<std::uint8_t *>(block.data()));
    EXPECT_EQ(block, FromHex(f[2])) << f[1] << " " << f[2];
  }
}

// Every length from 0 to 40 in the vectors covers empty data, whole blocks and tails of 1 to 7.
TEST(Cipher, DecipherAndEncipherMatchTheVectorsOfEveryShape) {
  const auto lines = VectorLines("stream");
  ASSERT_GE(lines.size(), 20u);
  for (const auto &f : lines) {
    const TCipherKey key = CipherKey(Password(f[1]));
    const std::string plain = FromHex(f[3]), enciphered = FromHex(f[4]);
    ASSERT_EQ(plain.size(), std::stoul(f[2]));
    std::string data = enciphered;
    // Deciphering runs first on the enciphered vector, so the vectors fix both directions: the
    // result must be the plain text, and enciphering it again must restore the vector.
    Decipher(key, data.data(), data.size());
    EXPECT_EQ(data, plain) << f[1] << " length " << f[2];
    Encipher(key, data.data(), data.size());
    EXPECT_EQ(data, enciphered) << f[1] << " length " << f[2];
  }
}

TEST(Cipher, EncipheredNamesAsAReportShowsThemDecipher) {
  const auto lines = VectorLines("name");
  ASSERT_FALSE(lines.empty());
  for (const auto &f : lines) {
    // Names are kept as Base64 text of enciphered bytes. Decoding that text and deciphering it
    // with the row's password must give the plain name.
    std::string bytes = DecodeBase64(f[3]);
    Decipher(CipherKey(f[1]), bytes.data(), bytes.size());
    EXPECT_EQ(bytes, f[2]);
  }
}

TEST(Cipher, RoundTripsEveryLengthFromZeroToForty) {
  // A fixed seed keeps the random data, and so any failure, the same on every run.
  std::mt19937 random(11);
  // The passwords cover an empty one, plain ASCII and a non-ASCII UTF-8 text.
  for (const char *password : {"", "ZeriruVuv", "Balanços"}) {
    const TCipherKey key = CipherKey(password);
    for (std::size_t n = 0; n <= 40; ++n) {
      std::string plain(n, '\0');
      for (auto &c : plain) c = static_cast<char>(random());
      std::string data = plain;
      Encipher(key, data.data(), n);
      // Zero-length data has nothing to change, so only longer data must differ after Encipher.
      if (n > 0) {
        EXPECT_NE(data, plain) << n;
      }
      Decipher(key, data.data(), n);
      EXPECT_EQ(data, plain) << password << " length " << n;
    }
  }
}

TEST(Cipher, AWrongPasswordDoesNotDecipher) {
  std::string data = "TForm1.BitBtn5Click";
  Encipher(CipherKey("right"), data.data(), data.size());
  Decipher(CipherKey("wrong"), data.data(), data.size());
  EXPECT_NE(data, "TForm1.BitBtn5Click");
}

}  // namespace
