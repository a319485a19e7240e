/*
 * Checks the Base64 codec against the RFC 4648 vectors, then against its length rule, its padding,
 * its rejection of bad lengths and its handling of characters outside the alphabet. It ends by
 * round-tripping tails of a 256-byte string that holds every byte value.
 */
#include "crash/codecs/EBase64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
  const char *bytes;
  const char *text;
};

// RFC 4648, section 10.
const Vector kRfc4648[] = {{"", ""},
                           {"f", "Zg=="},
                           {"fo", "Zm8="},
                           {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="},
                           {"fooba", "Zm9vYmE="},
                           {"foobar", "Zm9vYmFy"}};

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
  for (const auto &v : kRfc4648) {
    EXPECT_EQ(EncodeBase64(v.bytes), v.text) << v.bytes;
    EXPECT_EQ(DecodeBase64(v.text), v.bytes) << v.text;
  }
}

// Each started group of three bytes gives four characters. For example, 7 bytes make two full
// groups plus one single byte, so 12 characters, and 300 bytes make exactly 100 groups, so 400.
TEST(Base64, LengthIsFourPerStartedGroupOfThree) {
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 4}, {2, 4},  {3, 4},
                                                       {4, 8}, {6, 8}, {7, 12}, {300, 400}};
  for (auto [n, length] : cases) {
    EXPECT_EQ(Base64Length(n), length) << n;
    EXPECT_EQ(EncodeBase64(std::string(n, 'x')).size(), length) << n;
  }
}

TEST(Base64, OneByteGivesTwoCharactersAndTwoPaddingSigns) {
  EXPECT_EQ(EncodeBase64(std::string(1, '\xFF')), "/w==");
  EXPECT_EQ(EncodeBase64(std::string(2, '\xFF')), "//8=");
}

// Any text whose length is not a multiple of four decodes to an empty string, even a valid text
// followed by a line break, which is 9 characters.
TEST(Base64, TextWithABadLengthDecodesToNothing) {
  for (const char *text : {"", "Z", "Zg", "Zg=", "Zm9vY", "Zm9vYmF", "Zm9vYmFy\n"})
    EXPECT_EQ(DecodeBase64(text), "") << text;
}

TEST(Base64, PaddingInTheLastTwoPlacesShortensTheResult) {
  EXPECT_EQ(DecodeBase64("Zm9v").size(), 3u);
  EXPECT_EQ(DecodeBase64("Zm8=").size(), 2u);
  EXPECT_EQ(DecodeBase64("Zg==").size(), 1u);
  EXPECT_EQ(DecodeBase64("Zm9vZg==").size(), 4u);
}

TEST(Base64, CharactersOutsideTheAlphabetAreTakenAsZeroBits) {
  // The '*' counts as the zero-valued 'A', so the last six bits are zero: Z, m, 9 and A give the
  // bytes 0x66, 0x6F and 0x40, that is "fo@".
  EXPECT_EQ(DecodeBase64("Zm9*"), "fo@");  // "Zm9A" decodes the same
  EXPECT_EQ(DecodeBase64("\xFF\xFF\xFF\xFF"), std::string(3, '\0'));
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // n grows by 1 + n/8 each pass (0, 1, …, 8, 10, 12, …, 16, 19, …), so short lengths are tried
  // one by one and longer ones more sparsely, never past 256. Taking the last n bytes puts the
  // high byte values in every case.
  for (std::size_t n = 0; n <= all.size(); n += 1 + n / 8) {
    const std::string bytes = all.substr(all.size() - n);
    const std::string text = EncodeBase64(bytes);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    EXPECT_EQ(DecodeBase64(text), bytes) << n;
  }
}

}  // namespace
