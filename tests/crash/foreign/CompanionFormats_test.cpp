// The readers of other toolchains' debug information (linker map files, TD32, JCL binary data) on
// fixtures written here, through the factory that picks one per module and through the resolver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "crash/capture/ZeriruModulesList.h"
#include "crash/foreign/ForeignSources.h"
#include "crash/report/EDebug.h"
#include "tests/crash/foreign/FixtureWriters.h"

namespace fs = std::filesystem;
using fixtures::JdbgWriter;
using fixtures::Td32Writer;

namespace {

constexpr std::uintptr_t kHandle = 0x10000000;
std::uintptr_t At(std::uint32_t offset) { return kHandle + 0x1000 + offset; }

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/foreign-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~Folder() { fs::remove_all(path_); }
  std::string File(const std::string &name) const { return (path_ / name).string(); }
  std::string Write(const std::string &name, const std::string &bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
    return File(name);
  }

 private:
  fs::path path_;
};

// A map as the linker writes it: two code units, a data segment, publics of both segments, and line
// blocks, the last one of a unit whose rows lie below the ones before (rejected).
const char *const kMap = R"( Start         Length     Name                   Class
 0001:00000000 00000600H .text                  CODE
 0002:00000000 00000100H .data                  DATA

Detailed map of segments

 0001:00000000 00000400 C=CODE     S=.text    G=(none)   M=System   ACBP=A9
 0001:00000400 00000200 C=CODE     S=.text    G=(none)   M=Forms    ACBP=A9
 0002:00000000 00000100 C=DATA     S=.data    G=DGROUP   M=System   ACBP=A9

  Address         Publics by Name

 0001:00000010       System.Halt
 0001:00000420       Forms.TApplication.Run

  Address         Publics by Value

 0001:00000010       System.Halt
 0001:00000100       System.Move
 0001:00000420       Forms.TApplication.Run
 0001:00000480       Forms.TApplication.HandleException
 0002:00000010       System.DataWord

Line numbers for System(sys\system.pas) segment .text

   100 0001:00000010   101 0001:00000020   102 0001:00000030
   200 0001:00000100   201 0001:00000120

Line numbers for Forms(Forms.pas) segment .text

    50 0001:00000420    51 0001:00000430    60 0001:00000480    61 0001:00000490
    62 0002:000004A0    63 0001:00000700

Line numbers for Late(Late.pas) segment .text

    10 0001:00000050    11 0001:00000060
)";

struct Expected {
  std::uint32_t offset;
  bool found;
  const char *unit, *procedure;
  int line;
  const char *source;
  int lineOffset;
};

template <class Source>
void ExpectLocations(Source &source, std::initializer_list<Expected> cases) {
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.offset);
    TELLocationInfo info;
    ASSERT_EQ(source.FindLocation(At(c.offset), info), c.found);
    if (!c.found) continue;
    EXPECT_EQ(info.Address, At(c.offset));
    EXPECT_EQ(info.Source, &source);
    EXPECT_EQ(info.UnitName, c.unit);
    EXPECT_EQ(info.ProcedureName, c.procedure);
    EXPECT_EQ(info.Line, c.line);
    EXPECT_EQ(info.SourceFile, c.source);
    EXPECT_EQ(info.LineOffset, c.lineOffset);
  }
}

TEST(MapSource, UnitsProceduresLinesAndSourceFilesOfTheCodeSegment) {
  Folder folder;
  folder.Write("prog.map", kMap);
  TELDebugInfoMap source(kHandle, folder.File("prog.so"));
  ASSERT_TRUE(source.IsUsable());
  ExpectLocations(source, {
      {0x000, true, "System", "", 0, "", 0},  // below the first procedure and line
      {0x025, true, "System", "System.Halt", 101, "sys\\system.pas", 1},
      {0x3FF, true, "System", "System.Move", 201, "sys\\system.pas", 1},
      // Forms' own procedures begin at 0x420: System.Move before it is not Forms'.
      {0x405, true, "Forms", "", 201, "sys\\system.pas", 0},
      {0x420, true, "Forms", "Forms.TApplication.Run", 50, "Forms.pas", 0},
      {0x495, true, "Forms", "Forms.TApplication.HandleException", 61, "Forms.pas", 1},
      // The byte after the last segment (start + length) still belongs to it; one further does not.
      {0x600, true, "Forms", "Forms.TApplication.HandleException", 61, "Forms.pas", 1},
      {0x601, false, "", "", 0, "", 0},
  });
}

