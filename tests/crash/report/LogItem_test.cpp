// Numbered sections: numbering, alignment, removal of empty sections, multi-line values.
#include "crash/report/LogItem.h"

#include <gtest/gtest.h>

namespace {

// Sections are numbered from the constructor value plus one, and labels are padded to the longest
// in their section ("Name" to the 10 of "Start Date"). Each rule is as long as its section's
// longest line: 23 for "  1.1 Start Date: today", 41 for the Message line. A blank line parts
// sections, and the text has no final line break.
TEST(LogItem, AlignsValuesAndRulesEachSection) {
  TLogItem log(0);
  log.AddSection("Application");
  log.AddItem("Start Date", "today");
  log.AddItem("Name", "prog");
  log.AddSection("Exception");
  log.AddItem("Message", "a rather long message text");
  EXPECT_EQ(log.Render(),
            "Application:\r\n"
            "-----------------------\r\n"
            "  1.1 Start Date: today\r\n"
            "  1.2 Name      : prog\r\n"
            "\r\n"
            "Exception:\r\n"
            "-----------------------------------------\r\n"
            "  2.1 Message: a rather long message text");
}

// The disabled item is not written, yet 1.2 stays used, so the later items keep 1.3 and 1.4.
TEST(LogItem, DisabledItemKeepsItsNumber) {
  TLogItem log(0);
  log.AddSection("S");
  log.AddItem("One", "1");
  log.AddItem("Two", "2", false);
  log.AddItem("Three", "3");
  log.AddItem("Four", "4");
  EXPECT_EQ(log.Render(),
            "S:\r\n"
            "--------------\r\n"
            "  1.1 One  : 1\r\n"
            "  1.3 Three: 3\r\n"
            "  1.4 Four : 4");
}

// A section whose items are all disabled disappears; the numbers of the others stay.
struct EmptySectionCase {
  const char *name;
  // One section per flag, each with a single item whose enabled state is that flag.
  std::vector<bool> sectionEnabled;
  const char *expected;
};

class LogItemEmptySection : public ::testing::TestWithParam<EmptySectionCase> {};

// Sections are named T1, T2 and so on, so each title matches the number its item gets.
TEST_P(LogItemEmptySection, Disappears) {
  const auto &c = GetParam();
  TLogItem log(0);
  for (std::size_t s = 0; s < c.sectionEnabled.size(); ++s) {
    log.AddSection("T" + std::to_string(s + 1));
    log.AddItem("L", "v", c.sectionEnabled[s]);
  }
  EXPECT_EQ(log.Render(), c.expected);
}

// The sections kept are parted by one blank line however many are dropped between them, and "All"
// renders as an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogItemEmptySection,
    ::testing::Values(
        EmptySectionCase{"Middle", {true, false, true},
                         "T1:\r\n----------\r\n  1.1 L: v\r\n\r\nT3:\r\n----------\r\n  3.1 L: v"},
        EmptySectionCase{"First", {false, true, true},
                         "T2:\r\n----------\r\n  2.1 L: v\r\n\r\nT3:\r\n----------\r\n  3.1 L: v"},
        EmptySectionCase{"Last", {true, true, false},
                         "T1:\r\n----------\r\n  1.1 L: v\r\n\r\nT2:\r\n----------\r\n  2.1 L: v"},
        EmptySectionCase{"All", {false, false}, ""},
        EmptySectionCase{"TwoInARow", {true, false, false, true},
                         "T1:\r\n----------\r\n  1.1 L: v\r\n\r\nT4:\r\n----------\r\n  4.1 L: v"}),
    [](const auto &info) { return std::string(info.param.name); });

// Continuation lines start under the value column, 15 characters here, and an empty or blank-only
// line shows as ".". In a continuation line the colon-space comes out as colon-underscore, while
// the first line keeps its space.
TEST(LogItem, MultiLineValueContinuesUnderTheValue) {
  TLogItem log(0);
  log.AddSection("Exception");
  log.AddItem("Type", "EDatabaseError");
  log.AddItem("Message", "first line\r\n\r\nnote: second\r\n  ");
  EXPECT_EQ(log.Render(),
            "Exception:\r\n"
            "-----------------------------\r\n"
            "  1.1 Type   : EDatabaseError\r\n"
            "  1.2 Message: first line\r\n"
            "               .\r\n"
            "               note:_second\r\n"
            "               .");
}

TEST(LogItem, LineFeedOnlyValueIsFoldedToo) {
  // A value with bare line feeds must not end the block early.
  TLogItem log(0);
  log.AddSection("S");
  // A bare line feed splits lines just as CR LF does, and the empty line between shows as ".".
  log.AddItem("Message", "a\n\nb");
  // Comes out as its own numbered row 1.2 after the folded value.
  log.AddItem("Next", "n");
  EXPECT_EQ(log.Render(),
            "S:\r\n"
            "----------------\r\n"
            "  1.1 Message: a\r\n"
            "               .\r\n"
            "               b\r\n"
            "  1.2 Next   : n");
}

TEST(LogItem, FirstSectionNumberIsGiven) {
  // Start value 7 makes the section number 8. An empty label still gets its colon, giving a
  // 13-character line and rule.
  TLogItem log(7);
  log.AddSection("Request");
  log.AddItem("", "steps");
  EXPECT_EQ(log.Render(), "Request:\r\n-------------\r\n  8.1 : steps");
}

TEST(LogItem, RuleIsAsLongAsTheLongestLineCountingCharacters) {
  TLogItem log(0);
  log.AddSection("Informações do sistema");
  // The item line is 15 characters, so the 23-character title line sets the rule, while its ç and
  // õ take two bytes each in UTF-8.
  log.AddItem("Versão", "1");
  const auto text = log.Render();
  // 23 characters in the title line, more bytes.
  EXPECT_NE(text.find("\r\n" + std::string(23, '-') + "\r\n"), std::string::npos) << text;
}

}  // namespace

namespace {

// FoldMultiLineValue puts one space before each continuation line and drops a final line break. An
// empty line between becomes ".", and a single line stays as it is, colon included.
TEST(LogItemFold, FinalLineBreakAddsNoLine) {
  // One line per privilege, each ending with CR LF.
  EXPECT_EQ(FoldMultiLineValue("CAP_CHOWN - OFF\r\nCAP_KILL - ON\r\n"), "CAP_CHOWN - OFF\r\n CAP_KILL - ON");
  EXPECT_EQ(FoldMultiLineValue("a\r\n\r\n"), "a\r\n .");
  EXPECT_EQ(FoldMultiLineValue("single: line"), "single: line");
}

}  // namespace
