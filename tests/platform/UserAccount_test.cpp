/*
 * Checks the user account and locale readers against the id, getent and locale tools. Capabilities
 * are read from a status file. A fixture shows how the permitted and effective masks become named
 * entries, and the live test counts the entries against this process's permitted mask.
 */
#include "platform/UserAccount.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bitset>
#include <filesystem>
#include <fstream>

#include "ShellOutput.h"
#include "platform/LocaleFacts.h"

using platform_test::Shell;

namespace {

TEST(UserAccount, NamesMatchTheAccountDatabase) {
  EXPECT_EQ(platform::LoginName(), Shell("id -un"));
  // The full name is the first comma-separated part of the passwd comment field.
  EXPECT_EQ(platform::UserFullName(), Shell("getent passwd $(id -u) | cut -d: -f5 | cut -d, -f1"));
}

TEST(UserAccount, CapabilitiesOfAStatusFile) {
  const std::string path =
      std::filesystem::temp_directory_path() / ("caps_" + std::to_string(::getpid()));
  // Permitted: 0 (CHOWN), 5 (KILL), 21 (SYS_ADMIN), 63 (unnamed); effective: 5 only.
  std::ofstream(path) << "Name:\tx\nCapInh:\t0000000000000000\nCapPrm:\t8000000000200021\n"
                         "CapEff:\t0000000000000020\n";
  const auto caps = platform::ProcessCapabilities(path);
  // There is one entry per permitted bit, in bit order. Only bit 5 is set in CapEff, so only
  // CAP_KILL is enabled, and the unnamed bit 63 gets a numbered name.
  ASSERT_EQ(caps.size(), 4u);
  const std::pair<std::string, bool> expected[] = {
      {"CAP_CHOWN", false}, {"CAP_KILL", true}, {"CAP_SYS_ADMIN", false}, {"CAP_63", false}};
  for (std::size_t i = 0; i < caps.size(); ++i) {
    EXPECT_EQ(caps[i].name, expected[i].first);
    EXPECT_EQ(caps[i].enabled, expected[i].second);
  }
  std::filesystem::remove(path);
  EXPECT_TRUE(platform::ProcessCapabilities("/nonexistent").empty());
}

TEST(UserAccount, CapabilitiesOfThisProcess) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::uint64_t permitted = 0;
  while (std::getline(in, line))
    if (line.rfind("CapPrm:", 0) == 0) permitted = std::stoull(line.substr(7), nullptr, 16);
  // The permitted mask is hexadecimal after the CapPrm prefix, and its count of set bits must
  // equal the number of entries.
  EXPECT_EQ(platform::ProcessCapabilities().size(), std::bitset<64>(permitted).count());
}

// The locale facts follow the environment as the locale tool reads it.
TEST(LocaleFacts, MatchTheLocaleTool) {
  const char *old = std::getenv("LANG");
  const std::string saved = old ? old : "";
  const char *oldAll = std::getenv("LC_ALL");
  const std::string savedAll = oldAll ? oldAll : "";
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_CTYPE");
  ::unsetenv("LC_IDENTIFICATION");
  const std::string installed = Shell("locale -a | grep -v -i -E '^(C|POSIX)' | head -1");
  // xx_YY.UTF-8 covers a locale that is not installed. The installed case is skipped when there is
  // no locale other than C and POSIX.
  for (const std::string lang : {"C", "POSIX", "C.UTF-8", "xx_YY.UTF-8", installed.c_str()}) {
    if (lang.empty()) continue;
    ::setenv("LANG", lang.c_str(), 1);
    const platform::LocaleFacts facts = platform::ReadLocaleFacts();
    EXPECT_EQ(facts.codeset, Shell("LANG='" + lang + "' locale charmap 2>/dev/null")) << lang;
    EXPECT_EQ(
        facts.language,
        Shell(
            "LANG='" + lang +
            "' locale -k LC_IDENTIFICATION 2>/dev/null | sed -n 's/^language=\"\\(.*\\)\"$/\\1/p'"))
        << lang;
  }
  if (old)
    ::setenv("LANG", saved.c_str(), 1);
  else
    ::unsetenv("LANG");
  if (oldAll) ::setenv("LC_ALL", savedAll.c_str(), 1);
}

}  // namespace
