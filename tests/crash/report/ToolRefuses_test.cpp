// The support tool refuses damaged input with a non-zero status instead of printing what it made of it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "crash/codecs/EBase64.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string output;
};

// input goes to standard input; it holds no quote.
ToolRun Tool(const std::string &arguments, const std::string &input = "") {
  // Runs the tool through the shell with stderr discarded; status is -1 when popen fails or the
  // tool does not exit normally.
  ToolRun run;
  // printf '%s' passes the input as it is, without a trailing newline and without interpreting
  // escapes.
  const std::string command =
      "printf '%s' '" + input + "' | " + std::string(ZERIRU_TOOL_PATH) + " " + arguments + " 2>/dev/null";
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  // Standard output is read to the end before pclose, so the tool never waits on a full pipe.
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct InvalidText {
  const char *text;
};

class Base64Strict : public ::testing::TestWithParam<InvalidText> {};

// Each text must fail IsBase64, and both decode and decipher (given the text after "?") must exit
// non-zero with nothing on standard output.
TEST_P(Base64Strict, DecodeAndDecipherRefuseIt) {
  const std::string text = GetParam().text;
  EXPECT_FALSE(IsBase64(text));
  ToolRun decode = Tool("base64 --decode", text);
  EXPECT_NE(decode.status, 0);
  EXPECT_TRUE(decode.output.empty());
  ToolRun decipher = Tool("decipher secret '?" + text + "'");
  EXPECT_NE(decipher.status, 0);
  EXPECT_TRUE(decipher.output.empty());
}

// Cases: characters outside the alphabet, a '-' inside, padding followed by data, three padding
// characters, and a length not a multiple of four.
const InvalidText kInvalid[] = {{"@@@@####"}, {"QUJD-A=="}, {"QU=D"}, {"Q==="}, {"QUJ"}};

INSTANTIATE_TEST_SUITE_P(Texts, Base64Strict, ::testing::ValuesIn(kInvalid));

TEST(Base64Strict, WhatEncodeWritesIsAccepted) {
  // Inputs of 1 and 2 bytes need padding and 3 bytes needs none, so each padding form is decoded.
  for (std::string bytes : {"a", "ab", "abc", "\xff\x00\x10"}) {
    EXPECT_TRUE(IsBase64(EncodeBase64(bytes))) << bytes;
    EXPECT_EQ(Tool("base64 --decode", EncodeBase64(bytes)).status, 0);
  }
}

}  // namespace
