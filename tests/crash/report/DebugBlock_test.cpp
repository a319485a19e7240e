/*
 * Checks how TDebugBlock reads debug blocks. One block is built byte by byte in the version 450
 * layout, with masked names, and others come from WriteDebugBlock. Search takes the code base, an
 * address, options and an optional code reader, and fills a TZeriruStackEntry with unit, line,
 * class, procedure and line offset. The code reader supplies the bytes at procedure starts, which
 * decide whether the line offset counts from the start line or from the line before it. Further
 * tests pin AppendBlockEntry's encodings, password enciphering and its check bytes, name
 * truncation, overlapping units and damaged input.
 */
#include "crash/report/DebugBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "crash/capture/ByteStream.h"
#include "crash/codecs/EBase64.h"
#include "crash/codecs/EEncrypt.h"

namespace {

// kHandle lies below kCodeBase, so searching at kHandle tests an address below the code base.
constexpr std::uintptr_t kHandle = 0x400000;
constexpr std::uintptr_t kCodeBase = kHandle + 0x1000;

// A name of a block older than version 500: a length byte and the masked bytes.
std::string OldName(const std::string &name) {
  // The length is stored in a single byte, followed by each character XORed with
  // kOldBlockNameMask.
  std::string out(1, static_cast<char>(name.size()));
  for (char c : name) out += static_cast<char>(c ^ kOldBlockNameMask);
  return out;
}

// Turns each value into one byte, so byte strings can be written as lists of values.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// One unit record in the order RawBlock writes it: encoded name, first line, code offset, code
// size and entry stream.
struct RawUnit {
  std::string name;  // already encoded
  std::int32_t firstLine;
  std::uint32_t offset, size;
  std::string stream;
};

// Writes the prefix, the unit count, then for each unit its name, first line, offset, size, stream
// length and stream.
std::string RawBlock(const std::string &prefix, const std::vector<RawUnit> &units) {
  TByteWriter w;
  w.Write(prefix.data(), prefix.size());
  w.Write<std::uint32_t>(static_cast<std::uint32_t>(units.size()));
  for (const auto &u : units) {
    w.Write(u.name.data(), u.name.size());
    w.Write<std::int32_t>(u.firstLine);
    w.Write<std::uint32_t>(u.offset);
    w.Write<std::uint32_t>(u.size);
    w.Write<std::uint32_t>(static_cast<std::uint32_t>(u.stream.size()));
    w.Write(u.stream.data(), u.stream.size());
  }
  return w.Bytes();
}

// Code bytes at procedure starts, for the prologue test.
struct CodeBytes {
  std::map<std::uintptr_t, std::string> at;
  TCodeReader Reader() const {
    // The reader captures `this`, so the CodeBytes object must outlive every Search that uses it.
    // Each read is filled with 0x90, and the stored bytes are laid over it only for an exact start
    // address. The reader always reports success.
    return [this](std::uintptr_t address, std::uint8_t *out, std::size_t count) {
      std::memset(out, 0x90, count);
      const auto it = at.find(address);
      if (it != at.end()) std::memcpy(out, it->second.data(), std::min(count, it->second.size()));
      return true;
    };
  }
};

// A block of version 450 written byte by byte from the format: a skipped prefix, masked names, every
// entry form once.
std::string HandMadeBlock() {
  std::string stream;
  stream += Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + OldName("TForm1.Create");  // 4 bytes: step 0, no bytes, new procedure
  stream += Bytes({0x48});                                  // 1 byte: step 2, 5 bytes
  stream += Bytes({0x45}) + OldName(".Destroy");            // 1 byte with procedure: step 3, 2 bytes
  stream += Bytes({0x33, 0x9E});                            // 2 bytes: step 20, 100 bytes
  stream += Bytes({0x1B, 0xFE, 0x7F, 0x00});                // 4 bytes: step -30, 8 bytes
  stream += Bytes({0xEF, 0xFF, 0xEF, 0xFF, 0x00, 0x00, 0x0F, 0x00}) + OldName("@Global");  // long form: step 1, 16 bytes
  // Unit "Other" covers offsets 0x000 to 0x0FF with a single entry, and unit "Forms" covers 0x100
  // to 0x1FF with the hand-made stream.
  return RawBlock(Bytes({4, 0, 0, 0, 'j', 'u', 'n', 'k'}),
                  {{OldName("Other"), 1, 0x000, 0x100, Bytes({0xFE})},
                   {OldName("Forms"), 10, 0x100, 0x100, stream}});
}

// Offset from kCodeBase, whether Search succeeds, and the expected line, class, procedure and line
// offset.
struct LookupCase {
  std::uint32_t offset;
  bool found;
  std::int32_t line;
  const char *className;
  const char *procedureName;
  std::uint32_t lineOffset;
};

TEST(DebugBlock, ReadsEveryEntryFormOfAHandMadeBlock) {
  const std::string data = HandMadeBlock();
  TDebugBlock block(data, 450);
  CodeBytes code;
  code.at[kCodeBase + 0x100] = Bytes({0x55, 0x48, 0x89, 0xE5});  // Create has a frame: keeps its start line 10
  code.at[kCodeBase + 0x107] = Bytes({0x41, 0x57});              // Destroy has none: counts from line 14
  code.at[kCodeBase + 0x183] = Bytes({0x53});                    // _Global pushes rbx: keeps line 6
  const LookupCase cases[] = {
      {0x0FF, true, 5, "", "", 0},  // the other unit's tail, after 32 bytes at line 1
      {0x100, true, 10, "TForm1", "Create", 0},
      {0x104, true, 10, "TForm1", "Create", 0},
      {0x105, true, 12, "TForm1", "Create", 2},
      {0x106, true, 12, "TForm1", "Create", 2},
      {0x107, true, 15, "TForm1", "Destroy", 1},
      {0x16A, true, 15, "TForm1", "Destroy", 1},
      {0x16B, true, 35, "TForm1", "Destroy", 21},
      {0x172, true, 35, "TForm1", "Destroy", 21},
      {0x173, true, 5, "TForm1", "Destroy", 0},  // before the procedure's start line: never negative
      {0x182, true, 5, "TForm1", "Destroy", 0},
      {0x183, true, 6, "", "_Global", 0},
      {0x1FF, true, 6, "", "_Global", 0},  // the unit's last byte belongs to the tail run
      {0x200, false, 0, "", "", 0},        // one byte further does not
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.offset);
    TZeriruStackEntry e;
    // Search returns whether the address falls inside any unit. The entry is checked only when it
    // does.
    ASSERT_EQ(block.Search(kCodeBase, kCodeBase + c.offset, {450, true, ""}, code.Reader(), e), c.found);
    if (!c.found) continue;
    EXPECT_EQ(e.Kind, kEntryLine);
    EXPECT_EQ(e.Address, kCodeBase + c.offset);
    EXPECT_EQ(e.UnitName, c.offset < 0x100 ? "Other.cpp" : "Forms.cpp");  // names without "." get the extension
    EXPECT_EQ(e.Line, c.line);
    EXPECT_EQ(e.ClassName, c.className);
    EXPECT_EQ(e.ProcedureName, c.procedureName);
    EXPECT_EQ(e.LineOffset, c.lineOffset);
  }
  TZeriruStackEntry e;
  EXPECT_FALSE(block.Search(kCodeBase, kHandle, {450, true, ""}, code.Reader(), e));  // below CodeBase
}

