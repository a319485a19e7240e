#pragma once
// The value formats of the bug report: dates with their zone, durations in words, addresses.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

// "Sat, 12 Dec 2026 15:04:09 +0100": the zone is the offset from UTC in whole hours.
std::string FormatReportDate(const std::tm &local, long utcOffsetSeconds);
// The same for a moment, in the local time zone.
std::string FormatReportDate(std::chrono::system_clock::time_point moment);

// "2 hours, 1 minute, 5 seconds": days, hours and minutes only when not 0, seconds always; all
// truncated.
std::string FormatDuration(double days);
std::string FormatDuration(std::chrono::system_clock::duration span);

// A moment stored as days since 30 December 1899 (UTC), as the embedded data keeps CompileDate.
std::chrono::system_clock::time_point FromDayNumber(double days);

// Addresses are written with all their digits: 16 on x86-64.
inline constexpr int kAddressDigits = static_cast<int>(sizeof(std::uintptr_t) * 2);
// Upper-case hexadecimal, zero-padded to at least `digits` digits.
std::string HexDigits(std::uint64_t value, int digits);
inline std::string HexAddress(std::uintptr_t address) { return HexDigits(address, kAddressDigits); }

// Characters of a UTF-8 text, as the columns of a report count them.
std::size_t TextWidth(const std::string &text);

// Each run of control characters becomes one blank.
std::string CollapseControlChars(const std::string &text);
// "." appended when the text is not empty and does not end with one.
std::string WithFinalDot(const std::string &text);

// "/usr/lib/libc.so.6" gives "libc.so.6" and "/usr/lib"; a file in the root folder has folder "/".
std::string FileNameOf(const std::string &path);
std::string FolderOf(const std::string &path);