TEST(MapSource, RowsOfALaterUnitBelowTheEarlierOnesAreRejectedAndCounted) {
  TELMapScanner scanner(kMap, true);
  // Forms' row in segment 2 and the one above every segment's end, and both rows of Late.
  EXPECT_EQ(scanner.RejectedLines(), 4);
  EXPECT_TRUE(scanner.LinesOutOfOrder());
  EXPECT_EQ(scanner.OutOfOrderUnit(), "Forms");
  // The rejected rows left no trace: Late's source file is not attached anywhere.
  ASSERT_NE(scanner.SourceFileAt(0x60), nullptr);
  EXPECT_EQ(scanner.MapString(scanner.SourceFileAt(0x60)->Name), "sys\\system.pas");
}

TEST(MapSource, AMapWithoutLineNumbersGivesUnitsAndProceduresWithoutLines) {
  std::string map = kMap;
  map.erase(map.find("Line numbers for"));
  Folder folder;
  folder.Write("prog.map", map);
  TELDebugInfoMap source(kHandle, folder.File("prog.so"));
  ExpectLocations(source, {{0x495, true, "Forms", "Forms.TApplication.HandleException", 0, "", 0}});
}

TEST(MapSource, NamesAreCutAtBlanksParenthesesAndLineEnds) {
  struct Case {
    const char *text;
    const char *name;
  } cases[] = {
      {"Forms(Forms.pas) segment", "Forms"},
      {"(sys\\system.pas) segment", "sys\\system.pas"},
      {"(unclosed name\r\nnext", "unclosed name"},
      {"Plain tail", "Plain"},
      {"Last\nline", "Last"},
  };
  for (const auto &c : cases) {
    TELMapScanner scanner(c.text, false);
    EXPECT_EQ(scanner.MapString(0), c.name) << c.text;
  }
}

TEST(MapSource, HeadersNeedTheirWordsInOrder) {
  // "Publics by Value" with its words out of order is no header: its rows are never read.
  const std::string map =
      " 0001:00000000 00000100 C=CODE M=Solo\nDetailed map of segments\n 0001:00000000 00000100 C=CODE M=Solo\n"
      "Value by Publics Address\n 0001:00000010 Solo.First\n";
  TELMapScanner scanner(map, true);
  ASSERT_EQ(scanner.Segments().size(), 1u);
  EXPECT_EQ(scanner.ProcedureAt(0x20), nullptr);
}

JdbgWriter SampleJdbg() {
  JdbgWriter w;
  w.units = {{0x000, "System"}, {0x400, "Forms"}, {0x800, ""}};
  w.sources = {{0x000, "sys\\system.pas"}, {0x400, "Forms.pas"}};
  w.symbols = {{0x010, "Halt", ""}, {0x100, "TObject", "Free"}, {0x420, "TApplication", "Run"}, {0x480, "", "Orphan"}};
  w.lines = {{0x010, 100}, {0x020, 101}, {0x100, 200}, {0x420, 60}, {0x430, 61}, {0x480, 70}};
  return w;
}

TEST(JclSource, UnitsProceduresLinesAndSourceFiles) {
  Folder folder;
  folder.Write("prog.jdbg", SampleJdbg().Write());
  TELDebugInfoJedy source(kHandle, folder.File("prog.so"));
  ASSERT_TRUE(source.IsUsable());
  ExpectLocations(source, {
      {0x025, true, "System", "Halt", 101, "sys\\system.pas", 1},
      {0x3F0, true, "System", "TObject.Free", 200, "sys\\system.pas", 0},
      // Before Forms' first symbol and line: nothing of System counts.
      {0x410, true, "Forms", "", 0, "Forms.pas", 0},
      {0x435, true, "Forms", "TApplication.Run", 61, "Forms.pas", 1},
      // A first-name reference of 0 gives an empty first name.
      {0x490, true, "Forms", ".Orphan", 70, "Forms.pas", 0},
      // A unit whose name reference is 0 has no name: not found.
      {0x900, false, "", "", 0, "", 0},
  });
}

