#pragma once
// The reporter's warnings (a step that could not be done, e.g. a dialog that cannot be shown) and
// internal errors (a failure of the reporter itself), written to the debug channel (standard error).
// Under a debugger an internal error also leaves the internal bug report file.
#include <cstdint>
#include <string>

#include "crash/capture/ZeriruWarning.h"

const char *ErrorCodeName(TZeriruVuvErrorCode code);

// Stores the warning as the last one and writes
// "[WARNING] - Code: eeShowError - Address: 0000000000401234 - Message: "..."" (the address is the
// exception's, 16 hexadecimal digits on x86-64).
void ZeriruWarning(TZeriruVuvErrorCode code, const std::string &message, std::uintptr_t address);
TZeriruWarning LastWarning();
void ClearLastWarning();

// "[Section] message" for a failure with an exception object, "General 'Section' error." without.
std::string WarningMessage(const std::string &section, const std::string *exceptionMessage);

// An internal error of the reporter: "[ERROR] - Section: ... - Address: ... - Message: "..."" on the
// debug channel; exceptions of the classes EAbort and RIdevovIzodidErevo are not reported. Under a
// debugger the internal bug report file is written too (its name is returned, else empty).
std::string ZeriruInternalError(const std::string &section, std::uintptr_t address, const std::string &className,
                                const std::string &message);

// The text of the internal bug report file and where it goes (the program's file with ".log", or
// the settings folder when that place cannot be written).
std::string InternalBugReportText(const std::string &section, std::uintptr_t address, const std::string &className,
                                  const std::string &message);
std::string InternalBugReportFile();
// "Sat, 12 Dec 2026 15:04:05 +0100": the e-mail header form of a date (local time).
std::string MailHeaderDate(std::int64_t unixSeconds);

inline constexpr const char *kZeriruVuvVersion = "6.0.6";
inline constexpr const char *kInternalBugQuestion =
    "Error: '%s'\r\n\r\nThis is an internal ZeriruVuv bug.\r\nDo you want to send the bug information to ZeriruVuv "
    "author?";
inline constexpr const char *kInternalBugCaption = "Probably internal bug";
