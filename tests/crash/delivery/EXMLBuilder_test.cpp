/*
 * Checks the XML writer: EscapeXmlAttribute's numeric references, TXMLItem's attribute text,
 * rendering with two-blank indents and CRLF line ends, and parent links. Finally xmllint must
 * accept a rendered document and read each attribute value back. Each escaping case is a test
 * parameter, named after its label.
 */
#include "crash/codecs/EXMLBuilder.h"

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace {

struct EscapeCase {
  std::string label, value, escaped;
};

class XmlEscape : public ::testing::TestWithParam<EscapeCase> {};

// Each escape is a decimal reference of at least three digits: '<' is 60 and becomes "&#060;",
// while 8364 keeps all four digits.
TEST_P(XmlEscape, UsesThreeDigitCodes) {
  EXPECT_EQ(EscapeXmlAttribute(GetParam().value), GetParam().escaped);
}

// A valid UTF-8 sequence becomes one reference for its code point. A byte that starts no valid
// sequence, such as a lone 0xE9, a cut lead byte or an encoded surrogate, becomes a reference for
// the byte's own value. Control characters other than tab, LF and CR become '?'.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlEscape,
    ::testing::Values(EscapeCase{"Plain", "plain text 1.2", "plain text 1.2"},
                      EscapeCase{"LessThanAndUtf8Letter", "a<b é",
                                 "a&#060;b &#233;"},                   // é in UTF-8
                      EscapeCase{"LoneLatin1Byte", "\xE9", "&#233;"},  // a lone Latin-1 byte
                      EscapeCase{"MarkupCharacters", "\"&'<>", "&#034;&#038;&#039;&#060;&#062;"},
                      EscapeCase{"TabAndLineBreaks", "\t\n\r", "&#009;&#010;&#013;"},
                      EscapeCase{"ControlCharacters", std::string("a\x01\x1F\0b", 5),
                                 "a???b"},  // XML cannot carry these
                      EscapeCase{"Delete", "\x7F", "&#127;"},
                      EscapeCase{"BeyondLatin1", "€ ç", "&#8364; &#231;"},
                      EscapeCase{"CutSequence", "\xC3", "&#195;"},  // cut UTF-8 sequence
                      EscapeCase{"Surrogate", "\xED\xA0\x80", "&#237;&#160;&#128;"}),  // not UTF-8
    [](const auto &info) { return info.param.label; });

TEST(XmlItem, AddAttributeAppendsBlankNameAndQuotedEscapedValue) {
  TXMLItem item("Line");
  item.AddAttribute("ID", "1.1");
  item.AddAttribute("Label", "x<y");
  // Each attribute appends a leading blank, the name, '=' and the escaped value in double quotes,
  // in call order.
  EXPECT_EQ(item.Attributes, " ID=\"1.1\" Label=\"x&#060;y\"");
}

TEST(XmlItem, ElementWithTwoChildrenRendersOnFourLines) {
  TXMLItem group("Group");
  group.AddAttribute("ID", "1");
  group.AddChild("Line").AddAttribute("ID", "1.1");
  group.AddChild("Line").Value = "text";
  // An element with neither value nor children closes itself. Each child sits on its own line, two
  // blanks deeper than its parent.
  EXPECT_EQ(group.Render(),
            "<Group ID=\"1\">\r\n"
            "  <Line ID=\"1.1\"/>\r\n"
            "  <Line>text</Line>\r\n"
            "</Group>\r\n");
}

TEST(XmlItem, ChildrenGoTwoBlanksDeeperThanTheirParentsIndent) {
  TXMLItems doc;
  TXMLItem &log = doc.Add("Log");
  log.Indent = "  ";
  log.AddChild("General").AddChild("Line");
  EXPECT_EQ(log.Render(),
            "  <Log>\r\n"
            "    <General>\r\n"
            "      <Line/>\r\n"
            "    </General>\r\n"
            "  </Log>\r\n");
}

// The value follows the opening tag directly and the children start on the next line, so the value
// never gets a line of its own.
TEST(XmlItem, ValueAndChildrenShareTheOpeningLine) {
  TXMLItem item("A");
  item.Value = "v";
  item.AddChild("B");
  EXPECT_EQ(item.Render(), "<A>v\r\n  <B/>\r\n</A>\r\n");
}

TEST(XmlItem, ParentsAreSet) {
  TXMLItems top;
  TXMLItem &root = top.Add("Doc");
  TXMLItem &child = root.AddChild("Log");
  TXMLItem &grandchild = child.AddChild("Line");
  // An item added to the top-level TXMLItems has no parent. The checks below show that AddChild
  // returns the stored child itself, not a copy.
  EXPECT_EQ(root.Parent, nullptr);
  EXPECT_EQ(child.Parent, &root);
  EXPECT_EQ(grandchild.Parent, &child);
  ASSERT_EQ(root.Children.Count(), 1u);
  EXPECT_EQ(&root.Children[0], &child);
}

// A real parser reads the document and gives back every attribute value (the ones XML can carry).
TEST(XmlItem, OutputIsWellFormedAndAttributesReadBack) {
  const std::string values[] = {"a<b>c&d\"e'f", "Balanços é ü €", "tab\there", "\xE9t\xE9"};
  // The lone 0xE9 bytes were written as "&#233;", so the parser returns them as UTF-8 "é".
  const std::string readBack[] = {"a<b>c&d\"e'f", "Balanços é ü €", "tab\there", "été"};
  TXMLItem doc("Doc");
  for (const auto &v : values) doc.AddChild("Line").AddAttribute("Value", v);
  // This value's control character becomes '?', which keeps the document well-formed; its value is
  // not read back.
  doc.AddChild("Bad").AddAttribute("Value", std::string("x\x01y", 3));
  const delivery_test::ScratchFolder folder("xml");
  const std::string file = folder.Path("out.xml");
  delivery_test::WriteFile(file, doc.Render());
  EXPECT_EQ(delivery_test::RunCommand("xmllint --noout " + file + " 2>&1").exitCode, 0);
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const auto r = delivery_test::RunCommand("xmllint --xpath 'string(/Doc/Line[" +
                                             std::to_string(i + 1) + "]/@Value)' " + file);
    EXPECT_EQ(r.output, readBack[i] + "\n") << i;  // xmllint ends its output with a line break
  }
}

}  // namespace
