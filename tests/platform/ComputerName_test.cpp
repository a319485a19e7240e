/*
 * Checks that the computer name is the host name cut to fifteen characters, non-empty and free of
 * quotes, asterisks, slashes, colons, angle brackets, question marks, backslashes and bars.
 */
#include "platform/ComputerName.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

namespace {

TEST(ComputerName, IsTheHostNameCutToFifteenCharacters) {
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const std::string name = ComputerName();
  EXPECT_EQ(name, std::string(host).substr(0, 15));
  EXPECT_TRUE(std::regex_match(name, std::regex(R"([^"*/:<>?\\|]{1,15})"))) << name;
}

}  // namespace
