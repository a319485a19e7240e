// The reader against the renderers' own documents: the text read back equals the report text, and
// every part has the colour and weight the renderer gave it. Broken documents end the reading.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <random>
#include <string>

#include "crash/report/AssemblerRtf.h"
#include "crash/report/CpuRtf.h"
#include "crash/report/GeneralRtf.h"
#include "dialoghost/RtfReader.h"

namespace {

// Charset 0, face and point size for the round trips; FontFromTheFontTable checks that a face and
// size given this way come back on the characters.
const TRtfFrame kFrame{0, "Lucida Console", 8};

// QTextDocument separates blocks with a bare line feed, so the report's CR LF pairs are turned
// into one before comparing: "a\r\nb" becomes "a\nb", and a lone LF stays as it is.
QString Plain(const std::string &text) {
  QString out = QString::fromStdString(text);
  out.replace("\r\n", "\n");
  return out;
}

// The format of every character of the first occurrence of text; fails when they differ.
struct Look {
  QColor colour;
  bool bold = false;
  bool operator==(const Look &) const = default;
};
// Lets gtest print a Look in failure messages, as the colour name with " bold" appended when bold.
std::ostream &operator<<(std::ostream &out, const Look &look) {
  return out << look.colour.name().toStdString() << (look.bold ? " bold" : "");
}

// A cursor's charFormat is that of the character before its position, so the loop reads at
// selectionStart()+1 through selectionEnd(): a three-character match at 10 is read at 11, 12 and
// 13, once per character. Text not in the document gives nullopt.
std::optional<Look> LookOf(QTextDocument &doc, const QString &text) {
  const QTextCursor found = doc.find(text);
  if (found.isNull()) return std::nullopt;
  std::optional<Look> look;
  QTextCursor at(&doc);
  for (int pos = found.selectionStart() + 1; pos <= found.selectionEnd(); ++pos) {
    at.setPosition(pos);
    const auto format = at.charFormat();
    const Look here{format.foreground().color(), format.fontWeight() >= QFont::Bold};
    // Any difference returns the colour (1,2,3), which no expectation uses, so a mixed run fails
    // the comparison instead of passing on one character's format.
    if (look && !(*look == here)) return Look{QColor(1, 2, 3), false};  // mixed
    look = here;
  }
  return look;
}

// In the order of the renderers' colour table, so \cf1 is kBanner and \cf7 is kOperand.
const QColor kBanner(0, 100, 100), kText(0, 0, 0), kHeading(40, 40, 40), kValue(0, 0, 160), kNumber(160, 0, 0),
    kComment(80, 80, 80), kOperand(0, 100, 0);

struct Expect {
  const char *text;
  Look look;
};

// ASSERT_TRUE here returns only from this helper, so a missing text ends the remaining checks
// while the calling test goes on.
void CheckLooks(QTextDocument &doc, const std::vector<Expect> &expected) {
  for (const auto &e : expected) {
    const auto look = LookOf(doc, QString::fromUtf8(e.text));
    ASSERT_TRUE(look) << e.text;
    EXPECT_EQ(*look, e.look) << e.text;
  }
}

const std::string kAddress = "0000000000401000";

}  // namespace

