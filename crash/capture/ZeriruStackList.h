#pragma once
// One call stack: entries found by the stack scan (or made for the fault address), each resolved to
// module, unit, class, procedure and line by the debug information reader.
#include "crash/capture/ZeriruModulesList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How much of an entry is known.
enum TZeriruStackEntryKind : std::uint8_t {
  kEntryNoModule = 0,     // the address is in no module, or the entry is a hidden repeat
  kEntryModule = 1,       // module known, nothing else
  kEntryProcedure = 2,    // procedure name known
  kEntryUnit = 3,         // unit and procedure known, no line
  kEntryLine = 4,         // unit, procedure and line known
};

// How the scan found an address; a scanned word can be stale, the fault address cannot.
enum class TStackEntrySource : std::uint8_t { FaultAddress, Scan, StarterStack, Prebuilt };

struct TZeriruStackEntry {
  std::uint8_t Kind = kEntryNoModule;
  // The module's registry entry, or a minimal record holding only handle and file name.
  std::uintptr_t ModuleHandle = 0;
  std::string ModuleFileName;
  std::uint32_t ThreadId = 0;
  bool IsLiveStack = true;
  bool IsFaultAddress = false;
  bool IsLeak = false;
  std::string LeakTypeName;  // at most 64 characters
  std::int32_t LeakSize = 0;
  std::int32_t LeakCount = 0;
  std::uintptr_t Address = 0;
  std::string UnitName;       // at most 64 characters
  std::string ClassName;      // at most 64
  std::string ProcedureName;  // at most 64
  std::int32_t Line = 0;
  std::uint32_t LineOffset = 0;
  TStackEntrySource Source = TStackEntrySource::Scan;
};

class TZeriruStackList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TZeriruStackEntry &Item(int index) { return items_.at(static_cast<std::size_t>(index)); }
  const TZeriruStackEntry &Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  TZeriruStackEntry &Add(TZeriruStackEntry entry) { return items_.emplace_back(std::move(entry)); }
  void Clear() { items_.clear(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<TZeriruStackEntry> items_;
};
