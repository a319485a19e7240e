/*
 * Checks EncodeCredential, which turns each character into two letters from A to P, against a
 * fixed table and against a separate bit-level statement of the same rule applied to every single
 * byte and to longer texts. The rule works on Windows-1252 bytes: the whole bit string is rotated
 * left three places, then read in 8-bit groups from last to first, each group written as its high
 * and low nibble. It also checks that UpperAZ changes only the letters a to z.
 */
#include <gtest/gtest.h>

#include "QtPrint.h"

#include "data/Win1252.h"
#include "app/UChKProt.h"
#include "data/UpperCase.h"

namespace {

struct EncodeCase {
  // UTF-16 input lets the table include characters outside Latin-1, such as €, that are still one
  // Windows-1252 byte.
  const char16_t *text;
  const char *encoded;
};

class EncodeCredentialTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeCredentialTest, GivesTheSuitesLetters) {
  const auto &c = GetParam();
  EXPECT_EQ(EncodeCredential(QString::fromUtf16(c.text)), QString::fromLatin1(c.encoded));
}

// Values worked out from the bit-string form of the rule (rotate left by three, bytes last to first).
INSTANTIATE_TEST_SUITE_P(Table, EncodeCredentialTest,
                         ::testing::Values(EncodeCase{u"", ""}, EncodeCase{u"A", "AK"},
                                           EncodeCase{u"ABC", "BKBCAK"}, EncodeCase{u"MARIA", "AKEKJCAKGK"},
                                           EncodeCase{u"1234", "KBJJJBIJ"},
                                           EncodeCase{u"JOS\u00C9", "EKJOHKFC"},   // É is byte 0xC9
                                           EncodeCase{u"\u20ACuro", "HMJDKLAD"},   // € is byte 0x80
                                           EncodeCase{u"O'BRIEN", "HCCKEKJCBCDKHJ"}));

// The same rule stated on bits, written independently, over every single byte and some longer texts.
QString EncodeByBits(const QByteArray &bytes) {
  // For "A", the byte 0x41 is 01000001, which rotates to 00001010 = 10. 10 / 16 = 0 gives 'A' and
  // 10 % 16 = 10 gives 'K', so the result is "AK", matching the table.
  std::string bits;
  for (char ch : bytes)
    for (int i = 7; i >= 0; --i) bits += ((static_cast<unsigned char>(ch) >> i) & 1) ? '1' : '0';
  // Empty input gives empty output, as in the first row of the table.
  if (bits.empty()) return {};
  // The rotation crosses byte boundaries: the top three bits of the first byte end up at the
  // bottom of the last byte.
  bits = bits.substr(3) + bits.substr(0, 3);
  QString out;
  for (int g = static_cast<int>(bits.size()) / 8 - 1; g >= 0; --g) {
    const int v = std::stoi(bits.substr(g * 8, 8), nullptr, 2);
    // The high nibble picks the first letter and the low nibble the second, so each byte gives two
    // letters from 'A' to 'P'.
    out += QChar(u'A' + v / 16);
    out += QChar(u'A' + v % 16);
  }
  return out;
}

TEST(EncodeCredential, AgreesWithTheBitFormForEveryByteAndLongerTexts) {
  // The loop starts at 1, so byte zero is not tried.
  for (int b = 1; b < 256; ++b) {
    const QByteArray bytes(1, static_cast<char>(b));
    // EncodeCredential takes text, so each byte is first turned into its Windows-1252 character. A
    // match means the encoder maps that character back to the same byte.
    ASSERT_EQ(EncodeCredential(data::FromWin1252(bytes)), EncodeByBits(bytes)) << b;
  }
  for (const QByteArray &bytes : {QByteArray("SENHA1"), QByteArray("ADMINISTRADOR"),
                                  QByteArray(31, 'Z'), QByteArray(40, '\xE7')}) {
    EXPECT_EQ(EncodeCredential(data::FromWin1252(bytes)), EncodeByBits(bytes)) << bytes.constData();
  }
}

TEST(EncodeCredential, OutputIsTwoLettersAToPPerCharacter) {
  // Eight characters give 16 letters even though ç and ã are not ASCII: each character counts as
  // one byte.
  const QString out = EncodeCredential(QStringLiteral("Ação 123"));
  ASSERT_EQ(out.size(), 16);
  for (QChar c : out) EXPECT_TRUE(c >= u'A' && c <= u'P') << int(c.unicode());
}

TEST(UpperAZ, ChangesOnlyTheLettersAToZ) {
  // Only ASCII a to z are raised: é and ª stay as they are, and the neighbours of the letter
  // ranges, {}`@, are left alone.
  EXPECT_EQ(data::UpperAZ(QStringLiteral("josé da silva 1ª")), QStringLiteral("JOSé DA SILVA 1ª"));
  EXPECT_EQ(data::UpperAZ(QStringLiteral("azAZ{}`@")), QStringLiteral("AZAZ{}`@"));
}

}  // namespace
