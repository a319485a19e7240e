#pragma once
// The JCL binary debug data: a header with table offsets, then tables of 7-bit-group encoded deltas
// (units, source files, symbols, lines) and a dictionary of packed names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crash/foreign/ForeignData.h"

inline constexpr std::uint32_t kJdbgSignature = 0x4742444A;  // "JDBG"
inline constexpr std::uint32_t kJdbgEndOfTable = 0x7FFFFFFF;
inline constexpr std::size_t kJdbgHeaderSize = 34;

class TELBinDebugScanner {
 public:
  // The data stays where it is (a section of the file read into memory, or a loaded companion file).
  TELBinDebugScanner(std::string_view data, bool cacheData);
  bool ValidFormat() const { return valid_; }

  // The last unit starting at or below the offset: its name and start; false (start -1) when none.
  bool UnitAt(std::uint32_t offset, std::string &name, std::int64_t &start) const;
  // "First" or "First.Second"; empty when no symbol starts at or below the offset within the unit.
  bool ProcedureAt(std::uint32_t offset, std::int64_t unitStart, std::string &name, std::uint32_t &procedureOffset);
  std::int32_t LineAt(std::uint32_t offset, std::int64_t unitStart);
  std::string SourceFileAt(std::uint32_t offset, std::int64_t unitStart) const;
  // The name a reference points at (reference 0: empty).
  std::string NameAt(std::uint32_t reference) const;

 private:
  struct LineEntry {
    std::uint32_t Offset;
    std::int32_t Line;
  };
  struct ProcEntry {
    std::uint32_t Offset;
    std::uint32_t FirstName, SecondName;
  };
  std::uint32_t ReadValue(std::uint64_t &at) const;
  void CacheLines();
  void CacheSymbols();

  TDataView data_;
  bool cacheData_;
  bool valid_ = false;
  std::uint32_t units_ = 0, sourceNames_ = 0, symbols_ = 0, lineNumbers_ = 0, words_ = 0;
  bool linesCached_ = false, symbolsCached_ = false;
  std::vector<LineEntry> lines_;
  std::vector<ProcEntry> procedures_;
};
