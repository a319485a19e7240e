// Program kind tests: console, windowed, CGI; debugger presence.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "crash/capture/ProgramKind.h"

namespace {

struct KindCase {
  bool windowed;
  const char *requestMethod;  // nullptr: unset
  bool console, web, windows;
};

class ProgramKind : public ::testing::TestWithParam<KindCase> {
 protected:
  void TearDown() override {
    SetWindowedProgram(false);
    unsetenv("REQUEST_METHOD");
  }
};

TEST_P(ProgramKind, Decisions) {
  const KindCase &c = GetParam();
  SetWindowedProgram(c.windowed);
  if (c.requestMethod)
    setenv("REQUEST_METHOD", c.requestMethod, 1);
  else
    unsetenv("REQUEST_METHOD");
  EXPECT_EQ(IsConsoleProgram(), c.console);
  EXPECT_EQ(IsWebApplication(), c.web);
  EXPECT_EQ(MayShowWindows(), c.windows);
}

const KindCase kKinds[] = {
    {false, nullptr, true, false, false},
    {false, "GET", true, true, false},
    {true, nullptr, false, false, true},
    {true, "GET", false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ProgramKind, ::testing::ValuesIn(kKinds));

TEST(ProgramKindDebugger, NotDebuggedUnderTheTestRunner) {
  // ctest and gtest do not trace; a run under gdb would.
  EXPECT_FALSE(IsDebugged());
}

}  // namespace
