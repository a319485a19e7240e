// The `zeriru disasm` command, run as a program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>

namespace {

struct Result {
  int exitCode;
  std::string out;
};

// Runs the built tool through the shell with standard error thrown away, so only standard output
// is compared. Output is read in 4096-byte chunks until end of file. The exit code is -1 when
// popen fails or when the process did not exit normally, for example when it was killed by a
// signal.
Result Zeriru(const std::string &args) {
  const std::string tool = std::string(PROJECT_BINARY_DIR) + "/tools/zeriru/zeriru";
  std::string out;
  FILE *p = popen((tool + " " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return {-1, ""};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

struct CommandCase {
  const char *args;
  int exitCode;
  const char *out;
};

// Failure messages print a case as its command line rather than as raw bytes.
std::ostream &operator<<(std::ostream &os, const CommandCase &c) { return os << c.args; }

// The rows below show how the output is built. An address that wraps around continues from zero
// ($FFFFFFFF, then 00000000). A lone trailing byte that is not a whole instruction prints as a DB
// line. Malformed input exits with 1: an odd hex digit, a non-hex token, or --address without a
// value. A bare "disasm" exits with 2. In every failing row nothing is printed.
const CommandCase kCases[] = {
    {"disasm --ia32 --address 401000 '55 8B EC 64 A1 18 00 00 00 F1'", 0,
     "00401000  push    ebp\n"
     "00401001  mov     ebp, esp\n"
     "00401003  mov     eax, dword ptr fs:[$0018]\n"
     "00401009  DB      $F1  //\n"},
    {"disasm --address 0x401000 f30f1efa 48 8d 3d f9 0f 00 00 c3", 0,
     "0000000000401000  endbr64\n"
     "0000000000401004  lea     rdi, [$402004]\n"
     "000000000040100B  ret\n"},
    {"disasm --ia32 --address '$FFFFFFFF' 90 90", 0,
     "FFFFFFFF  nop\n"
     "00000000  nop\n"},
    {"disasm --x64 e8", 0, "0000000000000000  DB      $E8  //\n"},
    {"disasm --ia32 5", 1, ""},
    {"disasm --ia32 zz", 1, ""},
    {"disasm --address", 1, ""},
    {"disasm", 2, ""},
};

class DisAsmCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(DisAsmCommand, PrintsOneLinePerInstruction) {
  // The test is skipped rather than failed when the tool was not built, so the suite still runs
  // without it.
  if (!std::filesystem::exists(std::string(PROJECT_BINARY_DIR) + "/tools/zeriru/zeriru"))
    GTEST_SKIP() << "zeriru is not built";
  const CommandCase &c = GetParam();
  const Result r = Zeriru(c.args);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisAsmCommand, testing::ValuesIn(kCases));

}  // namespace
