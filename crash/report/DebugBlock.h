#pragma once
// The module's own debug block: unit records (name, first line, code range relative to CodeBase and
// an entry stream of line runs and procedure starts), its writer and its search.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crash/capture/ZeriruStackList.h"

// Names of blocks older than version 500 are XORed with this byte.
inline constexpr std::uint8_t kOldBlockNameMask = 0x5A;

// How block names are read: from version 500 on they are enciphered with the module's debug password.
// The key is set up again only when the password differs from the one used last (process-wide).
struct TBlockNames {
  std::uint16_t version = 6006;
  bool passwordValid = true;
  std::string password;
};

// One entry of a unit's stream, for the writer: `count` bytes at the current line, then the line moves
// by `lineStep` (-32768..32767); `procedure` (Class.Procedure or Procedure) begins after the run when
// `announces`.
struct TBlockEntry {
  std::int32_t lineStep = 0;
  std::uint32_t count = 0;
  bool announces = false;
  std::string procedure;
};

struct TBlockUnit {
  std::string name;
  std::int32_t firstLine = 0;
  std::uint32_t codeOffset = 0;
  std::uint32_t codeSize = 0;
  std::vector<TBlockEntry> entries;
};

// The block of version 6006 (no prefix, continued names). Names are enciphered with the password
// (the empty password too, as the format requires from version 500 on).
std::string WriteDebugBlock(const std::vector<TBlockUnit> &units, std::string_view password);
// The 4 bytes before the compressed block that let a reader test the password.
std::string DebugPasswordCheck(std::string_view password);
// True when the check bytes decipher to a reporter signature with this password.
bool IsDebugPasswordValid(const std::string &checkBytes, std::string_view password);
// Appends one entry in its shortest form.
void AppendBlockEntry(std::string &out, std::int32_t lineStep, std::uint32_t count, bool announces);
// Appends one name (continued at its first "." when longer than one part can hold).
void AppendBlockName(std::string &out, std::string_view name, std::string_view password);

// What the search reads of the code: the bytes at an address, for the prologue test of a procedure.
using TCodeReader = std::function<bool(std::uintptr_t address, std::uint8_t *out, std::size_t count)>;

// A block with the index that lets a search go straight to the unit holding an address (built on first
// use; the result is the one of the linear search: the first unit, in block order, whose range holds
// the address).
class TDebugBlock {
 public:
  TDebugBlock(const std::string &data, std::uint16_t version) : data_(data), version_(version) {}
  // Fills Kind (4), Address, UnitName, ClassName, ProcedureName, Line and LineOffset on a match.
  bool Search(std::uintptr_t codeBase, std::uintptr_t address, const TBlockNames &names, const TCodeReader &code,
              TZeriruStackEntry &entry);
  // The units as (name length skipped) ranges, for tools: count of unit records.
  std::size_t UnitCount();
  // The block's unit records do not fit in it (a count or a length beyond its end).
  bool Damaged() {
    if (!indexed_) BuildIndex();
    return damaged_;
  }

 private:
  struct UnitRange {
    std::uint64_t start = 0, end = 0;  // code offsets, end exclusive
    std::size_t record = 0;            // where the record begins
    std::size_t order = 0;
  };
  void BuildIndex();
  bool SearchUnit(std::size_t record, std::uintptr_t codeBase, std::uintptr_t address, const TBlockNames &names,
                  const TCodeReader &code, TZeriruStackEntry &entry);

  // Deciphered names of the entry streams, for the password they were deciphered with.
  struct TNameCache {
    std::string password;
    bool passwordValid = false;
    std::unordered_map<std::size_t, std::string> names;
  };

  const std::string &data_;
  std::uint16_t version_;
  std::mutex cacheLock_;
  TNameCache cache_;
  bool indexed_ = false;
  bool overlapping_ = false;
  bool damaged_ = false;
  std::vector<UnitRange> byStart_;
};

// Splits a procedure name of the block into class and procedure (see the name rules in the reader).
void SplitBlockProcedure(std::string_view name, std::string_view &className, std::string_view &procedureName,
                         std::string_view &rememberedClass);

// Copies at most 64 characters, as the stack entry's name fields hold.
std::string CutName(std::string_view name);
