// Modules without a debug block of their own resolved from DWARF: a library's own sections, a
// separate debug file by .gnu_debuglink, the C library's debug package by build-id; checked against
// addr2line. And a program that faults inside the C library, whose report names the library's code.
#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <gtest/gtest.h>
#include <libelf.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>

#include "crash/capture/ZeriruModulesList.h"
#include "crash/foreign/DwarfLines.h"
#include "crash/foreign/DwarfSource.h"
#include "crash/foreign/ForeignSources.h"
#include "crash/report/EDebug.h"
#include "platform/LoadedObjects.h"

namespace fs = std::filesystem;

namespace {

std::string RunCommand(const std::string &command, int *status = nullptr) {
  std::string out;
  if (FILE *p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    const int rc = ::pclose(p);
    if (status) *status = rc;
  }
  return out;
}

std::string BaseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

struct SourceLine {
  std::string file;  // base name; "?" when unknown
  int line = 0;
};

// addr2line's file and line of each address (file addresses of the ELF file). binutils' addr2line
// names the compilation unit's main file instead of the line table's for code from included files of
// DWARF 5 units (the C library's debug files): its lines are the reference, LLVM's addr2line gives the
// files as the line table has them.
std::vector<SourceLine> Addr2line(const std::string &file, const std::vector<std::uint64_t> &addresses,
                                  const char *tool = "llvm-addr2line") {
  std::string command = std::string(tool) + " -e '" + file + "'";
  for (auto a : addresses) {
    char hex[24];
    std::snprintf(hex, sizeof hex, " 0x%llx", static_cast<unsigned long long>(a));
    command += hex;
  }
  int status = -1;
  std::istringstream lines(RunCommand(command, &status));
  EXPECT_EQ(status, 0) << "addr2line (binutils) is needed";
  const std::regex form(R"(^(.*):(\?|\d+)(?: \(discriminator \d+\))?$)");
  std::vector<SourceLine> result;
  if (status != 0) return result;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, form)) {
      result.push_back({"?", 0});
      continue;
    }
    result.push_back({BaseName(m[1]), m[2] == "?" ? 0 : std::stoi(m[2])});
  }
  return result;
}

// The header of a section of an ELF file (all zero when the file has no such section).
GElf_Shdr SectionHeader(const std::string &file, const char *wanted) {
  GElf_Shdr found{};
  elf_version(EV_CURRENT);
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (Elf *elf = elf_begin(fd, ELF_C_READ, nullptr)) {
    std::size_t names = 0;
    elf_getshdrstrndx(elf, &names);
    for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
      GElf_Shdr shdr;
      gelf_getshdr(scn, &shdr);
      if (const char *n = elf_strptr(elf, names, shdr.sh_name); n && std::string(n) == wanted) found = shdr;
    }
    elf_end(elf);
  }
  ::close(fd);
  return found;
}

// File address and size of a section of an ELF file.
std::pair<std::uint64_t, std::uint64_t> SectionRange(const std::string &file, const char *wanted) {
  const GElf_Shdr shdr = SectionHeader(file, wanted);
  return {shdr.sh_addr, shdr.sh_size};
}

std::optional<platform::LoadedObject> ObjectOf(const void *address) {
  return platform::LoadedObjectOfAddress(reinterpret_cast<std::uintptr_t>(address));
}

class DwarfInProcess : public testing::Test {
 protected:
  // Resolution and the foreign sources hand themselves to the registry as the start-up does.
  void SetUp() override {
    InstallResolution();
    InstallForeignSources();
    StartModulesList();
  }
  void TearDown() override {
    StopModulesList();
    SetForeignSourceFactory(nullptr);
  }
};