// A banner, a heading with its rule, numbered items, a value holding braces, a backslash and bytes
// beyond ASCII, and a continuation line must read back word for word and piece by piece.
TEST(RtfReader, GeneralRoundTrip) {
  const std::string text =
      "ZeriruVuv 6.0.6\r\n\r\nApplication:\r\n------------\r\n  1.1 Start Date: Sun\r\n"
      "  1.2 Name      : a{b}\\c \xC3\xA7\xE2\x9C\x93\xF0\x9F\x98\x80\r\n                  more\r\n\r\nUser:\r\n"
      "-----\r\n  3.1 ID: joana";
  QTextDocument doc;
  ASSERT_TRUE(ReadRtf(RenderGeneralRtf(text, kFrame), doc));
  EXPECT_EQ(doc.toPlainText(), Plain(text));
  CheckLooks(doc, {{"ZeriruVuv 6.0.6", {kBanner, true}},
                   {"Application:", {kHeading, true}},
                   {"------------", {kHeading, false}},
                   {"1.1", {kNumber, false}},
                   {" Start Date:", {kText, false}},
                   {" Sun", {kValue, false}},
                   {"a{b}\\c \xC3\xA7\xE2\x9C\x93\xF0\x9F\x98\x80", {kValue, false}},
                   // A continuation line adds no colour of its own: the value's goes on.
                   {"more", {kValue, false}},
                   {"User:", {kHeading, true}},
                   {"3.1", {kNumber, false}},
                   {"joana", {kValue, false}}});
}

TEST(RtfReader, AssemblerRoundTrip) {
  const std::string text = "; Unit.Proc (Line=1 - Offset=2)\r\n; ------\r\n" + kAddress +
                           "  mov     eax, [$0010]  ; <-- EXCEPTION\r\n" + kAddress + "  ret\r\n";
  QTextDocument doc;
  ASSERT_TRUE(ReadRtf(RenderAssemblerRtf(text, kFrame), doc));
  EXPECT_EQ(doc.toPlainText(), Plain(text));
  // The renderer writes the address and one blank in number colour, then \cf4\b and the second
  // blank with the mnemonic, so "0000000000401000 " and " mov" each carry one of the two blanks.
  CheckLooks(doc, {{"; Unit.Proc (Line=1 - Offset=2)", {kComment, false}},
                   {"0000000000401000 ", {kNumber, false}},
                   {" mov", {kValue, true}},
                   {"     eax, [$0010]  ", {kOperand, false}},
                   {"; <-- EXCEPTION", {kComment, false}},
                   {" ret", {kValue, true}}});
}

TEST(RtfReader, CpuRoundTripWithTabStop) {
  std::string text = "Registers:\r\n---------\r\n";
  for (int i = 0; i < 8; ++i) text += "RAX: 0000000000000001   RDI: 000000000000000A\r\n";
  text += "\r\nStack:" + std::string(31, ' ') + "Memory Dump:\r\n" + std::string(34, '-') + "   -----\r\n" +
          "00007FFC00000000: " + kAddress + "   " + kAddress +
          ": 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\r\n";
  QTextDocument doc;
  // 259 is written as \tx3885, fifteen units for each, and must come back as 259 on the headings'
  // block.
  ASSERT_TRUE(ReadRtf(RenderCpuRtf(text, kFrame, 259), doc));
  // The three blanks between the columns became a tab, the headings lost their padding.
  std::string expected = text;
  // "Stack:" and its 31 padding blanks are 37 characters, as are the 34 dashes with three blanks;
  // the address with its three blanks is 19. Each becomes its first part and one tab.
  expected.replace(expected.find("Stack:"), 37, "Stack:\t");
  expected.replace(expected.find(std::string(34, '-') + "   "), 37, std::string(34, '-') + "\t");
  expected.replace(expected.find(kAddress + "   "), 19, kAddress + "\t");
  EXPECT_EQ(doc.toPlainText(), Plain(expected));
  CheckLooks(doc, {{"Registers:", {kHeading, true}},
                   {"0000000000000001", {kValue, false}},
                   {"   RDI: ", {kText, false}},
                   {"Memory Dump:", {kHeading, true}},
                   {"41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50", {kValue, false}},
                   {"ABCDEFGHIJKLMNOP", {kNumber, false}}});
  // The headings' block must hold exactly one tab stop, at the width given to the renderer.
  const QTextBlock heading = doc.find("Stack:").block();
  ASSERT_EQ(heading.blockFormat().tabPositions().size(), 1);
  EXPECT_DOUBLE_EQ(heading.blockFormat().tabPositions()[0].position, 259.0);
}

