#pragma once
// A module read from its file rather than from this process: its reporter data, exported functions
// and code bytes, so that tools resolve addresses of a binary the way the running program would. The
// file's base is its lowest loadable segment's address, as a loaded module's handle is its load base.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crash/capture/ZeriruModulesList.h"
#include "crash/report/EDebug.h"

class TModuleFile {
 public:
  // False when the file cannot be read or is not a 64-bit ELF file. A file without reporter data
  // opens and resolves from its exported functions.
  bool Open(const std::string &fileName, const std::string &password = std::string());
  std::uintptr_t Base() const { return base_; }
  std::uintptr_t CodeBase() const { return base_ + 0x1000; }
  bool HasDebugData() const { return debugData_.has_value(); }
  bool PasswordValid() const { return module_.names.passwordValid; }
  std::uint16_t DataVersion() const { return module_.names.version; }
  std::size_t UnitCount() { return block_ ? block_->UnitCount() : 0; }
  // The file carries reporter data that cannot be read, or a debug block whose records do not fit.
  bool DataDamaged() const { return damaged_; }
  // address in the file's layout (Base() + 0x1000 + offset).
  TZeriruStackEntry Resolve(std::uintptr_t address);

 private:
  bool ReadCode(std::uintptr_t address, std::uint8_t *out, std::size_t count) const;
  struct Segment {
    std::uint64_t vaddr = 0, fileOffset = 0, fileSize = 0;
  };
  std::string fileName_;
  std::uintptr_t base_ = 0;
  std::vector<Segment> segments_;
  std::optional<std::string> debugData_;
  std::unique_ptr<TDebugBlock> block_;
  bool damaged_ = false;
  TZeriruFunctionsList exports_;
  TResolveModule module_;
};
