#pragma once
// DWARF of a loaded module without a debug block of its own: the module's own sections, else the
// system's separate debug file (by build-id under /usr/lib/debug/.build-id/, or by .gnu_debuglink),
// read with libdw and libelf. The index (line tables, symbol table) is built on the first lookup and kept.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crash/foreign/DwarfLines.h"
#include "crash/report/EForeignDebug.h"

struct Dwfl;
struct Dwfl_Module;

// Where the DWARF of an ELF file is: the file itself or its separate debug file; none without any.
std::optional<std::string> DwarfFileOf(const std::string &fileName);

class TDwarfDebugInfo : public TELDebugInfoSource {
 public:
  // loadBias: what the loader added to the file's addresses.
  TDwarfDebugInfo(std::uintptr_t moduleHandle, std::uintptr_t loadBias, const std::string &fileName);
  ~TDwarfDebugInfo() override;
  bool IsUsable() const override { return debugFile_.has_value(); }
  // The C library's DWARF does not make it the module whose options apply to a fault inside it.
  bool IsOwnDebugData() const override { return false; }
  // UnitName: the source file's name; ProcedureName: "Class.Procedure" of the function symbol.
  bool FindLocation(std::uintptr_t address, TELLocationInfo &info) override;
  const std::string &DebugFile() const { return *debugFile_; }

 private:
  Dwfl_Module *Index();
  std::uintptr_t loadBias_;
  std::string fileName_;
  std::optional<std::string> debugFile_;
  std::mutex lock_;
  bool indexTried_ = false;
  Dwfl *dwfl_ = nullptr;
  Dwfl_Module *module_ = nullptr;
  TDwarfLines lines_;
  // Function symbols by address, built with the index: the procedure of each address.
  struct TFunctionStart {
    std::uintptr_t Address, Size;
    int Rank;          // exported global, exported weak, hidden global, hidden weak, local
    const char *Name;  // libdw's, alive with the index
  };
  std::vector<TFunctionStart> functions_;
};