TEST_F(DwarfInProcess, TheCLibraryIsReadFromItsDebugPackageByBuildId) {
  // strlen as this machine's processor runs it (the loader picked one of several).
  const void *strlenCode = ::dlsym(RTLD_DEFAULT, "strlen");
  const auto libc = ObjectOf(strlenCode);
  ASSERT_TRUE(libc.has_value());
  const auto debugFile = DwarfFileOf(libc->fileName);
  ASSERT_TRUE(debugFile.has_value()) << "libc6-dbg is installed by scripts/install-deps";
  EXPECT_EQ(debugFile->rfind("/usr/lib/debug/.build-id/", 0), 0u) << *debugFile;

  const auto address = reinterpret_cast<std::uintptr_t>(strlenCode) + 4;
  TZeriruStackEntry e;
  ResolveAddress(address, 0, e, false, true);
  const auto reference = Addr2line(libc->fileName, {address - libc->loadBias});
  ASSERT_EQ(reference.size(), 1u);
  EXPECT_EQ(e.Kind, kEntryLine);
  EXPECT_EQ(e.UnitName, reference[0].file);
  EXPECT_EQ(e.Line, reference[0].line);
  EXPECT_EQ(e.ProcedureName.rfind("__strlen", 0), 0u) << e.ProcedureName;
  EXPECT_GT(e.Line, 0);
}

