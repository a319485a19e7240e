// The exception identifier: same class and frames give the same identifier whatever the lines.
#include "crash/report/ExceptionIdentifier.h"

#include <gtest/gtest.h>

#include "crash/capture/ZeriruStackList.h"

namespace {

// Builds one frame with every field set, so each test states kind, thread, unit, class, procedure,
// line and line offset in a single call.
TZeriruStackEntry Frame(std::uint8_t kind, std::uint32_t thread, const char *unit, const char *cls, const char *proc,
                        int line, unsigned offset) {
  TZeriruStackEntry e;
  e.Kind = kind;
  e.ThreadId = thread;
  e.UnitName = unit;
  e.ClassName = cls;
  e.ProcedureName = proc;
  e.Line = line;
  e.LineOffset = offset;
  return e;
}

// Adds the entries in the given order, which is the order their texts are appended to the
// identifier text.
TZeriruStackList Stack(std::initializer_list<TZeriruStackEntry> entries) {
  TZeriruStackList list;
  for (const auto &e : entries) list.Add(e);
  return list;
}

TEST(ExceptionIdentifier, IsTheXmodemCrcOfTheText) {
  // The CRC-16/XMODEM check value of "123456789" is 0x31C3.
  EXPECT_EQ(ExceptionIdentifier("123456789", TZeriruStackList()), "31C3");
}

// The kind-3 frame and the frame on thread 8 are left out, since the first frame sets thread 7.
// Each kept frame adds unit, class, procedure and line offset, never the line: 12 and 3 appear,
// 210 and 40 do not.
TEST(ExceptionIdentifier, TextTakesFullyResolvedFramesOfTheFirstThread) {
  const auto stack = Stack({Frame(4, 7, "udm.cpp", "Tdm", "BalancosAfterPost", 210, 12),
                            Frame(3, 7, "x.cpp", "", "NoLine", 0, 0),
                            Frame(4, 8, "other.cpp", "", "OtherThread", 5, 1),
                            Frame(4, 7, "UMirlon.cpp", "", "main", 40, 3)});
  EXPECT_EQ(ExceptionIdentifierText("EDatabaseError", stack), "EDatabaseErrorudm.cppTdmBalancosAfterPost12UMirlon.cppmain3");
}

// One case gives the line, offset and exception class of the second stack's first frame, and
// whether both identifiers must match.
struct SameOrNot {
  const char *name;
  int secondLine;
  unsigned secondOffset;
  const char *secondClass;
  bool same;
};

class ExceptionIdentifierRule : public ::testing::TestWithParam<SameOrNot> {};

TEST_P(ExceptionIdentifierRule, LinesDoNotCountOffsetsDo) {
  const auto &c = GetParam();
  // The second frame also differs in line (50 against 57) in every case, so line changes alone
  // never count.
  const auto first = Stack({Frame(4, 1, "udm.cpp", "Tdm", "Post", 100, 4), Frame(4, 1, "u.cpp", "", "Click", 50, 2)});
  const auto second =
      Stack({Frame(4, 1, "udm.cpp", "Tdm", "Post", c.secondLine, c.secondOffset), Frame(4, 1, "u.cpp", "", "Click", 57, 2)});
  EXPECT_EQ(ExceptionIdentifier("EDatabaseError", first) == ExceptionIdentifier(c.secondClass, second), c.same);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExceptionIdentifierRule,
                         ::testing::Values(SameOrNot{"SameFramesOtherLines", 130, 4, "EDatabaseError", true},
                                           SameOrNot{"OtherOffset", 100, 5, "EDatabaseError", false},
                                           SameOrNot{"OtherClass", 100, 4, "EAccessViolation", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The identifier has four characters, each an upper-case hex digit.
TEST(ExceptionIdentifier, FourUpperCaseHexDigits) {
  const auto id = ExceptionIdentifier("EAccessViolation", Stack({Frame(4, 1, "a.cpp", "", "f", 1, 0)}));
  ASSERT_EQ(id.size(), 4u);
  for (const char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << id;
}

}  // namespace