TEST(RtfReader, FontFromTheFontTable) {
  QTextDocument doc;
  ASSERT_TRUE(ReadRtf(RenderGeneralRtf("Banner", TRtfFrame{0, "Courier New", 10}), doc));
  QTextCursor at(&doc);
  at.setPosition(1);
  EXPECT_EQ(at.charFormat().fontFamilies().toStringList().value(0), "Courier New");
  EXPECT_DOUBLE_EQ(at.charFormat().fontPointSize(), 10.0);
}

TEST(RtfReader, SkipsWhatItDoesNotKnow) {
  struct Case {
    const char *doc;
    const char *plain;
  };
  const Case cases[] = {
      {"{\\rtf1 a\\zzz b{\\*\\zzz hidden}c}", "abc"},
      {"{\\rtf1{\\stylesheet{\\s0 Normal;}}x\\par y}", "x\ny"},
      {"{\\rtf1{\\info{\\title T}}\\ul under\\ulnone}", "under"},
      {"{\\rtf1 \\'e9t\\'e9 \\'80}", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
      {"{\\rtf1\\uc2 \\u233xxA}", "\xC3\xA9" "A"},
      {"{\\rtf1 line\\line next\\tab x}", "line\nnext\tx"},
  };
  for (const auto &c : cases) {
    QTextDocument doc;
    EXPECT_TRUE(ReadRtf(c.doc, doc)) << c.doc;
    EXPECT_EQ(doc.toPlainText(), QString::fromUtf8(c.plain)) << c.doc;
  }
}

TEST(RtfReader, BrokenDocumentsEndTheReading) {
  // Each must just return: empty input, no header, open groups, a cut escape, bad hex, surplus
  // closing braces, numbers too long for an int, out-of-range colours, 100000 open groups, a
  // 5000-letter control word and an embedded NUL.
  const std::string cases[] = {"",
                               "plain text",
                               "{",
                               "{\\rtf1",
                               "{\\rtf1 \\",
                               "{\\rtf1 \\'",
                               "{\\rtf1 \\'zz}",
                               "{\\rtf1 x}}}} y",
                               "{\\rtf1 \\u-99999999999999999999999? \\cf99999999999999 x \\fs-5 y}",
                               "{\\rtf1{\\colortbl;\\red999\\green-4;}\\cf1 x\\cf2 y\\cf-1 z}",
                               "{\\rtf1 " + std::string(100000, '{') + "x",
                               "{\\rtf1 " + std::string(5000, '{') + "x" + std::string(6000, '}'),
                               "{\\rtf1 \\" + std::string(5000, 'a') + "12345678901234567890 x}",
                               std::string("{\\rtf1 a\0b}", 11)};
  for (const auto &c : cases) {
    QTextDocument doc;
    ReadRtf(c, doc);  // must come back
  }
  QTextDocument doc;
  // A group left open and text without the header both give false.
  EXPECT_FALSE(ReadRtf("{\\rtf1 x", doc));
  EXPECT_FALSE(ReadRtf("no document", doc));

  // Every prefix of a real document, and random damage to it.
  const std::string real = RenderAssemblerRtf("; h\r\n" + kAddress + "  mov     a, {b}\r\n", kFrame);
  // The document ends with its closing brace, so every strict prefix, the empty one included,
  // leaves a group open and must be refused.
  for (std::size_t n = 0; n < real.size(); ++n) {
    QTextDocument cut;
    EXPECT_FALSE(ReadRtf(real.substr(0, n), cut)) << n;
  }
  // A fixed seed repeats the same damage each run; four bytes per copy, possibly the same place
  // twice, and only coming back is checked.
  std::mt19937 random(12);
  for (int i = 0; i < 2000; ++i) {
    std::string damaged = real;
    for (int k = 0; k < 4; ++k) damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
    QTextDocument out;
    ReadRtf(damaged, out);
  }
}
