#pragma once
// TD32 debug information: subsection directories leading to names, modules with their code segments,
// aligned symbols and source modules with their line tables.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crash/foreign/ForeignData.h"

inline constexpr std::uint32_t kTD32SignatureFB09 = 0x39304246;  // "FB09"
inline constexpr std::uint32_t kTD32SignatureFB0A = 0x41304246;  // "FB0A"
// The unit named by the internal assertion failures of the readers.
inline constexpr const char *kForeignAssertionUnit = "EDebug";

// Signatures at both ends and a back distance within the data.
bool IsTD32DebugData(std::string_view data);

struct TELSegmentInfo {
  std::uint16_t Segment = 0, Flags = 0;
  std::uint32_t Offset = 0, Size = 0;
};

struct TELModuleInfo {
  std::uint32_t NameIndex = 0;
  std::vector<TELSegmentInfo> Segments;
};

struct TELLineInfo {
  std::int32_t LineNo = 0;
  std::uint32_t Offset = 0;
};

struct TELSourceModuleInfo {
  std::uint32_t NameIndex = 0;
  std::vector<TELLineInfo> Lines;
  struct Range {
    std::uint32_t Start, End;
  };
  std::vector<Range> Ranges;
};

// Symbol records by kind; only procedures take part in lookups, the others are kept with their kind.
struct TELSymbolInfo {
  explicit TELSymbolInfo(std::uint16_t kind) : SymbolType(kind) {}
  virtual ~TELSymbolInfo() = default;
  std::uint16_t SymbolType;
};
struct TELProcSymbolInfo : TELSymbolInfo {
  using TELSymbolInfo::TELSymbolInfo;
  std::uint32_t NameIndex = 0, Offset = 0, Size = 0;
};
struct TELLocalProcSymbolInfo : TELProcSymbolInfo {
  using TELProcSymbolInfo::TELProcSymbolInfo;
};
struct TELGlobalProcSymbolInfo : TELProcSymbolInfo {
  using TELProcSymbolInfo::TELProcSymbolInfo;
};

class TELTD32InfoParser {
 public:
  explicit TELTD32InfoParser(std::string_view data);
  virtual ~TELTD32InfoParser() = default;
  bool ValidData() const { return valid_; }
  const std::vector<std::string> &Names() const { return names_; }
  const std::vector<TELModuleInfo> &Modules() const { return modules_; }
  const std::vector<TELSourceModuleInfo> &SourceModules() const { return sourceModules_; }
  const std::vector<std::unique_ptr<TELSymbolInfo>> &Symbols() const { return symbols_; }
  std::string Name(std::uint32_t index) const { return index < names_.size() ? names_[index] : std::string(); }

 protected:
  virtual void ReadNameTable(std::uint64_t offset);
  virtual void ReadSymbolTable(std::uint64_t offset, std::uint32_t size);
  virtual void ReadModuleEntry(std::uint64_t offset);
  virtual void ReadSourceModule(std::uint64_t offset);

 private:
  void Analyse();
  TDataView data_;
  bool valid_ = false;
  std::vector<std::string> names_;
  std::vector<TELModuleInfo> modules_;
  std::vector<TELSourceModuleInfo> sourceModules_;
  std::vector<std::unique_ptr<TELSymbolInfo>> symbols_;
};

class TELTD32InfoScanner : public TELTD32InfoParser {
 public:
  using TELTD32InfoParser::TELTD32InfoParser;
  // The unit (module name) whose code segment holds the offset (end inclusive); empty when none.
  std::string ModuleNameFromAddr(std::uint32_t offset) const;
  const TELProcSymbolInfo *ProcedureSymbolFromAddr(std::uint32_t offset) const;
  const TELSourceModuleInfo *SourceModuleFromAddr(std::uint32_t offset) const;
  // The line of the offset in a source module's line list; 0 when none.
  static std::int32_t LineFromAddr(const TELSourceModuleInfo &source, std::uint32_t offset);
};

// Where a module's TD32 data is: appended to its file (the image), else in the ".tds" file beside it.
class TELPeBorTD32Image {
 public:
  TELPeBorTD32Image(std::uintptr_t moduleHandle, const std::string &moduleFileName);
  bool IsTD32DebugPresent() const { return present_; }
  TELTD32InfoScanner *Scanner() const { return scanner_.get(); }

 private:
  std::uintptr_t moduleHandle_;
  std::string data_;
  bool present_ = false;
  std::unique_ptr<TELTD32InfoScanner> scanner_;
};

// "@Unit@Class@Method$qqr..." → "Class.Method" for unit "Unit"; other names stay as they are.
std::string TidyProcedureName(const std::string &unit, const std::string &name);
