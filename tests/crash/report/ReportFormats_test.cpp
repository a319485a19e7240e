// Dates, durations and addresses as the report writes them.
#include "crash/report/ReportFormats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

struct DateCase {
  int year, month, day, hour, minute, second;
  long offset;
  const char *expected;
};

class ReportDate : public ::testing::TestWithParam<DateCase> {};

// Each case builds a std::tm from its calendar fields; tm_year counts from 1900 and tm_mon from 0,
// so 2026 and December become 126 and 11.
TEST_P(ReportDate, Formats) {
  const auto &c = GetParam();
  std::tm t{};
  t.tm_year = c.year - 1900;
  t.tm_mon = c.month - 1;
  t.tm_mday = c.day;
  t.tm_hour = c.hour;
  t.tm_min = c.minute;
  t.tm_sec = c.second;
  // The fields are meant as UTC, with no daylight saving, so that timegm normalises them without
  // shifting an hour.
  t.tm_isdst = 0;
  timegm(&t);  // fills the weekday
  // The fields are written as they are, and the offset only adds the suffix; the hours are not
  // moved. The suffix keeps whole hours, cut toward zero: 19800 s gives +0500, and -12600 s gives
  // -0300, not -0400.
  EXPECT_EQ(FormatReportDate(t, c.offset), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportDate,
                         ::testing::Values(DateCase{2026, 12, 12, 15, 4, 9, 3600, "Sat, 12 Dec 2026 15:04:09 +0100"},
                                           DateCase{2024, 2, 5, 0, 0, 0, -5 * 3600, "Mon, 5 Feb 2024 00:00:00 -0500"},
                                           DateCase{2023, 7, 30, 23, 59, 59, 0, "Sun, 30 Jul 2023 23:59:59 +0000"},
                                           // Whole hours only: India's +05:30 is written +0500.
                                           DateCase{2025, 1, 1, 8, 30, 0, 5 * 3600 + 1800, "Wed, 1 Jan 2025 08:30:00 +0500"},
                                           DateCase{2025, 1, 1, 8, 30, 0, -(3 * 3600 + 1800), "Wed, 1 Jan 2025 08:30:00 -0300"},
                                           DateCase{2025, 6, 1, 8, 30, 0, 11 * 3600, "Sun, 1 Jun 2025 08:30:00 +1100"}));

// Moves the process to a UTC-3 zone, so that 18:00 UTC must come out as 15:00 -0300. The zone is
// put back at the end, because TZ is global to the process.
TEST(ReportDate, MomentUsesTheLocalZone) {
  const char *old = std::getenv("TZ");
  // The old value is copied before setenv runs, because the standard lets a later setenv overwrite
  // the text that getenv returned.
  const std::string saved = old ? old : "";
  setenv("TZ", "America/Sao_Paulo", 1);
  // tzset makes the new TZ take effect for local time conversions.
  tzset();
  std::tm utc{};
  utc.tm_year = 2026 - 1900;
  utc.tm_mon = 11;
  utc.tm_mday = 12;
  utc.tm_hour = 18;
  // timegm reads the fields as UTC, so the moment is independent of the zone set above.
  const auto moment = std::chrono::system_clock::from_time_t(timegm(&utc));
  EXPECT_EQ(FormatReportDate(moment), "Sat, 12 Dec 2026 15:00:00 -0300");
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

struct DurationCase {
  double seconds;
  const char *expected;
};

class ReportDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(ReportDuration, Formats) {
  const auto &c = GetParam();
  // Both overloads must agree: one takes a day count as a double (7265 s is about 0.08409 days),
  // the other a system_clock duration.
  EXPECT_EQ(FormatDuration(c.seconds / 86400.0), c.expected);
  EXPECT_EQ(FormatDuration(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(c.seconds))),
            c.expected);
}

// Hours and minutes that are zero are left out, but seconds are always written; 0 and 1 take the
// singular "second". 59.9 is cut to 59, and a negative span becomes 0.
INSTANTIATE_TEST_SUITE_P(Cases, ReportDuration,
                         ::testing::Values(DurationCase{2 * 3600 + 60 + 5, "2 hours, 1 minute, 5 seconds"},
                                           DurationCase{0, "0 second"}, DurationCase{1, "1 second"},
                                           DurationCase{59.9, "59 seconds"},
                                           DurationCase{86400 + 2, "1 day, 2 seconds"},
                                           DurationCase{3 * 86400 + 3600 + 120, "3 days, 1 hour, 2 minutes, 0 second"},
                                           DurationCase{-5, "0 second"}));

TEST(ReportFormats, AddressesHaveAllTheirDigits) {
  EXPECT_EQ(kAddressDigits, 16);
  // Addresses are upper-case hex padded to kAddressDigits digits. HexDigits pads to any width it
  // is given, so 0x1234 at width 20 gets 16 leading zeros.
  EXPECT_EQ(HexAddress(0x401a2b), "0000000000401A2B");
  EXPECT_EQ(HexDigits(0xab, 2), "AB");
  EXPECT_EQ(HexDigits(0x1234, 20), "00000000000000001234");
  EXPECT_EQ(HexDigits(0xAB, 40), std::string(38, '0') + "AB");
}

// The fraction is part of a day: 0.5 * 86400 = 43200 seconds after the epoch.
TEST(ReportFormats, DayNumbersAreUtc) {
  // 25569 is 1 January 1970; half a day later is noon.
  EXPECT_EQ(std::chrono::system_clock::to_time_t(FromDayNumber(25569.5)), 43200);
}

TEST(ReportFormats, Texts) {
  // The literal is split so that \x01 does not take the c as another hex digit. The run \r\n\t
  // becomes one space, and \x01 becomes another.
  EXPECT_EQ(CollapseControlChars("a\r\n\tb\x01" "c"), "a b c");
  // A dot is added only when the text does not already end in one, and an empty text stays empty.
  EXPECT_EQ(WithFinalDot("Disk full"), "Disk full.");
  EXPECT_EQ(WithFinalDot("Done."), "Done.");
  EXPECT_EQ(WithFinalDot(""), "");
  EXPECT_EQ(FileNameOf("/usr/lib/libc.so.6"), "libc.so.6");
  EXPECT_EQ(FolderOf("/usr/lib/libc.so.6"), "/usr/lib");
  // A path with one slash at the root keeps "/" as its folder; a name with no slash has an empty
  // folder.
  EXPECT_EQ(FolderOf("/init"), "/");
  EXPECT_EQ(FolderOf("prog"), "");
  // Width counts characters, not bytes: "Versão" is 7 bytes in UTF-8 but 6 wide.
  EXPECT_EQ(TextWidth("Versão"), 6u);
}

}  // namespace
