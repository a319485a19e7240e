// What a real fault's report says of the process, checked against the process itself: the fault
// program copies /proc/self/maps just before its main thread faults, with a thread of its own thread
// class and a plain one registered; the report is read back from the fault log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crash/report/ELogManager.h"
#include "tests/crash/capture/FaultProgramRun.h"
#include "tests/support/ZoneGuard.h"

namespace {

using namespace faultprog_test;

// One line of /proc/self/maps: the address range [start, end), the permission letters and the
// path, which is empty for anonymous mappings.
struct Mapping {
  std::uintptr_t start = 0, end = 0;
  std::string permissions, path;
};

std::vector<Mapping> ParseMaps(const std::string &text) {
  std::vector<Mapping> maps;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Mapping m;
    char perms[8] = {};
    unsigned long start = 0, end = 0;
    int pathAt = 0;
    // The fields are start-end, permissions, offset, device, inode and path. The three middle
    // fields are skipped and %n records where the path begins. For "400000-401000 r-xp 0 08:01 12
    // /bin/x" the path is "/bin/x". Lines with fewer than three conversions are dropped.
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3) continue;
    m.start = start;
    m.end = end;
    m.permissions = perms;
    // pathAt stays 0 if scanning stopped before %n. That case is guarded so that substr is never
    // given a position past the line.
    if (pathAt > 0 && static_cast<std::size_t>(pathAt) <= line.size())
      m.path = line.substr(static_cast<std::size_t>(pathAt));
    maps.push_back(m);
  }
  return maps;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Trailing carriage returns are stripped, so "Heading:\r" still equals "Heading:".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The lines after the heading's rule up to the empty line.
std::vector<std::string> Section(const std::string &report, const std::string &heading) {
  std::vector<std::string> lines = Lines(report), section;
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != heading + ":") ++i;
  // The index skips the heading and its rule line. If the heading is absent, i is already past the
  // end and the section is empty.
  for (i += 2; i < lines.size() && !lines[i].empty(); ++i) section.push_back(lines[i]);
  return section;
}

std::vector<std::string> Cells(const std::string &row) {
  std::vector<std::string> cells;
  // The leading '|' is dropped and the rest is split on '|'. Each cell loses only its trailing
  // spaces, so "|a  |b |" gives "a" and "b". An all-space cell becomes "".
  std::istringstream in(row.substr(1));
  for (std::string cell; std::getline(in, cell, '|');) {
    const auto end = cell.find_last_not_of(' ');
    cells.push_back(end == std::string::npos ? "" : cell.substr(0, end + 1));
  }
  return cells;
}

// Paths are resolved through links so that names from the maps and from the report compare equal.
// If resolution fails, the path is kept as given.
std::string Canonical(const std::string &path) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(path, ec);
  return ec ? path : real.string();
}

struct ChildRun {
  bool finished = false;
  std::string standardError, report, maps;
};

// Runs one case of a fault program with the reporter's own processing and reads back its report.
ChildRun RunReport(const std::string &program, const std::string &which, std::vector<std::string> extra) {
  ChildRun run;
  // The folder name holds the case and the pid, so parallel runs do not share files. Leftovers
  // from an earlier run are removed first.
  const std::string folder = ::testing::TempDir() + "truthful_report_" + which + "_" + std::to_string(getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The fault log is expected in the output folder, named after the program's file name plus
  // ".elf".
  const std::string log = folder + "/" + std::filesystem::path(program).filename().string() + ".elf";
  std::vector<std::string> args = {program, which, folder + "/records", "--real", "--output=" + folder,
                                   "--maps=" + folder + "/maps"};
  args.insert(args.end(), extra.begin(), extra.end());
  SpawnOptions options;
  options.standardOutput = "/dev/null";
  options.standardError = folder + "/stderr";
  options.folder = folder;
  const pid_t child = SpawnProgram(program, args, options);
  int status = 0;
  // A child id of 0 means the spawn failed. WaitBounded keeps a hung child from stopping the test.
  run.finished = child != 0 && WaitBounded(child, status);
  run.standardError = ReadFile(folder + "/stderr");
  run.maps = ReadFile(folder + "/maps");
  if (std::filesystem::exists(log)) {
    TLogFile file(log, true);
    // A report is taken only when the log holds exactly one entry. Otherwise report stays empty
    // and the test's SetUp fails.
    if (file.Count() == 1) run.report = file.Entry(0);
  }
  std::filesystem::remove_all(folder);
  return run;
}

ChildRun RunThreadsAndMaps() {
  return RunReport(FAULTPROG_PATH, "threads-and-maps", {"--log-options=0x30", "--stack-options=0x0F"});
}

class TruthfulReport : public ::testing::Test {
 protected:
  // The child runs once for the whole suite. SetUp repeats its checks before each test, so every
  // test fails with the child's stderr if the run went wrong.
  static void SetUpTestSuite() { run_ = new ChildRun(RunThreadsAndMaps()); }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(run_->finished) << "hung; stderr: " << run_->standardError;
    ASSERT_FALSE(run_->report.empty()) << run_->standardError;
    ASSERT_FALSE(run_->maps.empty());
  }
  static ChildRun *run_;
};
ChildRun *TruthfulReport::run_ = nullptr;

