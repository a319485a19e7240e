#pragma once
// The reporter data a module carries: data version, compilation date, options stream and debug
// block, either in a section of the ELF file (the resource form) or appended after the ELF image.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "crash/capture/ZeriruModuleOptions.h"

inline constexpr std::uint32_t kReporterSignature = 0x100FAB10;
inline constexpr std::uint32_t kReporterSignatureOld = 0x000FAB10;
inline constexpr const char *kReporterSectionName = ".eldata";

inline bool IsReporterSignature(std::uint32_t value) {
  return value == kReporterSignature || value == kReporterSignatureOld;
}
// Stored versions 600 to 602 stand for 6000 to 6002.
inline std::uint16_t NormalizeDataVersion(std::uint16_t stored) {
  return stored >= 600 && stored <= 602 ? static_cast<std::uint16_t>(6000 + (stored - 600)) : stored;
}

struct TEmbeddedData {
  std::uint16_t DataVersion = 0;
  double CompileDate = 0;  // days since 30 December 1899, the time as the fraction
  std::uint8_t LeakFlags = 0;
  std::uint8_t LeakFlagsFromMain = 0;
  std::string SymbolTable;               // 9-byte entries: id, two 32-bit values
  std::string DebugCheck;                // the 4 enciphered bytes that test the debug password
  std::optional<std::string> DebugData;  // inflated debug block; none when empty or not read
  std::string DebugStream;               // instead, its zlib stream when inflating was deferred
};

// Both readers load the options stream into options (give them a scratch object and copy on success)
// and return none for a wrong signature, a version above 6006, a block that does not inflate or data
// that ends early. light skips the debug data; deferDebug keeps a compressed debug block as its stream
// (DebugStream), unchecked, for the caller to inflate when it needs it.
std::optional<TEmbeddedData> ParseResourceData(const std::string &bytes, TZeriruModuleOptions &options, bool light,
                                               bool deferDebug = false);
std::optional<TEmbeddedData> ParseAppendedData(const std::string &bytes, TZeriruModuleOptions &options, bool light,
                                               bool deferDebug = false);

// The data of a module file: the section when the file has one, else the data appended to it.
std::optional<TEmbeddedData> ReadEmbeddedDataOfFile(const std::string &fileName, TZeriruModuleOptions &options,
                                                    bool light, bool deferDebug = false);

// The inflated bytes, or none when the stream is damaged or would inflate beyond what such a block
// holds (a stream inflating to gigabytes is damaged, not data).
std::optional<std::string> ZlibInflate(const std::string &bytes);