TEST(DebugBlock, CodeBeforeTheFirstProcedureBelongsToIt) {
  // The unit's first entry covers 4 bytes and announces K.First: those bytes get its name, not yet its class.
  const std::string stream = Bytes({0x0D}) + OldName("K.First") + Bytes({0x02});
  // The unit name already contains a dot, so it keeps "U.pas" without gaining ".cpp".
  const std::string data = RawBlock(Bytes({0, 0, 0, 0}), {{OldName("U.pas"), 1, 0, 0x20, stream}});
  TDebugBlock block(data, 450);
  TZeriruStackEntry e;
  // Offset 2 lies within the first 4 bytes at the unit's first line, 1. Offset 5 lies after them,
  // where the class is set and the line is 2.
  ASSERT_TRUE(block.Search(kCodeBase, kCodeBase + 2, {450, true, ""}, nullptr, e));
  EXPECT_EQ(e.UnitName, "U.pas");
  EXPECT_EQ(e.ClassName, "");
  EXPECT_EQ(e.ProcedureName, "First");
  EXPECT_EQ(e.Line, 1);
  ASSERT_TRUE(block.Search(kCodeBase, kCodeBase + 5, {450, true, ""}, nullptr, e));
  EXPECT_EQ(e.ClassName, "K");
  EXPECT_EQ(e.ProcedureName, "First");
  EXPECT_EQ(e.Line, 2);
}

