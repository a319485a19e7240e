/*
 * Checks the machine-facts readers against the system's own tools and against small fixture files.
 * Live values come from /proc, lscpu, df and uname through the Shell helper. Fixture files written
 * to the temporary folder test the parsers' edge cases. The optional readers return nothing for a
 * missing file.
 */
#include "platform/MachineFacts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "ShellOutput.h"
#include "platform/DiskSpace.h"
#include "platform/OsRelease.h"

using platform_test::Shell;

namespace {

// The process id in the name keeps concurrent runs from sharing a fixture, and a later call with
// the same name overwrites the file.
std::string Fixture(const std::string &name, const std::string &text) {
  const std::string path = std::filesystem::temp_directory_path() /
                           ("machinefacts_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(path) << text;
  return path;
}

TEST(MachineFacts, MemoryMatchesMeminfo) {
  const auto m = platform::ReadMemoryStatus();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->totalBytes,
            std::stoull(Shell("awk '/^MemTotal:/ {print $2}' /proc/meminfo")) * 1024);
  const double available =
      std::stod(Shell("awk '/^MemAvailable:/ {print $2}' /proc/meminfo")) * 1024;
  EXPECT_NEAR(static_cast<double>(m->availableBytes), available,
              1024.0 * 1048576);  // other programs run meanwhile
}

TEST(MachineFacts, MemoryParserNeedsBothLines) {
  // Only text with both MemTotal and MemAvailable parses, and MemFree alone does not stand in for
  // the available amount. In the first case, 2048 kB gives 2097152 bytes and 1024 kB gives
  // 1048576.
  const std::pair<std::string, bool> cases[] = {
      {"MemTotal:  2048 kB\nMemFree: 10 kB\nMemAvailable:  1024 kB\n", true},
      {"MemTotal:  2048 kB\nMemFree: 10 kB\n", false},
      {"", false},
  };
  for (const auto &[text, ok] : cases) {
    const auto m = platform::ReadMemoryStatus(Fixture("meminfo", text));
    ASSERT_EQ(m.has_value(), ok) << text;
    if (!ok) continue;
    EXPECT_EQ(m->totalBytes, 2048u * 1024);
    EXPECT_EQ(m->availableBytes, 1024u * 1024);
  }
  EXPECT_FALSE(platform::ReadMemoryStatus("/nonexistent/meminfo").has_value());
}

TEST(MachineFacts, UpTimeMatchesProc) {
  const auto s = platform::SystemUpTimeSeconds();
  ASSERT_TRUE(s.has_value());
  // Uptime moves on while the shell runs, hence the five-second tolerance.
  EXPECT_NEAR(*s, std::stod(Shell("cut -d' ' -f1 /proc/uptime")), 5.0);
  EXPECT_FALSE(platform::SystemUpTimeSeconds("/nonexistent").has_value());
}

TEST(MachineFacts, ProcessorMatchesLscpu) {
  const platform::ProcessorFacts p = platform::ReadProcessorFacts();
  const std::string lscpu = Shell("lscpu | sed -n 's/^Model name: *//p' | head -1");
  // When lscpu shows no model name line, the model is not compared.
  if (!lscpu.empty()) {
    EXPECT_EQ(p.modelName, lscpu);
  }
  EXPECT_EQ(p.vendorId, Shell("lscpu | sed -n 's/^Vendor ID: *//p' | head -1"));
}

TEST(MachineFacts, ProcessorReadsOnlyTheFirstBlock) {
  // The blank line ends the first processor block, so the second block's model name is not taken.
  // The first block has none, which gives an empty name.
  const auto p = platform::ReadProcessorFacts(
      Fixture("cpuinfo",
              "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
              "stepping\t: 10\n\nprocessor\t: 1\nmodel name\t: Other\n"));
  EXPECT_EQ(p.modelName, "");
  EXPECT_EQ(p.vendorId, "GenuineIntel");
  EXPECT_EQ(p.family, "6");
  EXPECT_EQ(p.model, "158");
  EXPECT_EQ(p.stepping, "10");
}

TEST(DiskSpace, MatchesDf) {
  const std::string path = PROJECT_BINARY_DIR;
  const auto d = platform::ReadDiskSpace(path);
  ASSERT_TRUE(d.has_value());
  // df -B1 reports sizes in bytes, and tail keeps only the data line below the header.
  const std::string df = Shell("df -B1 --output=size,avail '" + path + "' | tail -1");
  std::uint64_t size = 0, avail = 0;
  ASSERT_EQ(std::sscanf(df.c_str(), "%lu %lu", &size, &avail), 2) << df;
  EXPECT_EQ(d->totalBytes, size);
  // The total must match exactly, while free space may shift by up to 512 MiB as other writes
  // happen.
  EXPECT_NEAR(static_cast<double>(d->availableBytes), static_cast<double>(avail), 512.0 * 1048576);
  EXPECT_FALSE(platform::ReadDiskSpace("/nonexistent/folder").has_value());
  EXPECT_FALSE(platform::ReadDiskSpace("").has_value());
}

TEST(OsRelease, MatchesUnameAndOsRelease) {
  const platform::OsFacts os = platform::ReadOsFacts();
  EXPECT_EQ(os.sysName, Shell("uname -s"));
  EXPECT_EQ(os.kernelRelease, Shell("uname -r"));
  EXPECT_EQ(os.kernelVersion, Shell("uname -v"));
  EXPECT_EQ(os.machine, Shell("uname -m"));
  // The shell sources /etc/os-release and falls back to /usr/lib/os-release, so the reader must
  // give the same name whichever file holds it.
  EXPECT_EQ(os.prettyName, Shell("sh -c '. /etc/os-release 2>/dev/null || . /usr/lib/os-release; "
                                 "printf %s \"$PRETTY_NAME\"'"));
}

TEST(OsRelease, ValuesAreUnquotedAsTheShellDoes) {
  // The fixture has an unquoted value, a double-quoted one with escaped quotes, a single-quoted
  // one and an empty quoted one, and an absent key reads as empty.
  const std::string file =
      Fixture("os-release",
              "NAME=Plain\nPRETTY_NAME=\"Nome \\\"Bonito\\\" 1.0\"\nID='single'\n"
              "VERSION=\"\"\n");
  const std::pair<std::string, std::string> cases[] = {{"NAME", "Plain"},
                                                       {"PRETTY_NAME", "Nome \"Bonito\" 1.0"},
                                                       {"ID", "single"},
                                                       {"VERSION", ""},
                                                       {"MISSING", ""}};
  for (const auto &[key, value] : cases) {
    EXPECT_EQ(platform::OsReleaseValue(file, key), value) << key;
    // The shell reads the file the same way.
    EXPECT_EQ(Shell("sh -c '. " + file + "; printf %s \"$" + key + "\"'"), value) << key;
  }
}

}  // namespace