TEST_F(TruthfulReport, ModulesTableListsEveryLoadedModule) {
  // Loaded modules: the files with executable mappings.
  std::set<std::string> loaded;
  for (const auto &m : ParseMaps(run_->maps))
    if (!m.path.empty() && m.path[0] == '/' && m.permissions.find('x') != std::string::npos)
      loaded.insert(Canonical(m.path));
  // Requiring more than three modules keeps the comparison below from passing over a near-empty or
  // unparsed maps copy.
  ASSERT_GT(loaded.size(), 3u) << run_->maps;

  std::set<std::string> listed;
  const auto rows = Section(run_->report, "Modules Information");
  ASSERT_GE(rows.size(), 3u) << run_->report;
  // Starting at 2 skips the header row and its rule. The i + 1 bound also leaves out the last row
  // of the section.
  for (std::size_t i = 2; i + 1 < rows.size(); ++i) {  // after the header row and its rule
    const auto cells = Cells(rows[i]);
    ASSERT_EQ(cells.size(), 7u) << rows[i];
    // The seventh cell holds the folder and the second the file name; together they give a path
    // comparable with the maps.
    listed.insert(Canonical(cells[6] + "/" + cells[1]));
  }
  for (const auto &path : loaded) EXPECT_TRUE(listed.count(path)) << path << " missing from\n" << run_->report;
}

TEST_F(TruthfulReport, StackColumnShowsTheThreadsOwnStackAddresses) {
  const Mapping *stack = nullptr;
  const auto maps = ParseMaps(run_->maps);
  for (const auto &m : maps)
    if (m.path == "[stack]") stack = &m;
  ASSERT_NE(stack, nullptr) << run_->maps;

  const auto lines = Lines(run_->report);
  std::size_t i = 0;
  while (i < lines.size() && lines[i].rfind("Stack:", 0) != 0) ++i;
  ASSERT_LT(i + 2, lines.size()) << run_->report;
  std::vector<std::uintptr_t> addresses;
  // A stack row starts with 16 hex digits followed by ": ". Reading stops at the first line that
  // does not have this shape.
  for (i += 2; i < lines.size() && lines[i].size() > 18 && lines[i].compare(16, 2, ": ") == 0; ++i)
    addresses.push_back(std::stoull(lines[i].substr(0, 16), nullptr, 16));
  ASSERT_EQ(addresses.size(), 16u) << run_->report;
  for (std::size_t row = 0; row < addresses.size(); ++row) {
    EXPECT_GE(addresses[row], stack->start) << lines[row];
    // Written as addresses[row] + 8 <= end, so the whole 8-byte word lies inside the mapping. Rows
    // must follow one another at 8-byte steps: row 3 is addresses[0] + 24.
    EXPECT_LT(addresses[row] + 8, stack->end + 1) << lines[row];
    EXPECT_EQ(addresses[row], addresses[0] + 8 * row);
  }
}

TEST_F(TruthfulReport, EveryThreadGroupNamesPriorityAndClass) {
  const std::regex title(
      R"(\|\*?(Exception|Running|Calling) Thread: ID=(\d+); Priority=(-?\d+|\?\?); Class=([^;|]*?)(; \[Main\])? *\|)");
  int groups = 0;
  bool ownClass = false;
  for (const auto &line : Section(run_->report, "Call Stack Information")) {
    std::smatch match;
    if (!std::regex_match(line, match, title)) continue;
    ++groups;
    EXPECT_NE(match[3].str(), "??") << line;
    EXPECT_FALSE(match[4].str().empty()) << line;
    // TIdleThread is the fault program's own thread class. Finding it shows that threads started
    // through that class are reported with their class.
    if (match[4].str().find("TIdleThread") != std::string::npos) ownClass = true;
  }
  EXPECT_GE(groups, 3) << run_->report;  // the main thread, the plain one and the own-class one
  EXPECT_TRUE(ownClass) << run_->report;
}

