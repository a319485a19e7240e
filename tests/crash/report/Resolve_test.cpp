// Resolution of real code: this test program and a library carry debug blocks written by
// zeriru-embed from their line tables; addresses are resolved in this process, from the files, by
// the zeriru tool, and checked against addr2line.
#include <dlfcn.h>
#include <elf.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>

#include "crash/capture/CurrentModule.h"
#include "crash/report/EDebug.h"
#include "crash/capture/ZeriruCallStack.h"
#include "crash/report/ELogManager.h"
#include "crash/report/ModuleFile.h"
#include "platform/LoadedObjects.h"

namespace {

// This holds the line of LocalRoutine's header. The return statement is expected two lines below
// it, so a line added between them changes what the tests expect.
constexpr int kLocalRoutineHeader = __LINE__ + 1;
__attribute__((noinline)) int LocalRoutine(int v) {
  // The empty asm with a memory clobber is a compiler barrier. Together with noinline, it keeps a
  // real routine at its own address.
  asm volatile("" ::: "memory");
  return v + 1;  // the entry's line: the last row at its address
}

struct CommandResult {
  int status = -1;
  std::string output;
};

// popen failure leaves status -1. All output is read until EOF before pclose, and a child that
// does not exit normally also gives -1.
CommandResult RunCommand(const std::string &command) {
  CommandResult result;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class Library {
 public:
  // Opens the library with every symbol bound at once and none shared globally; the destructor
  // closes it only if it opened.
  explicit Library(const char *path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) ::dlclose(handle_);
  }
  bool Loaded() const { return handle_ != nullptr; }
  // The library exports helpers that report Twice's address and line; a missing symbol gives 0 or
  // -1.
  std::uintptr_t TwiceAddress() const {
    auto f = reinterpret_cast<void *(*)()>(::dlsym(handle_, "ResolveTestLibTwiceAddress"));
    return f ? reinterpret_cast<std::uintptr_t>(f()) : 0;
  }
  int TwiceLine() const {
    auto f = reinterpret_cast<int (*)()>(::dlsym(handle_, "ResolveTestLibTwiceLine"));
    return f ? f() : -1;
  }

 private:
  void *handle_;
};

// Lines from the routine's header line; a routine without a frame counts from the line before it.
std::uint32_t ExpectedLineOffset(std::uintptr_t address, int headerLine, int line) {
  // An optional four-byte prefix pattern is skipped first. One of two byte patterns then marks a
  // frame. For a header h and a line h+2, the offset is 2 with a frame and 3 without.
  auto *p = reinterpret_cast<const std::uint8_t *>(address);
  if (p[0] == 0xF3 && p[1] == 0x0F && p[2] == 0x1E && p[3] == 0xFA) p += 4;
  const bool frame = p[0] == 0x53 || (p[0] == 0x55 && p[1] == 0x48 && p[2] == 0x89 && p[3] == 0xE5);
  return static_cast<std::uint32_t>(line - (frame ? headerLine : headerLine - 1));
}

class ResolveInProcess : public testing::Test {
 protected:
  // Resolution hands itself to the registry as the reporter's start-up does.
  void SetUp() override {
    // Registry and resolution are set up for each test. TearDown stops the registry and clears
    // both hooks, so a receiver or factory set in one test never reaches the next.
    InstallResolution();
    StartModulesList();
  }
  void TearDown() override {
    StopModulesList();
    SetPasswordRequestReceivers(nullptr);
    SetForeignSourceFactory(nullptr);
  }
};

TEST_F(ResolveInProcess, NamesARoutineOfThisProgramWithItsLine) {
  const auto address = reinterpret_cast<std::uintptr_t>(&LocalRoutine);
  TZeriruStackEntry e;
  e.Source = TStackEntrySource::FaultAddress;
  // The leak fields are set beforehand to show that ResolveAddress zeroes the entry; only Source
  // survives.
  e.IsLeak = true;
  e.LeakCount = 3;
  // The thread id, 77, and the two flags, true and false, come back in the entry as ThreadId,
  // IsFaultAddress and IsLiveStack.
  ResolveAddress(address, 77, e, true, false);
  EXPECT_EQ(e.Kind, kEntryLine);
  EXPECT_EQ(e.UnitName, "Resolve_test.cpp");
  // LocalRoutine is in an unnamed namespace, so its class part is "(anonymous namespace)".
  EXPECT_EQ(e.ClassName, "(anonymous namespace)");
  EXPECT_EQ(e.ProcedureName, "LocalRoutine");
  EXPECT_EQ(e.Line, kLocalRoutineHeader + 2);
  EXPECT_EQ(e.LineOffset, ExpectedLineOffset(address, kLocalRoutineHeader, kLocalRoutineHeader + 2));
  EXPECT_EQ(e.Address, address);
  EXPECT_EQ(e.ThreadId, 77u);
  EXPECT_TRUE(e.IsFaultAddress);
  EXPECT_FALSE(e.IsLiveStack);
  EXPECT_FALSE(e.IsLeak);  // the entry is zeroed first
  EXPECT_EQ(e.LeakCount, 0);
  EXPECT_EQ(e.Source, TStackEntrySource::FaultAddress);  // how the scan found it stays
  EXPECT_EQ(e.ModuleHandle, CurrentModuleHandle());
  // The location joins the unit without its extension, the class and the procedure with dots.
  EXPECT_EQ(LocationName(e), "Resolve_test.(anonymous namespace).LocalRoutine");
}

TEST_F(ResolveInProcess, HidesTheReportersOwnUnits) {
  // The reporter's own units are hidden by default: the address gets only module kind, with no
  // unit or line. SetHandlingOwnError(true) lifts that, and it is reset straight away so later
  // calls hide again.
  const auto address = reinterpret_cast<std::uintptr_t>(&ResolveAddressWithForeign);  // EDebug.cpp
  TZeriruStackEntry e;
  ResolveAddress(address, 0, e, false, true);
  EXPECT_EQ(e.Kind, kEntryModule);
  EXPECT_EQ(e.UnitName, "");
  EXPECT_EQ(e.Line, 0);
  SetHandlingOwnError(true);
  ResolveAddress(address, 0, e, false, true);
  SetHandlingOwnError(false);
  EXPECT_EQ(e.Kind, kEntryLine);
  EXPECT_EQ(e.UnitName, "EDebug.cpp");
  EXPECT_EQ(e.ProcedureName, "ResolveAddressWithForeign");
}

TEST_F(ResolveInProcess, AnAddressInNoModuleIsKindZero) {
  TZeriruStackEntry e;
  // 0x10 lies in no loaded module, so the entry keeps the address and has handle 0.
  ResolveAddress(0x10, 5, e, false, true);
  EXPECT_EQ(e.Kind, kEntryNoModule);
  EXPECT_EQ(e.Address, 0x10u);
  EXPECT_EQ(e.ModuleHandle, 0u);
}

TEST_F(ResolveInProcess, TheModulesOwnPasswordOpensItsNames) {
  Library lib(RESOLVE_TESTLIB_OPEN);
  ASSERT_TRUE(lib.Loaded());
  TZeriruStackEntry e;
  ResolveAddress(lib.TwiceAddress(), 0, e, false, true);
  EXPECT_EQ(e.Kind, kEntryLine);
  EXPECT_EQ(e.UnitName, "ResolveTestLib.cpp");
  EXPECT_EQ(e.ClassName, "resolvetest::TSample");
  EXPECT_EQ(e.ProcedureName, "Twice");
  EXPECT_EQ(e.Line, lib.TwiceLine());
  // The library's Twice has its header two lines above its line, as LocalRoutine does here.
  EXPECT_EQ(e.LineOffset, ExpectedLineOffset(lib.TwiceAddress(), lib.TwiceLine() - 2, lib.TwiceLine()));
  const TZeriruModuleInfo *module = FindModuleOfAddress(lib.TwiceAddress());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->DebugPassword, "segredo");
  EXPECT_TRUE(module->DebugPasswordValid);
}

