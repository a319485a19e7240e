// The bug report of a real fault, end to end: the fault-injection program runs with the reporter's own
// processing (--real) and the listing of the faulting code (LogOptions bit 5) in a child process; the
// report is read back from the fault log it wrote. The lines expected are found in the program's source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crash/report/ELogManager.h"
#include "tests/crash/capture/FaultProgramRun.h"

extern char **environ;

namespace {

const std::string kSource = TEST_SOURCE_DIR "/faultprog/FaultProgram.cpp";

using namespace faultprog_test;

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The 1-based line of the program's source that holds `text`; 0 when none or more than one does.
int SourceLine(const std::string &text) {
  const std::vector<std::string> lines = Lines(ReadFile(kSource));
  int found = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) {
      if (found) return 0;
      found = static_cast<int>(i + 1);
    }
  return found;
}

struct ChildReport {
  bool finished = false;
  std::string standardError;
  std::string report;  // the one entry of the fault log
};

// Runs one case of the program in a fresh folder (its working and fault log folder).
ChildReport RunCase(const std::string &which) {
  ChildReport run;
  const std::string folder = ::testing::TempDir() + "fault_report_" + which + "_" + std::to_string(getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::vector<std::string> args = {FAULTPROG_PATH,    which,           folder + "/records", "--real",
                                   "--output=" + folder, "--log-options=0x20"};
  const std::string errFile = folder + "/stderr";
  SpawnOptions options;
  options.standardOutput = "/dev/null";
  options.standardError = errFile;
  options.folder = folder;
  const pid_t child = SpawnProgram(FAULTPROG_PATH, args, options);
  if (child == 0) return run;
  int status = 0;
  if (!WaitBounded(child, status)) {
    run.standardError = ReadFile(errFile);
    return run;
  }
  run.finished = true;
  run.standardError = ReadFile(errFile);
  const std::string log = folder + "/faultprog.elf";
  if (std::filesystem::exists(log)) {
    TLogFile file(log, true);
    if (file.Count() == 1) run.report = file.Entry(0);
  }
  std::filesystem::remove_all(folder);
  return run;
}

// The lines of the section that begins with `heading` + ":", after its rule, up to the empty line.
std::vector<std::string> Section(const std::string &report, const std::string &heading) {
  std::vector<std::string> lines = Lines(report), section;
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != heading + ":") ++i;
  for (i += 2; i < lines.size() && !lines[i].empty(); ++i) section.push_back(lines[i]);
  return section;
}

std::vector<std::string> Cells(const std::string &row) {
  std::vector<std::string> cells;
  std::istringstream in(row.substr(1));
  for (std::string cell; std::getline(in, cell, '|');) {
    const auto end = cell.find_last_not_of(' ');
    cells.push_back(end == std::string::npos ? "" : cell.substr(0, end + 1));
  }
  return cells;
}

// The first row of the program's own module in the faulting thread's block of the call stack
// (Address, Module, Unit, Class, Procedure, Line).
std::vector<std::string> FirstOwnRow(const std::string &report) {
  bool faultingThread = false;
  for (const auto &line : Section(report, "Call Stack Information")) {
    if (line.rfind("|*", 0) == 0) faultingThread = true;
    if (!faultingThread || line.rfind("|-", 0) == 0 || line.rfind("|*", 0) == 0) continue;
    std::vector<std::string> cells = Cells(line);
    if (cells.size() == 6 && cells[1] == "faultprog") return cells;
  }
  return {};
}

struct ResolutionCase {
  const char *which;
  const char *procedure;
  const char *sourceText;  // unique text of the line that raises or faults
};

class FaultReportResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(FaultReportResolution, TopOwnEntryNamesFunctionFileAndLine) {
  const ResolutionCase &c = GetParam();
  const int line = SourceLine(c.sourceText);
  ASSERT_GT(line, 0) << c.sourceText;
  ChildReport run = RunCase(c.which);
  ASSERT_TRUE(run.finished) << "hung; stderr: " << run.standardError;
  ASSERT_FALSE(run.report.empty()) << run.standardError;
  const std::vector<std::string> row = FirstOwnRow(run.report);
  ASSERT_EQ(row.size(), 6u) << run.report;
  EXPECT_EQ(row[4], c.procedure) << run.report;
  EXPECT_EQ(row[2], "FaultProgram.cpp") << run.report;
  EXPECT_EQ(row[5].substr(0, row[5].find('[')), std::to_string(line)) << run.report;
}

