/*
 * Tests how the crash reporter names a stack address. ApplyExportName splits an export symbol into
 * unit, class and procedure. ResolveInModule fills a TZeriruStackEntry from a module's debug
 * block, its foreign source or its exports, in the orders the tests show. Units of the reporter
 * itself are hidden unless SetHandlingOwnError(true) is in effect. LocationName joins an entry's
 * parts into one dotted name.
 */
#include "crash/report/EDebug.h"

#include <gtest/gtest.h>


namespace {

struct ExportCase {
  const char *name;
  std::uint8_t kind;
  const char *unitName;
  const char *className;
  const char *procedureName;
};

// Each row gives the kind and parts expected after ApplyExportName. For example,
// "@Forms@TApplication@HandleException$qqrp14System@TObject" yields unit "Forms.cpp", class
// "TApplication" and procedure "HandleException".
const ExportCase kExportCases[] = {
    {"@Forms@TApplication@HandleException$qqrp14System@TObject", 3, "Forms.cpp", "TApplication", "HandleException"},
    {"@Sys@@Foo$qqrv", 3, "Sys.cpp", "", "_Foo"},         // "@@": the second "@" becomes "_"
    {"@System@@HandleFinally$qqrv", 3, "System.cpp", "", "_HandleFinally"},
    {"@Unit1@TCls@@Go$qqrv@", 3, "Unit1.cpp", "TCls", "_Go"},
    {"@$xp$Forms$TForm", 2, "", "", "_$xp$Forms$TForm"},  // "@$": not a mangled routine, a plain name
    {"@Foo", 2, "", "", "_Foo"},                           // no "$": plain, its "@" made "_"
    {"Unit1.Proc", 3, "Unit1.cpp", "", "Proc"},
    {"Unit1.TCls.Method@4", 3, "Unit1.cpp", "TCls", "Method"},
    {"a.b.c.d", 1, "", "", ""},                            // four parts: module level
    {"plain_function", 2, "", "", "plain_function"},
    {"?Foo@@YAXXZ", 1, "", "", ""},                        // begins with "?": left alone
    {"_ZN11resolvetest7TSample5TwiceEi", 2, "", "resolvetest::TSample", "Twice"},
};

TEST(ExportNames, FollowTheNameRules) {
  for (const auto &c : kExportCases) {
    SCOPED_TRACE(c.name);
    TZeriruStackEntry e;
    e.Kind = kEntryModule;
    ApplyExportName(c.name, e);
    EXPECT_EQ(e.Kind, c.kind);
    EXPECT_EQ(e.UnitName, c.unitName);
    EXPECT_EQ(e.ClassName, c.className);
    EXPECT_EQ(e.ProcedureName, c.procedureName);
  }
}

// Ranges include their end: the export at 0x1000 with size 0x100 still covers 0x1100. Address
// 0x1015 lies in both "outer" and "inner", but the leftmost export, "outer", names it.
TEST(ExportNames, TheLeftmostExportHoldingTheAddressNamesIt) {
  TZeriruFunctionsList exports;
  exports.Add({"outer", 0x1000, 0x100});
  exports.Add({"inner", 0x1010, 0x10});
  exports.Add({"later", 0x2000, 0x20});
  exports.SortByAddress();
  TResolveModule module;
  module.handle = 0x400;
  module.fileName = "/lib/libx.so";
  module.exports = &exports;
  const std::pair<std::uintptr_t, const char *> cases[] = {
      {0x0FFF, ""}, {0x1000, "outer"}, {0x1015, "outer"}, {0x1100, "outer"},  // the end is inclusive
      {0x1101, ""}, {0x2020, "later"},  {0x2021, ""},
  };
  for (const auto &[address, name] : cases) {
    SCOPED_TRACE(address);
    TZeriruStackEntry e;
    ResolveInModule(&module, address, e);
    EXPECT_EQ(e.ProcedureName, name);
    // Kind is kEntryProcedure when a name was found and kEntryModule otherwise. Address and module
    // fields are filled in either case.
    EXPECT_EQ(e.Kind, *name ? kEntryProcedure : kEntryModule);
    EXPECT_EQ(e.Address, address);
    EXPECT_EQ(e.ModuleHandle, 0x400u);
    EXPECT_EQ(e.ModuleFileName, "/lib/libx.so");
  }
  TZeriruStackEntry e;
  // With no module, only the kind and the address are set.
  ResolveInModule(nullptr, 0x1234, e);
  EXPECT_EQ(e.Kind, kEntryNoModule);
  EXPECT_EQ(e.Address, 0x1234u);
}

// A foreign source that answers from a table.
class TableSource : public TELDebugInfoSource {
 public:
  TELLocationInfo answer;
  bool knows = true;
  int asked = 0;
  bool FindLocation(std::uintptr_t address, TELLocationInfo &info) override {
    ++asked;
    if (!knows) return false;
    info = answer;
    info.Address = address;
    return true;
  }
};

struct ForeignCase {
  const char *unitName, *sourceFile, *procedure;
  std::int32_t line, lineOffset;
  std::uint8_t kind;
  const char *wantUnit, *wantClass, *wantProcedure;
  std::uint32_t wantLineOffset;
};

TEST(ForeignSource, AnswersAreSplitIntoUnitClassAndProcedure) {
  // The rows show the following rules. The unit is the last path component, or the file name of
  // SourceFile when UnitName is empty. A leading unit name in the procedure is dropped, ignoring
  // case and extension. A negative LineOffset is stored as 0.
  const ForeignCase cases[] = {
      {"C:\\src\\Unit1.pas", "", "Unit1.TForm1.Button1Click", 42, 3, 4, "Unit1.pas", "TForm1", "Button1Click", 3},
      {"Unit1", "", "Unit1.Helper", 7, 1, 4, "Unit1", "", "Helper", 1},       // class equal to the unit: none
      {"Unit1.pas", "", "unit1.Helper", 7, 1, 4, "Unit1.pas", "", "Helper", 1},  // compared ignoring case
      {"Unit1.pas", "", "TOther.Helper", 0, 0, 3, "Unit1.pas", "TOther", "Helper", 0},
      {"", "/src/mod/file.cpp", "@Start", 0, 0, 3, "file.cpp", "", "_Start", 0},
      {"", "", "lonely", 0, 0, 2, "", "", "lonely", 0},
      {"u.cpp", "", "f", 9, -4, 4, "u.cpp", "", "f", 0},  // a negative offset is never kept
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.procedure);
    TableSource source;
    source.answer.UnitName = c.unitName;
    source.answer.SourceFile = c.sourceFile;
    source.answer.ProcedureName = c.procedure;
    source.answer.Line = c.line;
    source.answer.LineOffset = c.lineOffset;
    TResolveModule module;
    module.handle = 0x1000;
    module.foreign = &source;
    TZeriruStackEntry e;
    ResolveInModule(&module, 0x5555, e);
    EXPECT_EQ(e.Kind, c.kind);
    EXPECT_EQ(e.UnitName, c.wantUnit);
    EXPECT_EQ(e.ClassName, c.wantClass);
    EXPECT_EQ(e.ProcedureName, c.wantProcedure);
    EXPECT_EQ(e.Line, c.line);
    EXPECT_EQ(e.LineOffset, c.wantLineOffset);
  }
}

