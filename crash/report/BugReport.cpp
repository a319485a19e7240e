/*
 * Builds the texts of one exception's bug report and keeps them in step. BuildReport clears them,
 * then forms the identifier, header part, listing and CPU text, and joins them with the call
 * stack, module and process sections into the full text. Further sections go in right after the
 * header part, and one header item's value can be rewritten; each of these edits the header part
 * and the full text together. Every change ends in Published, which copies the full text to the
 * sendable copy and to the bound report text.
 */
#include "crash/report/BugReport.h"
#include "crash/report/ReportStage.h"

#include <algorithm>
#include <optional>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/report/CpuText.h"
#include "crash/report/ExceptionIdentifier.h"
#include "crash/report/LogItem.h"
#include "crash/report/ReportHeader.h"
#include "crash/report/ReportTables.h"
#include "platform/Memory.h"

namespace {
const char *const kCrLf = "\r\n";
constexpr int kFurtherSectionsAfter = 7;

std::string Trim(const std::string &s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}
}  // namespace

void TBugReport::Clear() {
  header_.clear();
  full_.clear();
  sendable_.clear();
  assemblerHeading_.clear();
  assemblerText_.clear();
  cpu_.clear();
  identifier_.clear();
  Published();
}

void TBugReport::BuildReport(const ReportInput &input, const TZeriruModuleOptions &options) {
  Clear();
  // A null stack is replaced by this empty list, so the identifier is still formed from the class
  // name alone.
  static const TZeriruStackList kNoStack;
  identifier_ = ExceptionIdentifier(input.ExceptionClassName, input.Stack ? *input.Stack : kNoStack);
  header_ = BuildHeaderPart(input, options, identifier_);

  // LogOptions bit 0x10 decides whether modules and processes are listed; without it each gets
  // only its heading, taken from texts 10 and 12.
  const bool lists = options.LogOptions() & 0x10;
  std::optional<platform::MemoryMap> snapshot;
  // The optional keeps the snapshot alive for as long as memory refers to it.
  if (!input.Memory) snapshot = platform::MemoryMap::Snapshot();
  const platform::MemoryMap &memory = input.Memory ? *input.Memory : *snapshot;
  const auto assembler = AssemblerPart(input.ExceptionAddress, input.AssemblerText, options, memory);
  assemblerHeading_ = assembler.Heading;
  assemblerText_ = assembler.Text;
  cpu_ = ::CpuText(input.Context, input.StackPointer, input.ExceptionAddress, options, memory, input.StackCopy);

  // The header part is followed by exactly one CRLF here, and InsertSection depends on that to
  // find where further sections go.
  full_ = header_ + kCrLf + CallStackSection(input, options) +
          (lists ? ModulesSection(input.Modules, options) : EmptyHeading(options.GetText(10))) +
          (lists ? ProcessesSection(input.Processes, options) : EmptyHeading(options.GetText(12))) +
          assemblerHeading_ + kCrLf + assemblerText_ + kCrLf + cpu_;
  Published();

  if (!input.CustomData.empty() && ((options.ReportItems() >> kCustomDataBit) & 1))
    AddCustomSection(options.GetText(91), input.CustomData);
}

void TBugReport::InsertSection(const std::string &rendered) {
  // Example: a 100-character header part puts a 30-character section at 102. The header then grows
  // to 132, so the next section lands at 134, after the first one and its CRLF.
  const auto at = std::min(header_.size() + 2, full_.size());
  full_.insert(at, rendered + kCrLf);
  header_ += kCrLf + rendered;
  Published();
}

void TBugReport::AddReportSection(const std::string &title, const std::string &text) {
  TLogItem log(kFurtherSectionsAfter);
  log.AddSection(title);
  log.AddItem("", text);
  InsertSection(log.Render());
}

void TBugReport::AddCustomSection(const std::string &title, const std::vector<std::string> &lines) {
  if (lines.empty()) return;
  TLogItem log(kFurtherSectionsAfter);
  log.AddSection(title);
  for (const auto &line : lines) {
    const auto eq = line.find('=');
    log.AddItem(Trim(line.substr(0, eq)), eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1)));
  }
  InsertSection(log.Render());
}

bool TBugReport::ReplaceItemValue(const std::string &itemNumber, const std::string &value) {
  // "  3.3 Email     : value" up to the end of its line; continuation lines are not ours to keep.
  const std::string key = "\r\n  " + itemNumber + " ";
  const auto at = header_.find(key);
  if (at == std::string::npos) return false;
  const auto colon = header_.find(": ", at + key.size());
  if (colon == std::string::npos) return false;
  auto end = header_.find(kCrLf, colon);
  if (end == std::string::npos) end = header_.size();
  const std::string before = header_.substr(0, at);
  const std::string replaced = header_.substr(at, colon + 2 - at) + FoldMultiLineValue(value);
  header_ = before + replaced + header_.substr(end);
  // The full text begins with the header part, so the same offsets cut it, and the rest of the
  // full text from end on is kept.
  full_ = before + replaced + full_.substr(end);
  Published();
  return true;
}

void TBugReport::BindReportText(std::string *reportText) {
  reportText_ = reportText;
  Published();
}

void TBugReport::Published() {
  sendable_ = full_;
  if (reportText_) *reportText_ = full_;
}

TBugReport &CurrentBugReport() { return ReportStageOf().CurrentReport; }
