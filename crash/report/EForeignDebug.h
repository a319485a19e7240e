#pragma once
// Debug information found by other means than the module's own block (map files and other companion
// formats, read by later readers). The resolver only needs the question and the answer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct TZeriruModuleInfo;
class TELDebugInfoSource;

// The answer of a foreign source for one address.
struct TELLocationInfo {
  std::uintptr_t Address = 0;
  std::string UnitName;       // unit or module name as the source knows it
  std::string ProcedureName;  // possibly dotted
  std::int32_t LineOffset = 0;
  std::int32_t Line = 0;
  std::string SourceFile;
  TELDebugInfoSource *Source = nullptr;
};

class TELDebugInfoSource {
 public:
  virtual ~TELDebugInfoSource() = default;
  // True when the source knows the address; fills info.
  virtual bool FindLocation(std::uintptr_t address, TELLocationInfo &info) = 0;
};

// Finds a foreign source for a module, or none. Until readers are registered there is none.
using TForeignSourceFactory = std::function<std::shared_ptr<TELDebugInfoSource>(const TZeriruModuleInfo &)>;
void SetForeignSourceFactory(TForeignSourceFactory factory);
std::shared_ptr<TELDebugInfoSource> ForeignSourceFactory(const TZeriruModuleInfo &module);