TEST_F(ResolveInProcess, WithoutThePasswordNamesStayEncipheredAndLinesRight) {
  Library lib(RESOLVE_TESTLIB_CLOSED);
  ASSERT_TRUE(lib.Loaded());
  TZeriruStackEntry e;
  ResolveAddress(lib.TwiceAddress(), 0, e, false, true);
  EXPECT_EQ(e.Kind, kEntryLine);
  EXPECT_EQ(e.Line, lib.TwiceLine());
  // Without the password, lines still resolve, but names stay enciphered: they start with "?" and
  // the unit with "?p".
  EXPECT_EQ(e.UnitName.substr(0, 2), "?p");
  EXPECT_EQ(e.ProcedureName.substr(0, 1), "?");
  EXPECT_EQ(e.ProcedureName.find("Twice"), std::string::npos);
  const TZeriruModuleInfo *module = FindModuleOfAddress(lib.TwiceAddress());
  ASSERT_NE(module, nullptr);
  EXPECT_FALSE(module->DebugPasswordValid);
}

TEST_F(ResolveInProcess, TheProgramsReceiversCanSupplyThePassword) {
  Library lib(RESOLVE_TESTLIB_CLOSED);
  ASSERT_TRUE(lib.Loaded());
  std::string askedWith = "not asked";
  // The receiver is asked with an empty current password, and the password it returns opens the
  // names.
  SetPasswordRequestReceivers([&](const TZeriruModuleInfo &, const std::string &current, const void *) {
    askedWith = current;
    return std::string("segredo");
  });
  TZeriruStackEntry e;
  ResolveAddress(lib.TwiceAddress(), 0, e, false, true);
  EXPECT_EQ(askedWith, "");
  EXPECT_EQ(e.UnitName, "ResolveTestLib.cpp");
  EXPECT_EQ(e.ProcedureName, "Twice");
}