// The first row of the program's own module in the faulting thread's block of the call stack.
std::vector<std::string> FirstOwnRow(const std::string &report, const std::string &module) {
  bool faultingThread = false;
  for (const auto &line : Section(report, "Call Stack Information")) {
    // After the first "|*" row, every later row is searched, even in later thread blocks. Rule
    // rows and title rows are skipped, and the first six-cell row whose second cell is the module
    // is returned.
    if (line.rfind("|*", 0) == 0) faultingThread = true;
    if (!faultingThread || line.rfind("|-", 0) == 0 || line.rfind("|*", 0) == 0) continue;
    std::vector<std::string> cells = Cells(line);
    if (cells.size() == 6 && cells[1] == module) return cells;
  }
  return {};
}

// The value of a numbered item of the report's header ("  1.5 Compilation Date: ...").
std::string ItemValue(const std::string &report, const std::string &label) {
  for (const auto &line : Lines(report)) {
    const auto at = line.find(" " + label);
    const auto colon = line.find(": ");
    // The label must follow a space and come before the first ": ", on a line indented by two
    // spaces. For "  1.5 Compilation Date: Mon, ..." the value is "Mon, ...".
    if (line.rfind("  ", 0) == 0 && at != std::string::npos && colon != std::string::npos && at < colon)
      return line.substr(colon + 2);
  }
  return {};
}

using testsupport::ZoneGuard;

struct PasswordCase {
  const char *name;
  std::vector<std::string> extra;
  bool opens;  // the names are readable
};

class EncipheredNames : public ::testing::TestWithParam<PasswordCase> {};

// faultprog_closed was embedded under TZ=Asia/Tokyo with the password "segredo"; it runs under UTC.
TEST_P(EncipheredNames, OpenWithTheReceiversPasswordAndCompileTimeIsRight) {
  const PasswordCase &c = GetParam();
  ZoneGuard zone("UTC");
  const ChildRun run = RunReport(FAULTPROG_CLOSED_PATH, "segv-read", c.extra);
  ASSERT_TRUE(run.finished) << "hung; stderr: " << run.standardError;
  ASSERT_FALSE(run.report.empty()) << run.standardError;

  const auto row = FirstOwnRow(run.report, "faultprog_closed");
  ASSERT_EQ(row.size(), 6u) << run.report;
  if (c.opens) {
    EXPECT_EQ(row[2], "FaultProgram.cpp") << run.report;
    EXPECT_EQ(row[4], "FaultRead") << run.report;
  } else {
    // Without the right password, the file cell begins with "?p" and the procedure cell with "?".
    EXPECT_EQ(row[2].rfind("?p", 0), 0u) << run.report;
    EXPECT_EQ(row[4].rfind("?", 0), 0u) << run.report;
  }

  // The data was written right after linking: the compile time is the file's, whatever the zones.
  const std::string compiled = ItemValue(run.report, "Compilation Date");
  std::tm tm{};
  // strptime returns a pointer to the unparsed remainder, which must be exactly " +0000": the time
  // is shown in UTC.
  const char *rest = strptime(compiled.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
  ASSERT_NE(rest, nullptr) << compiled;
  EXPECT_STREQ(rest, " +0000");
  struct stat st {};
  ASSERT_EQ(stat(FAULTPROG_CLOSED_PATH, &st), 0);
  // timegm reads the parsed fields as UTC. The result must be within 120 seconds of the file's
  // modification time, so 10:00:00 against an mtime of 10:01:30 passes.
  EXPECT_LE(std::llabs(static_cast<long long>(timegm(&tm)) - static_cast<long long>(st.st_mtime)), 120) << compiled;
}

// The name lambda turns each case into a suffix of the test name: right, wrong or none.
INSTANTIATE_TEST_SUITE_P(Passwords, EncipheredNames,
                         ::testing::Values(PasswordCase{"right", {"--password=segredo"}, true},
                                           PasswordCase{"wrong", {"--password=errado"}, false},
                                           PasswordCase{"none", {}, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ActiveControls, TheFocusedControlOfTheProgramIsNamed) {
  const ChildRun run = RunReport(FAULTPROG_PATH, "focused-control", {});
  ASSERT_TRUE(run.finished) << "hung; stderr: " << run.standardError;
  ASSERT_FALSE(run.report.empty()) << run.standardError;
  // The values come from the focused line edit in FocusedControlFault, whose text is "Lote 42".
  EXPECT_EQ(ItemValue(run.report, "Control Class"), "QLineEdit") << run.report;
  EXPECT_EQ(ItemValue(run.report, "Control Text"), "Lote 42") << run.report;
}

}  // namespace