TEST(JclSource, TheHeaderDecidesWhetherTheDataIsUsable) {
  const std::string good = SampleJdbg().Write();
  struct Case {
    const char *what;
    std::string data;
    bool usable;
  };
  std::string badSum = good;
  badSum[good.size() - 1] ^= 0x01;
  JdbgWriter unchecked = SampleJdbg();
  unchecked.withChecksum = false;
  std::string uncheckedData = unchecked.Write();
  uncheckedData[uncheckedData.size() - 1] ^= 0x01;  // no checksum to break
  JdbgWriter v2 = SampleJdbg();
  v2.version = 2;
  std::string badSignature = good;
  badSignature[0] = 'X';
  const Case cases[] = {
      {"written", good, true},
      {"a byte changed", badSum, false},
      {"no checksum", uncheckedData, true},
      {"version 2", v2.Write(), false},
      {"signature", badSignature, false},
      {"length not a multiple of 4", good + "x", false},
      {"header only", good.substr(0, 32), false},
  };
  for (const auto &c : cases) {
    TELBinDebugScanner scanner(c.data, true);
    EXPECT_EQ(scanner.ValidFormat(), c.usable) << c.what;
  }
}

TEST(JclSource, NamesOfEveryForm) {
  const std::string long300(300, 'a');
  struct Case {
    std::string written, read;
  } cases[] = {
      {"TApplication", "TApplication"},
      {"@Create", "@Create"},
      {"_x9_Z", "_x9_Z"},
      {"sys\\system.pas", "sys\\system.pas"},  // not packable: XOR text
      {"9lives", "9lives"},                    // a digit first would read as a marker byte when packed
      {std::string("a\xAA" "b"), std::string("a\xAA" "b")},
      {long300, long300.substr(0, 255)},
  };
  for (const auto &c : cases) {
    JdbgWriter w;
    w.units = {{0, c.written}};
    const std::string data = w.Write();
    TELBinDebugScanner scanner(data, true);
    ASSERT_TRUE(scanner.ValidFormat());
    std::string name;
    std::int64_t start = 0;
    EXPECT_TRUE(scanner.UnitAt(0, name, start));
    EXPECT_EQ(name, c.read);
    EXPECT_EQ(start, 0);
  }
  JdbgWriter w;
  const std::string data = w.Write();
  EXPECT_EQ(TELBinDebugScanner(data, true).NameAt(0), "");
}

// An ELF file of the system copied into the folder, as a module whose file the readers open.
std::string CopyOfAnElfFile(const Folder &folder, const std::string &name) {
  const std::string path = folder.File(name);
  fs::copy_file("/bin/true", path);
  return path;
}

TEST(JclSource, ASectionOfTheModuleComesBeforeTheFileBesideIt) {
  Folder folder;
  const std::string module = CopyOfAnElfFile(folder, "prog");
  JdbgWriter inSection = SampleJdbg();
  inSection.units = {{0, "FromSection"}};
  const std::string data = folder.Write("section.bin", inSection.Write());
  // The section name is compared over its first eight characters.
  ASSERT_EQ(std::system(("objcopy --add-section JCLDEBUGX=" + data + " " + module).c_str()), 0);
  folder.Write("prog.jdbg", SampleJdbg().Write());
  TELDebugInfoJedy source(kHandle, module);
  ASSERT_TRUE(source.IsUsable());
  TELLocationInfo info;
  ASSERT_TRUE(source.FindLocation(At(0x10), info));
  EXPECT_EQ(info.UnitName, "FromSection");
}

Td32Writer SampleTd32() {
  Td32Writer w;
  w.modules = {{"Forms", {{0x400, 0x200}}}, {"System", {{0x000, 0x400}}}};
  w.procs = {{"@System@Halt$qqrv", 0x010, 0x20, false},
             {"@Forms@TApplication@Run$qqrv", 0x420, 0x60},
             {"@Forms@TApplication@HandleException$qqrp14System@TObject", 0x480, 0x40}};
  w.files = {{"", 0x000, 0x400, {{0x010, 1}}},  // name index 0: skipped
             {"sys\\system.pas", 0x000, 0x400, {{0x010, 100}, {0x020, 101}}},
             {"Forms.pas", 0x400, 0x600, {{0x420, 60}, {0x430, 61}, {0x480, 70}, {0x490, 71}}}};
  return w;
}