TEST_F(ResolveInProcess, AModuleWithoutBlockIsNamedByItsExports) {
  Library lib(RESOLVE_TESTLIB_PLAIN);
  ASSERT_TRUE(lib.Loaded());
  TZeriruStackEntry e;
  // Two bytes into Twice is still inside the exported routine. Without a debug block, only the
  // procedure kind is found, with no unit or line.
  ResolveAddress(lib.TwiceAddress() + 2, 0, e, false, true);
  EXPECT_EQ(e.Kind, kEntryProcedure);
  EXPECT_EQ(e.UnitName, "");
  EXPECT_EQ(e.ClassName, "resolvetest::TSample");
  EXPECT_EQ(e.ProcedureName, "Twice");
  EXPECT_EQ(e.Line, 0);
}

// Answers every address with one fixed location. The expectations show the path cut to its file
// name and the first dotted part dropped.
class OneAnswerSource : public TELDebugInfoSource {
 public:
  bool FindLocation(std::uintptr_t address, TELLocationInfo &info) override {
    info.Address = address;
    info.UnitName = "/somewhere/Companion.cpp";
    info.ProcedureName = "Companion.TFound.Here";
    info.Line = 321;
    info.LineOffset = 4;
    return true;
  }
};

TEST_F(ResolveInProcess, WithForeignLooksForAForeignSourceOnce) {
  Library lib(RESOLVE_TESTLIB_PLAIN);
  ASSERT_TRUE(lib.Loaded());
  const TZeriruModuleInfo *module = FindModuleOfAddress(lib.TwiceAddress());
  ASSERT_NE(module, nullptr);
  // The module's header is inside the module but in no exported routine, so plain resolution gives
  // only module kind.
  const std::uintptr_t header = module->ModuleHandle + 8;  // in the module, named by no export
  int made = 0;
  SetForeignSourceFactory([&](const TZeriruModuleInfo &) {
    ++made;
    return std::make_shared<OneAnswerSource>();
  });
  TZeriruStackEntry e;
  ResolveAddress(header, 0, e, false, true);
  EXPECT_EQ(e.Kind, kEntryModule);
  // The foreign source is made once for the module and kept: the second call does not call the
  // factory again.
  ResolveAddressWithForeign(header, e);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(e.Kind, kEntryLine);
  EXPECT_EQ(e.UnitName, "Companion.cpp");
  EXPECT_EQ(e.ClassName, "TFound");
  EXPECT_EQ(e.ProcedureName, "Here");
  EXPECT_EQ(e.Line, 321);
  ResolveAddressWithForeign(header, e);
  EXPECT_EQ(made, 1);
}

// The .text section of an ELF file: address and size.
std::pair<std::uint64_t, std::uint64_t> TextSection(const std::string &fileName) {
  // Reads the ELF64 header, then the section headers, then the section-name table, and returns the
  // address and size of .text, or {0, 0} if it is absent.
  std::ifstream in(fileName, std::ios::binary);
  Elf64_Ehdr eh{};
  in.read(reinterpret_cast<char *>(&eh), sizeof eh);
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  in.seekg(static_cast<std::streamoff>(eh.e_shoff));
  in.read(reinterpret_cast<char *>(sections.data()), static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr)));
  const Elf64_Shdr &names = sections.at(eh.e_shstrndx);
  std::string table(names.sh_size, '\0');
  in.seekg(static_cast<std::streamoff>(names.sh_offset));
  in.read(table.data(), static_cast<std::streamsize>(table.size()));
  for (const auto &s : sections)
    if (std::strcmp(table.c_str() + s.sh_name, ".text") == 0) return {s.sh_addr, s.sh_size};
  return {0, 0};
}

