#pragma once
// Turns a program's line table and function symbols into the units of its debug block. Units are
// source files: a unit record covers one run of contiguous code from one file, so the code a function
// inlines from a header is a unit of that header. Each record begins by naming the procedure that
// holds its first byte.
#include <cstdint>
#include <string>
#include <vector>

#include "crash/report/DebugBlock.h"
#include "crash/report/SymbolName.h"

// Code bytes [address, address + length) that come from line `line` of `file` (addresses as in the
// file's layout; line 0 rows are left out by the caller). Rows of no length are kept: the first row
// at a procedure's address gives the procedure's first line (its header), from which line offsets
// count.
struct TLineRun {
  std::uint64_t address = 0;
  std::uint64_t length = 0;
  std::string file;
  std::int32_t line = 0;
};

struct TProcedureSymbol {
  std::uint64_t address = 0;
  std::uint64_t size = 0;
  TSymbolParts name;
};

// The name as the block stores it: "Class.Procedure" or "Procedure". Dots inside the parts would
// move the split, so they become "_".
std::string BlockProcedureName(const TSymbolParts &parts);

// codeBase: the module base + 0x1000 in the same layout as the addresses. Runs may come in any order;
// where two overlap the one that starts first keeps the bytes.
std::vector<TBlockUnit> BuildBlockUnits(std::vector<TLineRun> runs, std::vector<TProcedureSymbol> procedures,
                                        std::uint64_t codeBase);