TEST(TD32Source, ModulesProceduresAndLines) {
  Folder folder;
  folder.Write("prog.tds", SampleTd32().Write());
  TELDebugInfoTD32 source(kHandle, folder.File("prog.so"));
  ASSERT_TRUE(source.IsUsable());
  ExpectLocations(source, {
      {0x015, true, "System", "Halt", 100, "sys\\system.pas", 0},
      {0x020, true, "System", "Halt", 101, "sys\\system.pas", 1},
      // Past Halt's size no procedure; past the last line entry of the file no line.
      {0x035, true, "System", "", 0, "sys\\system.pas", 0},
      {0x480, true, "Forms", "TApplication.HandleException", 70, "Forms.pas", 0},
      {0x48F, true, "Forms", "TApplication.HandleException", 70, "Forms.pas", 0},
      // Beyond the last line entry there is no line.
      {0x4A0, true, "Forms", "TApplication.HandleException", 0, "Forms.pas", -70},
      // A segment's end is inside it.
      {0x600, true, "Forms", "", 0, "", 0},
      {0x601, false, "", "", 0, "", 0},
  });
}

TEST(TD32Source, DataAppendedToTheModuleComesBeforeTheFileBesideIt) {
  Folder folder;
  const std::string module = CopyOfAnElfFile(folder, "prog");
  Td32Writer inImage = SampleTd32();
  inImage.modules = {{"InImage", {{0, 0x1000}}}};
  inImage.signature = "FB0A";
  std::ofstream(module, std::ios::binary | std::ios::app) << inImage.Write();
  folder.Write("prog.tds", SampleTd32().Write());
  TELDebugInfoTD32 source(kHandle, module);
  ASSERT_TRUE(source.IsUsable());
  TELLocationInfo info;
  ASSERT_TRUE(source.FindLocation(At(0x10), info));
  EXPECT_EQ(info.UnitName, "InImage");
  EXPECT_FALSE(TELDebugInfoTD32(0, module).IsUsable()) << "no module handle, no source";
}

TEST(TD32Source, ADirectoryWithAnotherEntrySizeIsAnAssertionFailureOfEDebug) {
  Td32Writer w = SampleTd32();
  w.entrySize = 10;
  const std::string data = w.Write();
  try {
    TELTD32InfoScanner scanner(data);
    FAIL() << "no assertion failure";
  } catch (const EAssertionFailed &e) {
    EXPECT_NE(std::string(e.what()).find("EDebug"), std::string::npos) << e.what();
  }
  // Through the factory the malformed file only makes the reader unusable.
  Folder folder;
  folder.Write("prog.tds", data);
  std::shared_ptr<TELDebugInfoSource> slot;
  EXPECT_FALSE(ForeignSourceFactory(kHandle, folder.File("prog.so"), slot));
  EXPECT_EQ(slot, nullptr);
}

TEST(TD32Source, DataWithoutBothSignaturesOrWithTooLongABackDistanceIsNoTD32) {
  const std::string good = SampleTd32().Write();
  std::string back = good;
  fixtures::SetU32(back, back.size() - 4, static_cast<std::uint32_t>(back.size() + 1));
  std::string tail = good;
  tail[tail.size() - 8] = 'X';
  EXPECT_TRUE(IsTD32DebugData(good));
  EXPECT_FALSE(IsTD32DebugData(back));
  EXPECT_FALSE(IsTD32DebugData(tail));
  EXPECT_FALSE(IsTD32DebugData(good.substr(0, 8)));
}

