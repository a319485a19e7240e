#pragma once
// Writing the reporter data a module carries (see crash/capture/EmbeddedData.h for its reading): what
// the build's embedding step and the tests make.
#include <cstdint>
#include <ctime>
#include <string>

#include "crash/capture/EmbeddedData.h"

// The appended form's result ends with the length and the signature, ready to append.
std::string BuildAppendedData(std::uint16_t dataVersion, double compileDate, const TZeriruModuleOptions &options,
                              const std::string &debugPart);
std::string BuildResourceData(std::uint16_t storedVersion, double compileDate, const TZeriruModuleOptions &options,
                              const std::string &symbolTable, const std::string &debugPart,
                              std::uint8_t leakFlags = 0, std::uint8_t leakFlagsFromMain = 0);

std::string ZlibDeflate(const std::string &bytes);

// Seconds since 1970 as days since 30 December 1899, UTC.
double DateTimeFromUnixTime(std::time_t seconds);
