/*
 * Stateless helpers that format report values: dates with a UTC offset, durations in words, day
 * numbers turned into moments, padded hexadecimal, UTF-8 character counts, cleaned-up text and the
 * parts of a path.
 */
#include "crash/report/ReportFormats.h"

#include <cmath>
#include <cstdio>

namespace {
const char *const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The plural "s" is added only when n is above 1, so a zero gives "0 second".
std::string Unit(long long n, const char *word) {
  return std::to_string(n) + " " + word + (n > 1 ? "s" : "");
}
}  // namespace

std::string FormatReportDate(const std::tm &local, long utcOffsetSeconds) {
  // An offset of 19800 seconds (+5:30) gives 5 and "+0500", and -12600 gives -3 and "-0300"; the
  // minutes are always 00.
  const long hours = utcOffsetSeconds / 3600;  // whole hours, toward zero
  char zone[24];  // room for any long the compiler cannot bound
  std::snprintf(zone, sizeof zone, "%s%02ld00", hours < 0 ? "-" : "+", hours < 0 ? -hours : hours);
  char out[96];
  // The wrap keeps out-of-range or negative tm fields within the tables: a tm_wday of -1 maps to
  // 6.
  std::snprintf(out, sizeof out, "%s, %d %s %d %02d:%02d:%02d %s", kWeekdays[(local.tm_wday % 7 + 7) % 7],
                local.tm_mday, kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_year + 1900, local.tm_hour,
                local.tm_min, local.tm_sec, zone);
  return out;
}

std::string FormatReportDate(std::chrono::system_clock::time_point moment) {
  const std::time_t t = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff is the offset that localtime_r found for that moment, including daylight saving.
  return FormatReportDate(local, local.tm_gmtoff);
}

std::string FormatDuration(double days) {
  // NaN also fails the test and becomes 0.
  if (!(days > 0)) days = 0;  // a clock set back gives no negative words
  // The small bias stops values that should be whole seconds from being rounded down by
  // floating-point error. For example, 90061 seconds gives "1 day, 1 hour, 1 minute, 1 second".
  const long long seconds = static_cast<long long>(std::floor(days * 86400.0 + 1e-6));
  const long long d = seconds / 86400, h = seconds % 86400 / 3600, m = seconds % 3600 / 60, s = seconds % 60;
  std::string out;
  if (d) out += Unit(d, "day") + ", ";
  if (h) out += Unit(h, "hour") + ", ";
  if (m) out += Unit(m, "minute") + ", ";
  return out + Unit(s, "second");
}

std::string FormatDuration(std::chrono::system_clock::duration span) {
  return FormatDuration(std::chrono::duration<double>(span).count() / 86400.0);
}

std::chrono::system_clock::time_point FromDayNumber(double days) {
  constexpr double kUnixEpochDay = 25569.0;  // 1 January 1970 as a day number
  // The result is rounded to the nearest second, so a fraction of 0.5 day adds 43200 seconds.
  const auto seconds = std::llround((days - kUnixEpochDay) * 86400.0);
  return std::chrono::system_clock::time_point{} + std::chrono::seconds(seconds);
}

std::string HexDigits(std::uint64_t value, int digits) {
  char out[24];
  std::snprintf(out, sizeof out, "%llX", static_cast<unsigned long long>(value));
  std::string text = out;
  // A column wider than any number (a long translated label) still gets all its digits.
  if (digits > static_cast<int>(text.size())) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return text;
}

std::size_t TextWidth(const std::string &text) {
  std::size_t width = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  return width;
}

std::string CollapseControlChars(const std::string &text) {
  std::string out;
  bool inRun = false;
  for (const char c : text) {
    // Only bytes below 32 are collapsed, so "a\r\nb" gives "a b"; DEL and bytes from 128 up are
    // kept.
    if (static_cast<unsigned char>(c) < 32) {
      if (!inRun) out += ' ';
      inRun = true;
    } else {
      out += c;
      inRun = false;
    }
  }
  return out;
}

std::string WithFinalDot(const std::string &text) {
  if (text.empty() || text.back() == '.') return text;
  return text + ".";
}

std::string FileNameOf(const std::string &path) {
  // Only "/" separates path parts, and a path ending in "/" gives an empty file name.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // "/etc" gives "/", while a bare "file" with no slash gives an empty folder.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
