/*
 * Checks that line runs and procedure symbols, grouped into units by BuildBlockUnits and written
 * by WriteDebugBlock, resolve back through TDebugBlock::Search to the same file, line and
 * procedure. One test feeds shuffled random runs with large and backward line steps, long runs,
 * gaps and overlapping procedures. Another pins how overlapping runs and procedure boundaries are
 * resolved. A third checks how class and procedure names are joined for the block.
 */
#include "crash/writers/DebugBlockBuilder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Search takes kCodeBase as the origin for every address. Runs start at and above it.
constexpr std::uint64_t kBase = 0x10000;
constexpr std::uint64_t kCodeBase = kBase + 0x1000;

struct Expected {
  std::string file;
  std::int32_t line;
  std::string procedure;
};

// Random line tables over a few files, with every kind of step (far jumps, backwards, long runs) and
// procedures starting anywhere, resolve back to their file, line and procedure at every sampled byte.
TEST(DebugBlockBuilder, RandomLineTablesResolveBackByteForByte) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<TLineRun> runs;
    std::vector<TProcedureSymbol> procedures;
    const char *files[] = {"/src/a.cpp", "/usr/include/c++/12/bits/stl_vector.h", "/src/b/c.h"};
    // Starts at a random offset below 64 bytes past the code base, with a first line from 1 to
    // 100.
    std::uint64_t at = kCodeBase + (rng() % 64);
    std::int32_t line = 1 + static_cast<std::int32_t>(rng() % 100);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
    for (int i = 0; i < 400; ++i) {
      // About one record in eight starts a procedure of 64 to 4063 bytes. It may cover later
      // records or end before them.
      if (rng() % 8 == 0) {
        const std::uint64_t size = 64 + rng() % 4000;
        procedures.push_back({at, size, {"N" + std::to_string(i), "f" + std::to_string(i)}});
      }
      std::uint64_t length = 1 + rng() % 40;
      // About one run in fifty is long: 5000 to 74999 bytes.
      if (rng() % 50 == 0) length = 5000 + rng() % 70000;
      switch (rng() % 6) {
        case 0: line += 40000; break;                                 // beyond a 16-bit step
        case 1: line = std::max(1, line - static_cast<std::int32_t>(rng() % 300)); break;
        case 2: break;                                                // same line again
        default: line += 1 + static_cast<std::int32_t>(rng() % 40);
      }
      runs.push_back({at, length, files[rng() % 3], line});
      at += length;
      if (rng() % 30 == 0) at += 16;  // a gap without lines
    }
    // Shuffled input: the builder sorts.
    std::shuffle(runs.begin(), runs.end(), rng);
    // The runs are passed shuffled, so the builder must sort them itself. An empty password is
    // used, so names are not enciphered.
    const auto units = BuildBlockUnits(runs, procedures, kCodeBase);
    const std::string data = WriteDebugBlock(units, "");
    TDebugBlock block(data, 6006);

    // Sorting by address lets upper_bound find the last procedure starting at or before an
    // address.
    std::sort(procedures.begin(), procedures.end(), [](auto &a, auto &b) { return a.address < b.address; });
    for (const auto &run : runs) {
      // Samples the first, middle and last byte of each run.
      for (std::uint64_t address : {run.address, run.address + run.length / 2, run.address + run.length - 1}) {
        SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << address);
        TZeriruStackEntry e;
        ASSERT_TRUE(block.Search(kCodeBase, address, {6006, true, ""}, nullptr, e));
        // The unit name is the file name after its last slash, for example "stl_vector.h".
        const std::string file = run.file.substr(run.file.rfind('/') + 1);
        EXPECT_EQ(e.UnitName, file);
        EXPECT_EQ(e.Line, run.line);
        // The procedure: the last one starting at or before the address, when it still holds it or
        // when it began in this record.
        auto it = std::upper_bound(procedures.begin(), procedures.end(), address,
                                   [](std::uint64_t a, const TProcedureSymbol &p) { return a < p.address; });
        // The procedure is checked only when the sampled address lies within its size. Other
        // addresses are checked for file and line alone.
        if (it != procedures.begin() && address < std::prev(it)->address + std::prev(it)->size) {
          EXPECT_EQ(e.ProcedureName, std::prev(it)->name.ProcedureName);
          EXPECT_EQ(e.ClassName, std::prev(it)->name.ClassName);
        }
      }
    }
    TZeriruStackEntry e;
    // Searching past the end of the last run must fail.
    EXPECT_FALSE(block.Search(kCodeBase, at + 1, {6006, true, ""}, nullptr, e));
  }
}

TEST(DebugBlockBuilder, ShorterRunsWinOverlapsAndRunsStopAtTheNextFunction) {
  // The 0x400-byte run from copy.h overlaps the kept.h and next.cpp runs.
  std::vector<TLineRun> runs{
      {kCodeBase + 0x100, 0x400, "/x/copy.h", 639},  // a coarse copy from another unit, running on
      {kCodeBase + 0x100, 0x10, "/x/kept.h", 10},
      {kCodeBase + 0x110, 0x20, "/x/kept.h", 11},
      {kCodeBase + 0x200, 0x20, "/x/next.cpp", 5},
  };
  std::vector<TProcedureSymbol> procedures{{kCodeBase + 0x100, 0x40, {"", "first"}},
                                           {kCodeBase + 0x200, 0x20, {"", "second"}}};
  const std::string data = WriteDebugBlock(BuildBlockUnits(runs, procedures, kCodeBase), "");
  TDebugBlock block(data, 6006);
  // Where runs overlap, the shorter one wins. The copy answers only from 0x130 to 0x1FF, and
  // "first" is still named past its 0x40 bytes until "second" starts at 0x200.
  const std::pair<std::uint64_t, Expected> cases[] = {
      {0x100, {"kept.h", 10, "first"}}, {0x10F, {"kept.h", 10, "first"}}, {0x110, {"kept.h", 11, "first"}},
      {0x130, {"copy.h", 639, "first"}},  // only the copy covers it (padding after the function)
      {0x1FF, {"copy.h", 639, "first"}}, {0x200, {"next.cpp", 5, "second"}}, {0x21F, {"next.cpp", 5, "second"}},
  };
  for (const auto &[offset, want] : cases) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << offset);
    TZeriruStackEntry e;
    ASSERT_TRUE(block.Search(kCodeBase, kCodeBase + offset, {6006, true, ""}, nullptr, e));
    EXPECT_EQ(e.UnitName, want.file);
    EXPECT_EQ(e.Line, want.line);
    EXPECT_EQ(e.ProcedureName, want.procedure);
  }
  TZeriruStackEntry e;
  // Offset 0x220 is one byte past both "second" and the next.cpp run, so nothing resolves there.
  EXPECT_FALSE(block.Search(kCodeBase, kCodeBase + 0x220, {6006, true, ""}, nullptr, e));
}

TEST(DebugBlockBuilder, ProcedureNamesKeepTheSplitThatTheReaderMakes) {
  // Class and procedure are joined with ".", and dots inside either part become "_". This leaves
  // one dot for the reader to split at.
  EXPECT_EQ(BlockProcedureName({"ns::TCls", "Method"}), "ns::TCls.Method");
  EXPECT_EQ(BlockProcedureName({"", "free"}), "free");
  EXPECT_EQ(BlockProcedureName({"", "main.cold"}), "main_cold");
  EXPECT_EQ(BlockProcedureName({"a.b", "c.d"}), "a_b.c_d");
}

}  // namespace