// The programs measured: this test program, and the application when the build has it (both carry the
// block that zeriru-embed wrote at their link).
std::vector<std::string> MeasuredPrograms() {
  // A second program is measured only when BALANCOS_PATH is defined at build time.
  std::vector<std::string> programs{platform::MainProgramFileName()};
#ifdef BALANCOS_PATH
  programs.push_back(BALANCOS_PATH);
#endif
  return programs;
}

class AgreementWithAddr2line : public testing::TestWithParam<std::string> {};

TEST_P(AgreementWithAddr2line, OnFileAndLineOfRandomCodeAddresses) {
  const std::string self = GetParam();
  TModuleFile file;
  ASSERT_TRUE(file.Open(self));
  ASSERT_TRUE(file.HasDebugData());
  const auto [text, size] = TextSection(self);
  ASSERT_GT(size, 0u);
  // The fixed seed makes the 2000 addresses the same on every run.
  std::mt19937_64 rng(4);
  std::vector<std::uint64_t> addresses(2000);
  for (auto &a : addresses) a = text + rng() % size;

  // One addr2line call takes every address and prints one line per address, in order.
  std::string command = "addr2line -e '" + self + "'";
  for (auto a : addresses) {
    char hex[24];
    std::snprintf(hex, sizeof hex, " 0x%llx", static_cast<unsigned long long>(a));
    command += hex;
  }
  const CommandResult reference = RunCommand(command);
  ASSERT_EQ(reference.status, 0) << "addr2line (binutils) is needed";
  std::istringstream lines(reference.output);
  // The regex matches "path:line", with an optional discriminator; "?" or "0" means no line is
  // known.
  const std::regex form(R"(^(.*):(\?|\d+)(?: \(discriminator \d+\))?$)");
  int agree = 0;
  std::vector<std::string> differ;
  for (auto a : addresses) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, form)) << line;
    const std::string path = m[1], number = m[2];
    // When there is no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is
    // kept.
    const std::string name = path.substr(path.rfind('/') + 1);
    const TZeriruStackEntry e = file.Resolve(a);
    bool same;
    if (number == "?" || number == "0") {
      same = e.Line == 0;  // neither knows a line
    } else {
      // A file name without extension (a standard header) gets the unit extension like any unit.
      same = (e.UnitName == name || e.UnitName == name + std::string(fault_log::kUnitSourceExtension)) && e.Line == std::stoi(number);
    }
    if (same) ++agree;
    else if (differ.size() < 10) differ.push_back(line + " / " + e.UnitName + ":" + std::to_string(e.Line));
  }
  // At least 1980 of the 2000 addresses must agree: 1980 gives 0.99 and passes, 1979 gives 0.9895
  // and fails. At most 10 differences are printed.
  const double share = static_cast<double>(agree) / static_cast<double>(addresses.size());
  RecordProperty("agreement", std::to_string(share));
  std::cout << self << ": agreement with addr2line: " << agree << " of " << addresses.size() << " (" << share * 100 << " %)\n";
  for (const auto &d : differ) std::cout << "  differs: " << d << "\n";
  EXPECT_GE(share, 0.99);
}

INSTANTIATE_TEST_SUITE_P(Programs, AgreementWithAddr2line, testing::ValuesIn(MeasuredPrograms()),
                         [](const testing::TestParamInfo<std::string> &info) {
                           // Test names come from the index: 0 is this program, and any other
                           // index is the application.
                           return info.index == 0 ? std::string("ThisTestProgram") : std::string("Balancos");
                         });

// The same code is resolved from the file and in the process. A file address a maps in memory to
// handle + (a - Base()).
TEST_F(ResolveInProcess, ThisProcessAndTheFileResolveAlike) {
  const std::string self = platform::MainProgramFileName();
  TModuleFile file;
  ASSERT_TRUE(file.Open(self));
  const auto [text, size] = TextSection(self);
  const std::uintptr_t handle = CurrentModuleHandle();
  std::mt19937_64 rng(8);
  int compared = 0;
  for (int i = 0; i < 300; ++i) {
    const std::uint64_t a = text + rng() % size;
    const TZeriruStackEntry fromFile = file.Resolve(a);
    TZeriruStackEntry live;
    ResolveAddress(handle + (a - file.Base()), 0, live, false, true);
    SCOPED_TRACE(testing::Message() << "file address 0x" << std::hex << a);
    // Reporter units are hidden in the process but not in the file. Those addresses must give
    // module kind live and are left out of the comparison.
    if (fromFile.Kind == kEntryLine && IsHiddenUnit(fromFile.UnitName)) {
      EXPECT_EQ(live.Kind, kEntryModule);
      continue;
    }
    ++compared;
    EXPECT_EQ(live.Kind, fromFile.Kind);
    EXPECT_EQ(live.UnitName, fromFile.UnitName);
    EXPECT_EQ(live.ClassName, fromFile.ClassName);
    EXPECT_EQ(live.ProcedureName, fromFile.ProcedureName);
    EXPECT_EQ(live.Line, fromFile.Line);
    EXPECT_EQ(live.LineOffset, fromFile.LineOffset);
  }
  // At least 50 of the 300 addresses must be compared, so that skipping hidden units cannot make
  // the test empty.
  EXPECT_GT(compared, 50);
}

