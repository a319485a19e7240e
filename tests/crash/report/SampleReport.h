/*
 * Builds sample fault-report texts for the report tests, and gives them scratch folders and
 * whole-file read and write helpers. Report lays out a fixed set of sections and fills in only the
 * fields of a ReportFacts, using Item to align each labeled value; the no-argument Report and
 * WithId are shortcuts over it. ScratchFolder creates an empty folder under the temp directory,
 * named from the process id and a caller name that CurrentTestName can supply, and removes it when
 * destroyed. ReadFile and WriteFile move whole files as raw bytes.
 */
#pragma once
// Report texts shaped as the report builder renders them, and scratch folders, for the fault-log
// tests.
#include <gtest/gtest.h>

#include "tests/support/Command.h"
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace report_test {

// The fields Report substitutes into its text; the defaults give the standard sample, and only
// these vary between reports.
struct ReportFacts {
  std::string id = "1A2B";
  std::string count = "1";  // empty: the report has no Count item
  std::string version = "1.0.0.0";
  std::string message = "Falha ao gravar.";
  std::string banner = "ZeriruVuv 6.0.6";
  // These fill the first frame row of the exception thread's call stack and are inserted without
  // padding, so values of another length shift that row's column bars.
  std::string unit = "UMirlon.cpp", cls = "TMirlon", procedure = "BitBtn5Click";
};

// One item line as rendering aligns it: the ": " of every item of a section at column `colon`.
inline std::string Item(const std::string &number, const std::string &label,
                        const std::string &value, std::size_t colon) {
  // The label prefix, e.g. "  1.1 Start Date" is 16 characters, so a colon column of 20 adds 4
  // spaces and "  2.5 Type" with column 16 adds 6.
  std::string line = "  " + number + " " + label;
  // When the prefix already reaches `colon`, no padding is added and ": " follows the label
  // directly.
  line.append(colon > line.size() ? colon - line.size() : 0, ' ');
  line += ": ";
  // Multi-line values: ": " as ":_", blank lines as ".", continuation lines under the value.
  std::string out;
  std::string part;
  bool first = true;
  // Only a value containing CRLF gets the multi-line treatment; a single-line value is copied
  // unchanged even if it holds ": " or is blank.
  bool multi = value.find("\r\n") != std::string::npos;
  std::size_t start = 0;
  // Splits the value at each CRLF; the piece after the last CRLF (or the whole value) ends the
  // loop when `at` is npos.
  for (;;) {
    const std::size_t at = value.find("\r\n", start);
    part = value.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (multi) {
      // Overwrites the space of each ": " in place and resumes the search two characters later,
      // e.g. "Primeira: linha" becomes "Primeira:_linha".
      for (std::size_t p = part.find(": "); p != std::string::npos; p = part.find(": ", p + 2))
        part[p + 1] = '_';
      // An empty or all-space piece becomes ".", so "a\r\n\r\nb" yields the lines "a", "." and
      // "b".
      if (part.find_first_not_of(' ') == std::string::npos) part = ".";
    }
    // Continuation lines are indented by the full prefix length, ": " included, so they start
    // under the first line's value.
    if (!first) out += "\r\n" + std::string(line.size(), ' ');
    out += part;
    first = false;
    if (at == std::string::npos) break;
    start = at + 2;
  }
  return line + out + "\r\n";
}

// Concatenates the sections in a fixed order, each header underlined by its own dash rule: banner,
// Application, Exception and User items, then the call stack, modules, processes, assembler,
// registers and stack/memory dump. Everything except the ReportFacts fields is fixed text, and
// every line ends in CRLF.
inline std::string Report(const ReportFacts &f) {
  std::string r = f.banner + "\r\n\r\n";
  r += "Application:\r\n" + std::string(46, '-') + "\r\n";
  // Items are aligned per section: column 20 for Application, 16 for Exception and 8 for User.
  r += Item("1.1", "Start Date", "Sat, 12 Dec 2026 15:00:00 +0000", 20);
  r += Item("1.3", "Version Number", f.version, 20);
  r += "\r\nException:\r\n" + std::string(40, '-') + "\r\n";
  r += Item("2.1", "Date", "Sat, 12 Dec 2026 15:01:02 +0000", 16);
  r += Item("2.5", "Type", "EDatabaseError", 16);
  r += Item("2.6", "Message", f.message, 16);
  r += Item("2.7", "ID", f.id, 16);
  // An empty count leaves out the 2.8 item entirely instead of writing it with an empty value.
  if (!f.count.empty()) r += Item("2.8", "Count", f.count, 16);
  r += "\r\nUser:\r\n" + std::string(12, '-') + "\r\n";
  r += Item("3.1", "ID", "ana", 8);
  r += "\r\n";
  // One 70-dash rule frames the call stack, modules and processes tables.
  const std::string rule(70, '-');
  r += "Call Stack Information:\r\n" + rule + "\r\n";
  r +=
      "|Address         |Module  |Unit       |Class  |Procedure/Method|Line  |\r\n" + rule + "\r\n";
  r += "|*Exception Thread: ID=4711; Priority=0; Class=; [Main]              |\r\n";
  r += "|--------------------------------------------------------------------|\r\n";
  // The only table row built from the facts; every other row is literal text.
  r += "|0000000000401A2C|balancos|" + f.unit + "|" + f.cls + "|" + f.procedure + "|120[3]|\r\n";
  r += "|0000000000401B00|balancos|main.cpp   |       |main            |14[1] |\r\n";
  r += "|--------------------------------------------------------------------|\r\n";
  r += "|Calling Thread: ID=4711; Priority=0; Class=                         |\r\n";
  r += "|--------------------------------------------------------------------|\r\n";
  r += "|00007F0000001000|libc.so.6|          |       |__libc_start_main|      |\r\n";
  r += "|--------------------------------------------------------------------|\r\n";
  r += "|                                                                    |\r\n";
  r += "|Running Thread: ID=4712; Priority=0; Class=TFreezeThread            |\r\n";
  r += "|--------------------------------------------------------------------|\r\n";
  r += "|00007F0000002000|libc.so.6|          |       |poll            |      |\r\n";
  r += rule + "\r\n\r\n";
  r += "Modules Information:\r\n" + rule + "\r\n";
  r += "|Handle          |Name    |Description|Version|Size |Modified           |Path        |\r\n";
  r += rule + "\r\n";
  r +=
      "|0000000000400000|balancos|           |1.0.0.0|54321|2026-12-12 10:00:00|/opt/veltrano|\r\n";
  r += "|00007F0000000000|libc.so.6|          |6      |99999|2026-01-01 "
       "00:00:00|/lib/x86_64-linux-gnu|\r\n";
  r += rule + "\r\n\r\n";
  r += "Processes Information:\r\n" + rule + "\r\n";
  r += "|ID  |Name    |Description|Version|Memory|Priority|Threads|Path         |\r\n" + rule +
       "\r\n";
  r += "|1   |init    |           |       |1024  |Normal  |1      |/sbin        |\r\n";
  r += "|4711|balancos|           |1.0.0.0|2048  |Normal  |3      |/opt/veltrano|\r\n";
  r += rule + "\r\n\r\n";
  r += "Assembler Information:\r\n" + std::string(60, '-') + "\r\n";
  r += "; UMirlon.TMirlon.BitBtn5Click (Line=120 - Offset=3)\r\n";
  r += "; ------------------------------------------------\r\n";
  r += "0000000000401A28  push rbx\r\n";
  r += "0000000000401A2C  mov eax, [rbx]          ; <-- EXCEPTION\r\n";
  r += "\r\n";
  r += "Registers:\r\n-----------------------------\r\n";
  r += "RAX: 0000000000000001   RDI: 0000000000000002\r\n";
  r += "RBX: 0000000000000003   RSI: 0000000000000004\r\n";
  r += "RCX: 0000000000000005   RSP: 00007FFC00001000\r\n";
  r += "RDX: 0000000000000006   RIP: 0000000000401A2C\r\n";
  r += "R8 : 0000000000000007   R9 : 0000000000000008\r\n";
  r += "\r\n";
  r += "Stack:               Memory Dump:\r\n";
  r += "------------------   "
       "---------------------------------------------------------------------------\r\n";
  r += "00007FFC00001000: 0000000000401B05   0000000000401A2C: 8B 03 48 83 C4 08 C3 90 41 42 43 00 "
       "00 00 00 00  ..H.....ABC.....\r\n";
  r += "00007FFC00001008: 0000000000000000   0000000000401A3C: 90 90 90 90 90 90 90 90 90 90 90 90 "
       "90 90 90 90  ................\r\n";
  return r;
}

inline std::string Report() { return Report(ReportFacts{}); }

// Default report with only id and count replaced; passing an empty count drops the Count item.
inline std::string WithId(const std::string &id, const std::string &count = "1") {
  ReportFacts f;
  f.id = id;
  f.count = count;
  return Report(f);
}

// Owns one temporary folder whose name includes the process id, so test processes using the same
// name do not share it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string &name)
      : path_(std::filesystem::temp_directory_path() /
              ("report_test_" + std::to_string(::getpid()) + "_" + name)) {
    // Clears whatever an earlier run with the same pid and name left, so the folder starts empty;
    // these overloads throw on failure.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    // Gives the owner full rights first so remove_all can enter and delete folders a test made
    // unreadable; the error_code overloads keep the destructor from throwing and ignore failures.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // With no name, joining an empty component yields the folder path with a trailing separator.
  std::string Path(const std::string &name = {}) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Suite and test name joined by "_", with any '/' from parameterized names turned into '_' so the
// result is one path component; must run inside a test, as current_test_info is null otherwise and
// is dereferenced unchecked.
inline std::string CurrentTestName() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char &c : name)
    if (c == '/') c = '_';
  return name;
}

inline std::string ReadFile(const std::string &path) {
  // Binary mode keeps CRLF bytes; a file that cannot be opened yields an empty string rather than
  // an error.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string &path, const std::string &content) {
  // Creates or truncates the file; open or write failures are not reported.
  std::ofstream out(path, std::ios::binary);
  out << content;
}

using testsupport::CommandResult;
using testsupport::Quote;
using testsupport::RunCommand;

}  // namespace report_test