const ResolutionCase kResolutionCases[] = {
    {"uncaught-main", "ThrowUncaught", "void ThrowUncaught() { throw"},
    {"segv-read", "FaultRead", "int FaultRead() { return *"},
    {"segv-after-call", "FaultReadAfterCall", "// faults here"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FaultReportResolution, ::testing::ValuesIn(kResolutionCases),
                         [](const auto &info) {
                           std::string name = info.param.which;
                           for (char &ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// The first line a command writes on standard output.
std::string CommandLine(const std::string &command) {
  std::string line;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    if (std::fgets(buffer, sizeof buffer, pipe)) line = buffer;
    pclose(pipe);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

bool IsInstructionLine(const std::string &line) {
  return line.size() > 18 && line.find_first_not_of("0123456789ABCDEF") == 16 && line.compare(16, 2, "  ") == 0;
}
std::string Mnemonic(const std::string &line) {
  const std::string text = line.substr(18);
  return text.substr(0, text.find(' '));
}

TEST(FaultReportListing, ShowsTheFaultingProcedureNamedCallsMarkAndAlignedComments) {
  const int callLine = SourceLine("const int seed = Seed();");
  ASSERT_GT(callLine, 0);
  ChildReport run = RunCase("segv-after-call");
  ASSERT_TRUE(run.finished) << "hung; stderr: " << run.standardError;
  ASSERT_FALSE(run.report.empty()) << run.standardError;
  const std::vector<std::string> listing = Section(run.report, "Assembler Information");
  ASSERT_GE(listing.size(), 4u) << run.report;

  // Begins with the header of the faulting procedure: the location text, then as many dashes.
  const std::string header = "; FaultProgram.FaultReadAfterCall (Line=";
  EXPECT_EQ(listing[0].rfind(header, 0), 0u) << listing[0];
  EXPECT_EQ(listing[1], "; " + std::string(listing[0].size() - 2, '-'));

  int fault = -1, call = -1, previews = 0;
  std::size_t column = std::string::npos;
  std::vector<int> instructions;
  for (int i = 0; i < static_cast<int>(listing.size()); ++i) {
    const std::string &line = listing[i];
    if (!IsInstructionLine(line)) {
      EXPECT_EQ(line[0], ';') << line;
      continue;
    }
    instructions.push_back(i);
    if (line.find("<-- EXCEPTION") != std::string::npos) {
      EXPECT_EQ(fault, -1) << "marked twice: " << line;
      fault = i;
      const std::string mark = "; <-- EXCEPTION";
      EXPECT_EQ(line.substr(line.size() - mark.size()), mark) << line;
    }
    if (Mnemonic(line) == "call" && fault == -1) call = i;
    if (line.find("; '") != std::string::npos) ++previews;
    // Every comment starts in the same column.
    if (const auto at = line.find(';'); at != std::string::npos) {
      if (column == std::string::npos) column = at;
      EXPECT_EQ(at, column) << line;
    }
  }
  ASSERT_NE(fault, -1) << run.report;
  // The faulting instruction reads the address the program reads.
  EXPECT_NE(listing[fault].find("[$0010]"), std::string::npos) << listing[fault];
  // The call before the fault names its target, not a number.
  ASSERT_NE(call, -1) << run.report;
  EXPECT_NE(listing[call].find("FaultProgram.Seed"), std::string::npos) << listing[call];
  EXPECT_EQ(listing[call].find('$'), std::string::npos) << listing[call];
  // The 32-bit constant before the fault is previewed: a second comment in the same column.
  EXPECT_EQ(previews, 1) << run.report;
  // The call's source line has a header of its own inside the procedure.
  EXPECT_NE(std::find_if(listing.begin(), listing.end(),
                         [&](const std::string &l) { return l.rfind("; Line=" + std::to_string(callLine) + " - ", 0) == 0; }),
            listing.end())
      << run.report;

  // Ends at the first return after the fault, which is listed; fewer than ten instructions follow it.
  const auto afterFault = std::find(instructions.begin(), instructions.end(), fault) + 1;
  ASSERT_NE(afterFault, instructions.end()) << run.report;
  EXPECT_EQ(Mnemonic(listing[instructions.back()]), "ret") << run.report;
  for (auto i = afterFault; i + 1 != instructions.end(); ++i) EXPECT_NE(Mnemonic(listing[*i]), "ret") << listing[*i];
  EXPECT_LE(instructions.end() - afterFault, 10);
  EXPECT_EQ(listing.back(), listing[instructions.back()]);

  // Against the program file: the listing starts at the procedure's symbol, and the call stack's fault
  // row is the marked instruction, with the line addr2line gives for it.
  const std::string symbol = CommandLine("nm " FAULTPROG_PATH " | grep ' T FaultReadAfterCall$'");
  ASSERT_FALSE(symbol.empty());
  const std::uint64_t start = std::stoull(listing[instructions.front()].substr(0, 16), nullptr, 16);
  const std::uint64_t bias = start - std::stoull(symbol.substr(0, symbol.find(' ')), nullptr, 16);
  const std::vector<std::string> row = FirstOwnRow(run.report);
  ASSERT_EQ(row.size(), 6u) << run.report;
  EXPECT_EQ(row[0], listing[fault].substr(0, 16));
  std::ostringstream offset;
  offset << std::hex << std::stoull(row[0], nullptr, 16) - bias;
  const std::string where = CommandLine("addr2line -e " FAULTPROG_PATH " 0x" + offset.str());
  const std::string fileLine = where.substr(0, where.find(' '));
  EXPECT_EQ(fileLine.substr(fileLine.rfind('/') + 1), "FaultProgram.cpp:" + row[5].substr(0, row[5].find('[')))
      << where;
}

}  // namespace