class ResolveCommand : public testing::Test {
 protected:
  // The offset of the library's Twice, counted from its base + 0x1000.
  static std::string TwiceOffset(const char *libraryPath) {
    // The offset is Twice's address minus the load base from dladdr, minus 0x1000. For example,
    // Twice at base + 0x1234 gives "0x234".
    Library lib(libraryPath);
    Dl_info info{};
    ::dladdr(reinterpret_cast<void *>(lib.TwiceAddress()), &info);
    TModuleFile file;
    file.Open(libraryPath);
    const std::uint64_t offset = lib.TwiceAddress() - reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 0x1000;
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(offset));
    return hex;
  }
};

TEST_F(ResolveCommand, PrintsUnitClassProcedureAndLinePerOffset) {
  const std::string offset = TwiceOffset(RESOLVE_TESTLIB_OPEN);
  Library lib(RESOLVE_TESTLIB_OPEN);
  // The tool prints one tab-separated line per offset: the offset, unit, class, procedure and
  // line, then more columns. The offset 0x0 also gets its own line.
  const auto r = RunCommand(std::string(ZERIRU_TOOL_PATH) + " resolve --password segredo " + RESOLVE_TESTLIB_OPEN +
                            " " + offset + " 0x0 2>/dev/null");
  ASSERT_EQ(r.status, 0);
  const std::string want = offset + "\tResolveTestLib.cpp\tresolvetest::TSample\tTwice\t" +
                           std::to_string(lib.TwiceLine()) + "\t";
  EXPECT_EQ(r.output.substr(0, want.size()), want) << r.output;
  EXPECT_NE(r.output.find("\n0x0\t"), std::string::npos) << r.output;
}

TEST_F(ResolveCommand, AWrongPasswordShowsEncipheredNamesAndSaysSo) {
  const std::string offset = TwiceOffset(RESOLVE_TESTLIB_CLOSED);
  // Stderr is merged into stdout so the password warning can be checked; the enciphered names
  // still print with status 0.
  const auto r = RunCommand(std::string(ZERIRU_TOOL_PATH) + " resolve --password errada " + RESOLVE_TESTLIB_CLOSED +
                            " " + offset + " 2>&1");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("password does not open"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\t?p"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Twice"), std::string::npos) << r.output;
}

TEST_F(ResolveCommand, RefusesBadOffsetsAndFiles) {
  const std::string tool = ZERIRU_TOOL_PATH;
  // An offset without 0x, bad hex and a missing file each exit with 1; no offset at all exits with
  // 2.
  EXPECT_EQ(RunCommand(tool + " resolve " + RESOLVE_TESTLIB_OPEN + " 1234 2>/dev/null").status, 1);
  EXPECT_EQ(RunCommand(tool + " resolve " + RESOLVE_TESTLIB_OPEN + " 0xZZ 2>/dev/null").status, 1);
  EXPECT_EQ(RunCommand(tool + " resolve /nonexistent/file 0x10 2>/dev/null").status, 1);
  EXPECT_EQ(RunCommand(tool + " resolve " + RESOLVE_TESTLIB_OPEN + " 2>/dev/null").status, 2);
  // A file without reporter data is named by its exports.
  const std::string offset = TwiceOffset(RESOLVE_TESTLIB_PLAIN);
  const auto r = RunCommand(tool + " resolve " + RESOLVE_TESTLIB_PLAIN + " " + offset + " 2>/dev/null");
  EXPECT_EQ(r.status, 0);
  // A file without a debug block prints "-" for the unit and 0 for the line and the last column.
  EXPECT_EQ(r.output, offset + "\t-\tresolvetest::TSample\tTwice\t0\t0\n");
}

}  // namespace
