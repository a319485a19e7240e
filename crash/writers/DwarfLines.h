#pragma once
// What the debug block is made from: the line table of every compilation unit and the function
// symbols of a linked ELF file, read with libdw.
#include <cstdint>
#include <string>
#include <vector>

#include "crash/writers/DebugBlockBuilder.h"

struct TProgramDebugInfo {
  std::uint64_t base = 0;  // lowest loadable segment, page-aligned: the module handle's counterpart
  std::vector<TLineRun> runs;
  std::vector<TProcedureSymbol> procedures;
};

// False with a message when the file cannot be read; a file without line information gives no runs.
bool ReadProgramDebugInfo(const std::string &fileName, TProgramDebugInfo &info, std::string &error);