TEST(DebugBlock, InitializationKeepsItsStartLineAndFinalizationCountsFromTheLineBefore) {
  for (const char *name : {"Initialization", "Finalization", "Other"}) {
    SCOPED_TRACE(name);
    std::vector<TBlockUnit> units{{"U.cpp", 20, 0, 0x10, {{0, 0, true, name}, {3, 4, false, {}}}}};
    const std::string data = WriteDebugBlock(units, "");
    TDebugBlock block(data, 6006);
    CodeBytes code;
    code.at[kCodeBase] = Bytes({0x55, 0x8B, 0xEC});  // a frame: kept, except for Finalization
    TZeriruStackEntry e;
    ASSERT_TRUE(block.Search(kCodeBase, kCodeBase + 8, {6006, true, ""}, code.Reader(), e));
    EXPECT_EQ(e.Line, 23);
    EXPECT_EQ(e.LineOffset, std::string(name) == "Finalization" ? 4u : 3u);
  }
}

// A line step, a byte count, whether the entry announces a procedure, and the exact bytes
// expected.
struct EntryFormCase {
  std::int32_t step;
  std::uint32_t count;
  bool announces;
  std::string bytes;
};

// Pins the exact bytes AppendBlockEntry writes for each step, count and announce flag, from
// one-byte entries up to the eight-byte long form.
TEST(DebugBlock, WriterPicksTheShortestEntryForm) {
  const EntryFormCase cases[] = {
      {2, 5, false, Bytes({0x48})},
      {4, 32, false, Bytes({0xFE})},
      {3, 2, true, Bytes({0x45})},
      {8, 8, true, Bytes({0xFD})},
      {20, 100, false, Bytes({0x33, 0x9E})},
      {32, 128, true, Bytes({0xF7, 0xFF})},
      {-30, 8, false, Bytes({0x1B, 0xFE, 0x7F, 0x00})},
      {0, 0, true, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {0, 4095, false, Bytes({0xFB, 0xFF, 0xEF, 0xFF})},
      // step -1 with 4095 bytes would read as the long form's marker: written as the long form
      {-1, 4095, false, Bytes({0xEB, 0xFF, 0xEF, 0xFF, 0xFE, 0xFF, 0xFE, 0x0F})},
      {1, 65536, false, Bytes({0xEB, 0xFF, 0xEF, 0xFF, 0x00, 0x00, 0xFF, 0xFF})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " count " << c.count);
    std::string out;
    // AppendBlockEntry appends to `out`, so `out` starts empty for each case.
    AppendBlockEntry(out, c.step, c.count, c.announces);
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(DebugBlock, EveryEntryFormReadsBackAsWritten) {
  // One unit per case: a run of `count` bytes at line 1000, then the tail at 1000 + step.
  const EntryFormCase cases[] = {{2, 5, false, {}},     {4, 32, false, {}},  {3, 2, true, {}},
                                 {8, 8, true, {}},      {20, 100, false, {}}, {32, 128, true, {}},
                                 {-30, 8, false, {}},   {0, 4095, false, {}}, {-1, 4095, false, {}},
                                 {1, 65536, false, {}}, {-32768, 9, true, {}}, {32767, 300, false, {}}};
  // Units lie back to back, each count + 1 bytes long, so the byte after a run belongs to the tail
  // at 40000 + step. The steps include the extremes -32768 and 32767.
  std::vector<TBlockUnit> units;
  std::uint32_t offset = 0;
  for (const auto &c : cases) {
    units.push_back({"Unit.cpp", 40000, offset, c.count + 1, {{0, 0, true, "P.Start"}, {c.step, c.count, c.announces, "Q.Next"}}});
    offset += c.count + 1;
  }
  const std::string data = WriteDebugBlock(units, "");
  TDebugBlock block(data, 6006);
  for (const auto &u : units) {
    const auto &run = u.entries[1];
    SCOPED_TRACE(testing::Message() << "step " << run.lineStep << " count " << run.count);
    TZeriruStackEntry first, last, tail;
    ASSERT_TRUE(block.Search(kCodeBase, kCodeBase + u.codeOffset, {6006, true, ""}, nullptr, first));
    ASSERT_TRUE(block.Search(kCodeBase, kCodeBase + u.codeOffset + run.count - 1, {6006, true, ""}, nullptr, last));
    ASSERT_TRUE(block.Search(kCodeBase, kCodeBase + u.codeOffset + run.count, {6006, true, ""}, nullptr, tail));
    EXPECT_EQ(first.Line, 40000);
    EXPECT_EQ(last.Line, 40000);
    EXPECT_EQ(first.ProcedureName, "Start");
    EXPECT_EQ(tail.Line, 40000 + run.lineStep);
    // The name on a non-announcing entry is ignored, so the tail stays in P.Start.
    EXPECT_EQ(tail.ProcedureName, run.announces ? "Next" : "Start");
    EXPECT_EQ(tail.ClassName, run.announces ? "Q" : "P");
  }
}

TEST(DebugBlock, NamesAreEncipheredWithTheDebugPassword) {
  std::vector<TBlockUnit> units{{"Segredo.cpp", 7, 0, 0x10, {{0, 0, true, "TCofre.Abrir"}}}};
  // The password "senha" makes WriteDebugBlock encipher names, so the plain unit and procedure
  // names must not appear in the data.
  const std::string data = WriteDebugBlock(units, "senha");
  EXPECT_EQ(data.find("Segredo"), std::string::npos);
  EXPECT_EQ(data.find("Abrir"), std::string::npos);
  TDebugBlock block(data, 6006);

  TZeriruStackEntry open;
  // With the same password, the options give back the unit, class and procedure in plain form.
  ASSERT_TRUE(block.Search(kCodeBase, kCodeBase + 3, {6006, true, "senha"}, nullptr, open));
  EXPECT_EQ(open.UnitName, "Segredo.cpp");
  EXPECT_EQ(open.ClassName, "TCofre");
  EXPECT_EQ(open.ProcedureName, "Abrir");

  // Without the password lines stay right and names show as "?" + Base64 ("?p" for the unit).
  TZeriruStackEntry closed;
  ASSERT_TRUE(block.Search(kCodeBase, kCodeBase + 3, {6006, false, ""}, nullptr, closed));
  EXPECT_EQ(closed.Line, 7);
  ASSERT_EQ(closed.UnitName.substr(0, 2), "?p");
  ASSERT_EQ(closed.ProcedureName.substr(0, 1), "?");
  // Decoding the Base64 and deciphering with the key from the same password restores the name. The
  // shown text is therefore the stored enciphered bytes.
  std::string unit = DecodeBase64(closed.UnitName.substr(2));
  Decipher(CipherKey("senha"), unit.data(), unit.size());
  EXPECT_EQ(unit, "Segredo.cpp");
  // The whole enciphered "TCofre.Abrir" is one part: its Base64 is the class, split at no dot.
  std::string procedure = DecodeBase64(closed.ProcedureName.substr(1));
  Decipher(CipherKey("senha"), procedure.data(), procedure.size());
  EXPECT_EQ(procedure, "TCofre.Abrir");
}

TEST(DebugBlock, PasswordCheckBytesTellTheRightPassword) {
  // The check is 4 bytes long and case-sensitive. It accepts an empty password only when it was
  // made from the empty password, and a check of the wrong length is refused.
  const std::string check = DebugPasswordCheck("senha");
  ASSERT_EQ(check.size(), 4u);
  EXPECT_TRUE(IsDebugPasswordValid(check, "senha"));
  EXPECT_FALSE(IsDebugPasswordValid(check, "Senha"));
  EXPECT_FALSE(IsDebugPasswordValid(check, ""));
  EXPECT_TRUE(IsDebugPasswordValid(DebugPasswordCheck(""), ""));
  EXPECT_FALSE(IsDebugPasswordValid(check.substr(0, 3), "senha"));
}

TEST(DebugBlock, LongNamesAreContinuedAtTheirFirstDot) {
  const std::string longClass(100, 'C'), longProcedure(100, 'p');
  const std::string unitName = std::string(130, 'u') + ".cpp";
  // One name holds a 100-character class and a 100-character procedure; the unit name has 130
  // characters before ".cpp".
  std::vector<TBlockUnit> units{{unitName, 1, 0, 4, {{0, 0, true, longClass + "." + longProcedure}}}};
  const std::string data = WriteDebugBlock(units, "");
  TDebugBlock block(data, 6006);
  TZeriruStackEntry e;
  ASSERT_TRUE(block.Search(kCodeBase, kCodeBase, {6006, true, ""}, nullptr, e));
  // Class and procedure are cut separately. The unit name loses its ".cpp" along with everything
  // past 64 characters.
  EXPECT_EQ(e.ClassName, std::string(64, 'C'));  // names are cut at 64 when stored
  EXPECT_EQ(e.ProcedureName, std::string(64, 'p'));
  EXPECT_EQ(e.UnitName, std::string(64, 'u'));
}

TEST(DebugBlock, TheFirstUnitInBlockOrderWinsWhereRangesOverlap) {
  // B covers 0x40 to 0x7F and A covers 0x00 to 0xFF, and neither has entries. B is written first
  // and wins at 0x50, while A answers on both sides of B's range.
  std::vector<TBlockUnit> units{{"B.cpp", 50, 0x40, 0x40, {}}, {"A.cpp", 10, 0x00, 0x100, {}}};
  const std::string data = WriteDebugBlock(units, "");
  TDebugBlock block(data, 6006);
  TZeriruStackEntry e;
  ASSERT_TRUE(block.Search(kCodeBase, kCodeBase + 0x50, {6006, true, ""}, nullptr, e));
  EXPECT_EQ(e.UnitName, "B.cpp");
  ASSERT_TRUE(block.Search(kCodeBase, kCodeBase + 0x20, {6006, true, ""}, nullptr, e));
  EXPECT_EQ(e.UnitName, "A.cpp");
  ASSERT_TRUE(block.Search(kCodeBase, kCodeBase + 0x90, {6006, true, ""}, nullptr, e));
  EXPECT_EQ(e.UnitName, "A.cpp");
}

TEST(DebugBlock, DamagedBlocksEndTheSearchWithoutHanging) {
  std::vector<TBlockUnit> units;
  for (std::uint32_t i = 0; i < 50; ++i)
    units.push_back({"U" + std::to_string(i) + ".cpp", 1, i * 0x100, 0x100, {{0, 0, true, "P"}, {1, 0x20, false, {}}}});
  const std::string data = WriteDebugBlock(units, "");
  // The damaged inputs are half the block, three bytes and an empty string. A unit count of
  // 0xFFFFFFFF and an overlong stream length are added below.
  std::vector<std::string> damaged{data.substr(0, data.size() / 2), data.substr(0, 3), std::string()};
  std::string hugeCount = data;
  hugeCount[0] = hugeCount[1] = hugeCount[2] = hugeCount[3] = '\xFF';
  damaged.push_back(hugeCount);
  std::string longRecord = data;
  longRecord[4 + 1 + 6 + 12] = '\x7F';  // the first record's stream length, far past the end
  damaged.push_back(longRecord);
  for (const auto &d : damaged) {
    TDebugBlock block(d, 6006);
    // Offsets lie inside, at the last byte of, and past the 50 units' 0x3200 bytes. Only returning
    // is required, and the results are not checked.
    for (std::uint32_t offset : {0x10u, 0x2000u, 0x31FFu, 0x5000u}) {
      TZeriruStackEntry e;
      block.Search(kCodeBase, kCodeBase + offset, {6006, true, ""}, nullptr, e);  // must return
    }
  }
  TDebugBlock whole(data, 6006);
  TZeriruStackEntry e;
  ASSERT_TRUE(whole.Search(kCodeBase, kCodeBase + 0x3130, {6006, true, ""}, nullptr, e));
  EXPECT_EQ(e.UnitName, "U49.cpp");
  EXPECT_EQ(e.Line, 2);
}

}  // namespace