TEST(ForeignSource, AnAnswerWithoutProcedureFallsBackToTheExports) {
  TableSource source;
  source.answer.UnitName = "x.cpp";
  source.answer.Line = 5;
  TZeriruFunctionsList exports;
  exports.Add({"exported", 0x5000, 0x100});
  TResolveModule module;
  module.handle = 0x1000;
  module.foreign = &source;
  module.exports = &exports;
  TZeriruStackEntry e;
  ResolveInModule(&module, 0x5010, e);
  EXPECT_EQ(source.asked, 1);
  EXPECT_EQ(e.Kind, kEntryProcedure);
  EXPECT_EQ(e.ProcedureName, "exported");
  EXPECT_EQ(e.Line, 0);
}

TEST(HiddenUnits, TheReportersOwnUnitsAreHiddenUnlessItReportsItself) {
  // Two units of the block, ExceptionLog.cpp and Program.cpp. The assertions below show that
  // `hidden` resolves into ExceptionLog.cpp and `shown` into Program.cpp.
  std::vector<TBlockUnit> units{{"ExceptionLog.cpp", 100, 0, 0x40, {{0, 0, true, "TLog.Write"}}},
                                {"Program.cpp", 10, 0x40, 0x40, {{0, 0, true, "Main"}}}};
  const std::string data = WriteDebugBlock(units, "");
  TDebugBlock block(data, 6006);
  TableSource source;
  source.knows = false;
  TResolveModule module;
  module.handle = 0x7000;
  module.block = &block;
  module.foreign = &source;
  const std::uintptr_t hidden = 0x8000 + 0x10, shown = 0x8000 + 0x50;

  TZeriruStackEntry e;
  ResolveInModule(&module, hidden, e);
  EXPECT_EQ(e.Kind, kEntryModule);
  EXPECT_EQ(e.UnitName, "");
  EXPECT_EQ(e.ProcedureName, "");
  EXPECT_EQ(e.Line, 0);
  EXPECT_EQ(source.asked, 1);  // the foreign source is asked next

  ResolveInModule(&module, shown, e);
  EXPECT_EQ(e.Kind, kEntryLine);
  EXPECT_EQ(e.UnitName, "Program.cpp");

  // SetHandlingOwnError is global state, so it is reset right after the call; otherwise later
  // resolutions would also show the reporter's own units.
  SetHandlingOwnError(true);
  ResolveInModule(&module, hidden, e);
  SetHandlingOwnError(false);
  EXPECT_EQ(e.Kind, kEntryLine);
  EXPECT_EQ(e.UnitName, "ExceptionLog.cpp");
  EXPECT_EQ(e.ClassName, "TLog");
  EXPECT_EQ(e.Line, 100);
}

// LocationName drops the unit's extension, skips empty parts and joins the rest with dots. For
// example, "stl_vector.h" becomes "stl_vector" even when the class contains "::".
TEST(LocationName, JoinsUnitWithoutExtensionClassAndProcedure) {
  const std::tuple<const char *, const char *, const char *, const char *> cases[] = {
      {"Forms.cpp", "TApplication", "HandleException", "Forms.TApplication.HandleException"},
      {"Forms.cpp", "", "Run", "Forms.Run"},
      {"", "", "fopen", "fopen"},
      {"", "", "", ""},
      {"stl_vector.h", "std::vector<int>", "push_back", "stl_vector.std::vector<int>.push_back"},
  };
  for (const auto &[unit, cls, proc, want] : cases) {
    TZeriruStackEntry e;
    e.UnitName = unit;
    e.ClassName = cls;
    e.ProcedureName = proc;
    EXPECT_EQ(LocationName(e), want);
  }
}

}  // namespace
