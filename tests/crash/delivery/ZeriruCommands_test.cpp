// The zeriru support tool's encoding commands, run as the built program.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "TestSupport.h"

using delivery_test::Quote;
using delivery_test::RunCommand;

namespace {

// Adjacent string literals join at compile time, so the build folder macro and the tool's relative
// path make one path.
const std::string kZeriru = PROJECT_BINARY_DIR "/tools/zeriru/zeriru";

// Only the program path is quoted. The arguments reach the shell as written, so callers quote
// their own values and may add redirections such as "2>/dev/null".
delivery_test::CommandResult Zeriru(const std::string &args) {
  return RunCommand(Quote(kZeriru) + " " + args);
}

TEST(ZeriruCrc16, PrintsTheIdentifierForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"123456789", "31C3\n"}, {"''", "0000\n"}, {"A", "58E5\n"}};
  for (const auto &[arg, out] : cases) {
    const auto r = Zeriru("crc16 " + arg);
    EXPECT_EQ(r.exitCode, 0) << arg;
    EXPECT_EQ(r.output, out) << arg;
  }
  // With no text argument the tool exits with code 2; its error output is dropped.
  EXPECT_EQ(Zeriru("crc16 2>/dev/null").exitCode, 2);
}

TEST(ZeriruCrc32, PrintsTheChecksumOfAFile) {
  const delivery_test::ScratchFolder folder(delivery_test::CurrentTestName());
  delivery_test::WriteFile(folder.Path("check.txt"), "123456789");
  delivery_test::WriteFile(folder.Path("empty.txt"), "");
  std::string big;
  // 100000 bytes make the tool read the file more than once. Each byte is the low eight bits of i
  // * 7.
  for (int i = 0; i < 100000; ++i) big += static_cast<char>(i * 7);  // more than one read
  delivery_test::WriteFile(folder.Path("big.bin"), big);
  EXPECT_EQ(Zeriru("crc32 " + Quote(folder.Path("check.txt"))).output, "CBF43926\n");
  EXPECT_EQ(Zeriru("crc32 " + Quote(folder.Path("empty.txt"))).output, "00000000\n");
  // Python's zlib binding is the reference for the long file.
  const auto expected = RunCommand(
      "python3 -c 'import sys,zlib; print(\"%08X\" % "
      "zlib.crc32(open(sys.argv[1],\"rb\").read()))' " +
      Quote(folder.Path("big.bin")));
  ASSERT_EQ(expected.exitCode, 0);
  EXPECT_EQ(Zeriru("crc32 " + Quote(folder.Path("big.bin"))).output, expected.output);
  // A missing file gives exit code 1 and nothing on standard output.
  const auto missing = Zeriru("crc32 " + Quote(folder.Path("missing.txt")) + " 2>/dev/null");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.output, "");
}

TEST(ZeriruBase64, EncodesAndDecodesStandardInput) {
  EXPECT_EQ(RunCommand("printf foobar | " + Quote(kZeriru) + " base64").output, "Zm9vYmFy\n");
  EXPECT_EQ(RunCommand("printf f | " + Quote(kZeriru) + " base64").output, "Zg==\n");
  // Line breaks in the input do not count as text, so "Zm9v" and "YmE=" on two lines decode
  // together as "fooba".
  EXPECT_EQ(RunCommand("printf 'Zm9v\\nYmE=\\n' | " + Quote(kZeriru) + " base64 --decode").output,
            "fooba");
  // Five characters are not a valid length, so decoding fails with exit code 1 and prints nothing.
  const auto bad = RunCommand("printf Zm9vY | " + Quote(kZeriru) + " base64 --decode 2>/dev/null");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.output, "");
  // Every byte value survives the round trip through the program.
  const auto roundTrip =
      RunCommand("python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)))' | " +
                 Quote(kZeriru) + " base64 | " + Quote(kZeriru) + " base64 --decode | md5sum");
  const auto direct =
      RunCommand("python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)))' | md5sum");
  EXPECT_EQ(roundTrip.output, direct.output);
}

// Enciphered names computed independently by fixtures/cipher_vectors.py.
TEST(ZeriruDecipher, ReadsTheEncipheredNamesOfAReport) {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/fixtures/cipher_vectors.txt");
  int names = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
    if (f.empty() || f[0] != "name") continue;
    ++names;
    // A name row holds the password, the plain name and the enciphered Base64 text. The tool gets
    // the password and that text, and must print the name.
    EXPECT_EQ(Zeriru("decipher " + Quote(f[1]) + " " + Quote(f[3])).output, f[2] + "\n");
    // As a report shows them: "?" + text for a class or procedure, "?p" + text for a unit.
    EXPECT_EQ(Zeriru("decipher " + Quote(f[1]) + " " + Quote("?" + f[3])).output, f[2] + "\n");
    EXPECT_EQ(Zeriru("decipher " + Quote(f[1]) + " " + Quote("?p" + f[3])).output, f[2] + "\n");
    // The password "wrong" must not give the name back.
    EXPECT_NE(Zeriru("decipher wrong " + Quote(f[3])).output, f[2] + "\n");
  }
  EXPECT_GT(names, 0);
  // "abc" is not a valid enciphered text, so the tool exits with 1. A missing text is a usage
  // error and gives 2.
  EXPECT_EQ(Zeriru("decipher pw abc 2>/dev/null").exitCode, 1);
  EXPECT_EQ(Zeriru("decipher pw 2>/dev/null").exitCode, 2);
}

}  // namespace