TEST_F(DwarfInProcess, AgreesWithAddr2lineOnTheCLibrary) {
  const auto libc = ObjectOf(::dlsym(RTLD_DEFAULT, "strlen"));
  ASSERT_TRUE(libc.has_value());
  const auto [text, size] = SectionRange(libc->fileName, ".text");
  ASSERT_GT(size, 0u);
  std::mt19937_64 rng(18);
  std::vector<std::uint64_t> addresses(2000);
  for (auto &a : addresses) a = text + rng() % size;
  const auto files = Addr2line(libc->fileName, addresses);
  const auto lines = Addr2line(libc->fileName, addresses, "addr2line");
  ASSERT_EQ(files.size(), addresses.size()) << "llvm-addr2line is installed by scripts/install-deps";
  ASSERT_EQ(lines.size(), addresses.size()) << "addr2line (binutils) is needed";
  int sameFileAndLine = 0, sameLine = 0;
  std::vector<std::string> differ;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    TZeriruStackEntry e;
    ResolveAddress(libc->loadBias + addresses[i], 0, e, false, true);
    auto same = [&](const SourceLine &r, bool withFile) {
      return r.line == 0 ? e.Line == 0 : (!withFile || e.UnitName == r.file) && e.Line == r.line;
    };
    sameFileAndLine += same(files[i], true);
    sameLine += same(lines[i], false);
    if (!same(files[i], true) && differ.size() < 10)
      differ.push_back(files[i].file + ":" + std::to_string(files[i].line) + " / " + e.UnitName + ":" + std::to_string(e.Line));
  }
  const double share = static_cast<double>(sameFileAndLine) / static_cast<double>(addresses.size());
  const double lineShare = static_cast<double>(sameLine) / static_cast<double>(addresses.size());
  RecordProperty("agreement", std::to_string(share));
  RecordProperty("line_agreement_binutils", std::to_string(lineShare));
  std::cout << libc->fileName << ": file and line as llvm-addr2line: " << sameFileAndLine << " of " << addresses.size()
            << "; line as binutils addr2line: " << sameLine << "\n";
  for (const auto &d : differ) std::cout << "  differs: " << d << "\n";
  EXPECT_GE(share, 0.99);
  EXPECT_GE(lineShare, 0.99);
}

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/foreign-dwarf-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~Folder() { fs::remove_all(path_); }
  std::string File(const std::string &name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

TEST_F(DwarfInProcess, ALibraryFromItsOwnDwarfFromItsDebugLinkAndWithoutDebugInformation) {
  const std::string original = FOREIGN_TESTLIB_PATH;
  struct Case {
    const char *name;
    const char *make;  // run in the folder; ORIG is the built library
    bool lines;
  } cases[] = {
      {"own.so", "cp ORIG own.so", true},
      {"linked.so", "objcopy --only-keep-debug ORIG linked.debug && objcopy --strip-debug --add-gnu-debuglink=linked.debug ORIG linked.so", true},
      {"stripped.so", "objcopy --strip-debug ORIG stripped.so", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    std::string make = c.make;
    for (auto at = make.find("ORIG"); at != std::string::npos; at = make.find("ORIG")) make.replace(at, 4, "'" + original + "'");
    ASSERT_EQ(std::system(("cd '" + folder.File("") + "' && " + make).c_str()), 0);
    void *handle = ::dlopen(folder.File(c.name).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    const void *sum = ::dlsym(handle, "ForeignTestLibSum");
    const auto object = ObjectOf(sum);
    ASSERT_TRUE(object.has_value());
    const auto address = reinterpret_cast<std::uintptr_t>(sum) + 1;
    TZeriruStackEntry e;
    ResolveAddress(address, 0, e, false, true);
    EXPECT_EQ(e.ProcedureName, "ForeignTestLibSum");
    if (c.lines) {
      const auto reference = Addr2line(original, {address - object->loadBias});
      EXPECT_EQ(e.Kind, kEntryLine);
      EXPECT_EQ(e.UnitName, "ForeignTestLib.cpp");
      EXPECT_EQ(e.Line, reference.at(0).line);
    } else {
      // The dynamic symbol's name alone, as before any debug information.
      EXPECT_EQ(e.Kind, kEntryProcedure);
      EXPECT_EQ(e.Line, 0);
    }
    // A C++ member function of the library: class and procedure from its symbol.
    if (c.lines) {
      const auto [text, size] = SectionRange(original, ".text");
      bool seen = false;
      for (std::uint64_t a = text; a < text + size && !seen; a += 2) {
        TZeriruStackEntry m;
        ResolveAddress(object->loadBias + a, 0, m, false, true);
        if (m.ProcedureName == "Add") {
          seen = true;
          EXPECT_EQ(m.ClassName, "foreign_testlib::Accumulator");
          EXPECT_EQ(m.Kind, kEntryLine);
        }
      }
      EXPECT_TRUE(seen);
    }
    ::dlclose(handle);
    DropChangedModules();
  }
}

// The line tables read on their own, for the forms compilers and tools write: DWARF 4 and 5, and debug
// sections compressed the standard way (SHF_COMPRESSED) and the older GNU way (.zdebug_*). Every
// instruction address of the library against llvm-addr2line.
TEST(DwarfLines, EveryFormAgreesWithAddr2lineOnEveryAddress) {
  const std::string source = FOREIGN_TESTLIB_SOURCE;
  const char *cases[][2] = {
      {"dwarf4.so", "c++ -shared -fPIC -O1 -gdwarf-4 SRC -o dwarf4.so"},
      {"dwarf5.so", "c++ -shared -fPIC -O1 -gdwarf-5 SRC -o dwarf5.so"},
      {"zlib.so", "c++ -shared -fPIC -O1 -gdwarf-5 SRC -o plain.so && objcopy --compress-debug-sections=zlib plain.so zlib.so"},
      {"gnu.so", "c++ -shared -fPIC -O1 -gdwarf-4 SRC -o plain.so && objcopy --compress-debug-sections=zlib-gnu plain.so gnu.so"},
  };
  for (const auto &[name, make] : cases) {
    SCOPED_TRACE(name);
    Folder folder;
    std::string command = make;
    for (auto at = command.find("SRC"); at != std::string::npos; at = command.find("SRC")) command.replace(at, 3, "'" + source + "'");
    ASSERT_EQ(std::system(("cd '" + folder.File("") + "' && " + command).c_str()), 0) << command;
    const std::string file = folder.File(name);
    TDwarfLines lines;
    ASSERT_TRUE(lines.Open(file));
    const auto [text, size] = SectionRange(file, ".text");
    ASSERT_GT(size, 0u);
    std::vector<std::uint64_t> addresses;
    for (std::uint64_t a = text; a < text + size; ++a) addresses.push_back(a);
    const auto reference = Addr2line(file, addresses);
    ASSERT_EQ(reference.size(), addresses.size());
    int differ = 0;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const auto found = lines.Find(addresses[i]);
      const int line = found ? found->Line : 0;
      const std::string base = found ? BaseName(found->File) : "?";
      if (reference[i].line == 0 ? line != 0 : (line != reference[i].line || base != reference[i].file)) {
        if (++differ <= 5)
          ADD_FAILURE() << std::hex << addresses[i] << std::dec << ": " << reference[i].file << ":" << reference[i].line << " / "
                        << base << ":" << line;
      }
    }
    EXPECT_EQ(differ, 0) << "of " << addresses.size();
  }
  // Not an ELF file, and an ELF file without line tables.
  Folder folder;
  const std::string text = folder.File("text"), bare = folder.File("bare.so");
  ASSERT_EQ(std::system(("echo plain > '" + text + "' && objcopy --strip-debug '" + std::string(FOREIGN_TESTLIB_PATH) + "' '" + bare + "'").c_str()), 0);
  EXPECT_FALSE(TDwarfLines().Open(text));
  EXPECT_FALSE(TDwarfLines().Open(bare));
  EXPECT_FALSE(TDwarfLines().Open(folder.File("missing")));
}

// Damaged line tables (lengths, counts, opcodes and forms overwritten with random bytes) are read within
// their section: a lookup answers or does not, and never reads past the section. The damaged section is
// compressed again, so that it is inflated into a buffer of its own size, where the sanitizer run sees
// any read past it.
TEST(DwarfLines, DamagedTablesAreReadWithinTheirSection) {
  Folder folder;
  const std::string plain = folder.File("plain.so"), damagedPlain = folder.File("damaged-plain.so"),
                    damaged = folder.File("damaged.so");
  ASSERT_EQ(std::system(("c++ -shared -fPIC -O1 -gdwarf-5 '" + std::string(FOREIGN_TESTLIB_SOURCE) + "' -o '" + plain + "'").c_str()), 0);
  const GElf_Shdr lines = SectionHeader(plain, ".debug_line");
  const std::uint64_t at = lines.sh_offset, size = lines.sh_size;
  ASSERT_GT(size, 0u);
  std::ifstream in(plain, std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto [text, textSize] = SectionRange(plain, ".text");
  std::mt19937_64 rng(31);
  int answered = 0;
  for (int round = 0; round < 150; ++round) {
    std::string bytes = original;
    const int changes = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < changes; ++i) {
      const std::size_t where = at + rng() % size;
      bytes[where] = static_cast<char>(round % 3 == 0 ? 0xff : rng() & 0xff);
    }
    std::ofstream(damagedPlain, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(std::system(("objcopy --compress-debug-sections=zlib '" + damagedPlain + "' '" + damaged + "'").c_str()), 0);
    TDwarfLines lines;
    if (!lines.Open(damaged)) continue;
    for (std::uint64_t a = text; a < text + textSize; a += 7) answered += lines.Find(a).has_value();
  }
  EXPECT_GT(answered, 0) << "no damaged table answered at all: the damage is too coarse to test anything";
}

TEST(DwarfFault, AReportOfAFaultInsideStrlenNamesTheLibraryCodeWithFileAndLine) {
  Folder folder;
  int status = -1;
  const std::string out = RunCommand("XDG_DATA_HOME='" + folder.File("data") + "' XDG_CONFIG_HOME='" + folder.File("config") +
                                  "' '" LIBCFAULT_PATH "' 16 2>&1",
                              &status);
  EXPECT_NE(status, 0);
  // The faulting frame: |address|libc.so.6|unit|class|procedure|line[offset]|
  const std::regex frame(R"(\|([0-9A-F]{16})\|libc\.so\.6 *\|([^|]+?) *\| *\|(__strlen\w*) *\|(\d+)\[\d+\] *\|)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, frame)) << out;
  const std::string unit = m[2];
  const int line = std::stoi(m[4]);
  // The module list gives libc's handle (its load base): addr2line on that file address.
  const std::regex module(R"(\|([0-9A-F]{16})\|libc\.so\.6 *\|[^\n]*\|(/[^|]*?) *\|)");
  std::smatch mm;
  ASSERT_TRUE(std::regex_search(out, mm, module)) << out;
  const std::uint64_t address = std::stoull(m[1], nullptr, 16), base = std::stoull(mm[1], nullptr, 16);
  const auto reference = Addr2line(std::string(mm[2]) + "/libc.so.6", {address - base});
  ASSERT_EQ(reference.size(), 1u);
  EXPECT_EQ(unit, reference[0].file);
  EXPECT_EQ(line, reference[0].line);
  // The program's own frame below it is named from its own debug block.
  EXPECT_NE(out.find("MeasureBadText"), std::string::npos);
}

}  // namespace
