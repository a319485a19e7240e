#pragma once
// Debug information found by other means than the module's own block: companion formats of other
// toolchains and the system's DWARF, read by the foreign stage. The resolver only needs the question
// and the answer.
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
  explicit TELDebugInfoSource(std::uintptr_t moduleHandle = 0) : moduleHandle_(moduleHandle) {}
  virtual ~TELDebugInfoSource() = default;
  std::uintptr_t ModuleHandle() const { return moduleHandle_; }
  // Offsets in the companion formats count from the module handle plus 0x1000.
  std::uint32_t CodeOffset(std::uintptr_t address) const {
    return static_cast<std::uint32_t>(address - moduleHandle_ - 0x1000);
  }
  // The data was found and can be read.
  virtual bool IsUsable() const { return true; }
  // Debug data made for this module by its own build (the companion formats): such a module is one
  // whose options may apply to its exceptions. The system's DWARF only names code.
  virtual bool IsOwnDebugData() const { return true; }
  // True when the source knows the address; fills info.
  virtual bool FindLocation(std::uintptr_t address, TELLocationInfo &info) = 0;

 private:
  std::uintptr_t moduleHandle_;
};

// Finds a foreign source for a module, or none. Until the foreign stage hands its factory in at
// start-up there is none.
using TForeignSourceFactory = std::function<std::shared_ptr<TELDebugInfoSource>(const TZeriruModuleInfo &)>;
void SetForeignSourceFactory(TForeignSourceFactory factory);
std::shared_ptr<TELDebugInfoSource> ForeignSourceFactory(const TZeriruModuleInfo &module);