TEST(TidyProcedureName, Cases) {
  struct Case {
    const char *unit, *name, *tidy;
  } cases[] = {
      {"Forms", "@Forms@TApplication@HandleException$qqrp14System@TObject", "TApplication.HandleException"},
      {"forms", "@Forms@TForm@Create$qqrp", "TForm.Create"},  // the unit ignoring case
      {"System", "@System@@LStrCat$qqrv", "@LStrCat"},         // ".." becomes ".@"
      {"Unit", "@Other@Proc@$bctr$qqrv", "Other.Proc"},        // an "@" before the "$" goes too
      {"X", "@Foo", "Foo"},
      {"Forms", "Plain.Name", "Plain.Name"},  // only "@" names change
      // The unit is dropped as a whole name part only: "Form" is no prefix of unit "Forms".
      {"Form", "@Forms@TForm@Show$qqrv", "Forms.TForm.Show"},
  };
  for (const auto &c : cases) EXPECT_EQ(TidyProcedureName(c.unit, c.name), c.tidy) << c.name;
}

TEST(ForeignSourceFactory, PicksMapThenTD32ThenJcl) {
  struct Case {
    bool map, tds, jdbg;
    const char *picked;
  } cases[] = {
      {true, true, true, "map"}, {false, true, true, "td32"}, {false, false, true, "jcl"}, {false, false, false, "none"},
  };
  for (const auto &c : cases) {
    Folder folder;
    if (c.map) folder.Write("prog.map", kMap);
    if (c.tds) folder.Write("prog.tds", SampleTd32().Write());
    if (c.jdbg) folder.Write("prog.jdbg", SampleJdbg().Write());
    std::shared_ptr<TELDebugInfoSource> slot;
    const bool found = ForeignSourceFactory(kHandle, folder.File("prog.so"), slot);
    std::string picked = "none";
    if (dynamic_cast<TELDebugInfoMap *>(slot.get())) picked = "map";
    if (dynamic_cast<TELDebugInfoTD32 *>(slot.get())) picked = "td32";
    if (dynamic_cast<TELDebugInfoJedy *>(slot.get())) picked = "jcl";
    EXPECT_EQ(picked, c.picked);
    EXPECT_EQ(found, slot != nullptr);
    // A filled slot is left alone.
    std::shared_ptr<TELDebugInfoSource> kept = slot;
    EXPECT_FALSE(ForeignSourceFactory(kHandle, folder.File("prog.so"), slot));
    EXPECT_EQ(slot, kept);
  }
}

TEST(ForeignSourceFactory, CompanionNamesReplaceTheLastExtensionOfTheFileName) {
  EXPECT_EQ(CompanionFileName("/opt/a.b/prog.so", ".map"), "/opt/a.b/prog.map");
  EXPECT_EQ(CompanionFileName("/opt/a.b/prog", ".map"), "/opt/a.b/prog.map");
  EXPECT_EQ(CompanionFileName("/opt/a.b/.hidden", ".tds"), "/opt/a.b/.hidden.tds");
}

TEST(ForeignSourceFactory, TheResolverSplitsTheAnswersIntoUnitClassAndProcedure) {
  Folder folder;
  folder.Write("prog.map", kMap);
  folder.Write("other.tds", SampleTd32().Write());
  auto map = std::make_shared<TELDebugInfoMap>(kHandle, folder.File("prog.so"));
  auto td32 = std::make_shared<TELDebugInfoTD32>(kHandle, folder.File("other.so"));
  struct Case {
    TELDebugInfoSource *source;
    std::uint32_t offset;
    const char *unit, *cls, *procedure;
    int line;
    std::uint8_t kind;
  } cases[] = {
      {map.get(), 0x495, "Forms", "TApplication", "HandleException", 61, kEntryLine},
      {map.get(), 0x025, "System", "", "Halt", 101, kEntryLine},  // "System.Halt" in unit System
      {td32.get(), 0x4A0, "Forms", "TApplication", "HandleException", 0, kEntryUnit},
  };
  for (const auto &c : cases) {
    TResolveModule module;
    module.handle = kHandle;
    module.fileName = "prog.so";
    module.foreign = c.source;
    TZeriruStackEntry e;
    ResolveInModule(&module, At(c.offset), e);
    EXPECT_EQ(e.Kind, c.kind);
    EXPECT_EQ(e.UnitName, c.unit);
    EXPECT_EQ(e.ClassName, c.cls);
    EXPECT_EQ(e.ProcedureName, c.procedure);
    EXPECT_EQ(e.Line, c.line);
  }
}

}  // namespace
