// zeriru-embed writes the compile time as UTC: a module embedded on a machine in another zone reports
// the moment it was built, written in the zone of the machine that reads it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "crash/capture/EmbeddedData.h"
#include "crash/report/ReportFormats.h"
#include "tests/support/ZoneGuard.h"

namespace {

// The built tool, and the options file it is given alongside the binary.
const std::string kEmbed = PROJECT_BINARY_DIR "/tools/zeriru-embed/zeriru-embed";
const std::string kOptions = PROJECT_SOURCE_DIR "/tests/crash/report/report_tests.options";

// Runs zeriru-embed on binary with the build machine's zone and a fixed build moment.
int Embed(const std::string &binary, const std::string &zone, const std::string &epoch) {
  // Runs the tool in a child process so that TZ and SOURCE_DATE_EPOCH change only for the tool,
  // leaving the test process's zone untouched.
  const pid_t child = fork();
  if (child == 0) {
    setenv("TZ", zone.c_str(), 1);
    setenv("SOURCE_DATE_EPOCH", epoch.c_str(), 1);
    execl(kEmbed.c_str(), kEmbed.c_str(), binary.c_str(), kOptions.c_str(), static_cast<char *>(nullptr));
    // Reached only when execl fails; 127 is the shell's code for a command that could not be run.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Gives -1 when the tool ended by a signal rather than by exiting.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using testsupport::ZoneGuard;

struct ZoneCase {
  const char *name;
  const char *buildZone;
  const char *readZone;
  // The expected rendering of that moment in readZone.
  const char *shown;  // 1700000000 = Tue, 14 Nov 2023 22:13:20 UTC
};

class CompileDate : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(CompileDate, BuildZoneDoesNotMoveTheMoment) {
  const ZoneCase &c = GetParam();
  const std::string binary = ::testing::TempDir() + "compile_date_" + std::to_string(getpid());
  // A copy of /bin/true is the binary to embed into, and the pid in its name keeps parallel runs
  // apart.
  std::filesystem::copy_file("/bin/true", binary, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(Embed(binary, c.buildZone, "1700000000"), 0);

  TZeriruModuleOptions options("", false);
  const auto data = ReadEmbeddedDataOfFile(binary, options, true);
  // Removed before the assertions so that a failing check does not leave the copy behind.
  std::filesystem::remove(binary);
  ASSERT_TRUE(data.has_value());
  const auto moment = FromDayNumber(data->CompileDate);
  // The stored moment must equal the epoch whatever zone the tool ran in.
  EXPECT_EQ(std::chrono::system_clock::to_time_t(moment), 1700000000);
  // Only the formatting runs in the reading zone.
  ZoneGuard zone(c.readZone);
  EXPECT_EQ(FormatReportDate(moment), c.shown);
}

// Tokyo is nine hours ahead of UTC, so 22:13:20 UTC shows as 07:13:20 on the next day with +0900.
// The New York case checks that a build zone behind UTC gives that same result.
INSTANTIATE_TEST_SUITE_P(Zones, CompileDate,
                         ::testing::Values(ZoneCase{"TokyoBuildReadInUtc", "Asia/Tokyo", "UTC",
                                                    "Tue, 14 Nov 2023 22:13:20 +0000"},
                                           ZoneCase{"UtcBuildReadInTokyo", "UTC", "Asia/Tokyo",
                                                    "Wed, 15 Nov 2023 07:13:20 +0900"},
                                           ZoneCase{"NewYorkBuildReadInTokyo", "America/New_York", "Asia/Tokyo",
                                                    "Wed, 15 Nov 2023 07:13:20 +0900"}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
