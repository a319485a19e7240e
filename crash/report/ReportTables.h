#pragma once
// The fixed-width tables of the bug report: call stacks (grouped by thread), modules and processes.
#include <cstddef>
#include <string>
#include <vector>

#include "crash/report/ReportInput.h"

class TZeriruModuleOptions;

// A table whose columns are as wide as their longest label or value. Group rows (rule, blank, title)
// span the inner width and do not widen the columns.
class TReportTable {
 public:
  // minWidths may be shorter than labels; missing entries are 0.
  explicit TReportTable(std::vector<std::string> labels, std::vector<std::size_t> minWidths = {});
  void AddRow(std::vector<std::string> cells);
  void AddRuleRow();
  void AddBlankRow();
  void AddTitleRow(std::string title);

  std::size_t ColumnWidth(std::size_t column) const;
  // Sum of the widths plus one per "|".
  std::size_t RowWidth() const;
  // heading ":", rule, header row, rule, rows, rule, empty line; every line ends with CR LF.
  std::string Render(const std::string &heading) const;

 private:
  enum class RowKind { Data, Rule, Blank, Title };
  struct Row {
    RowKind kind;
    std::vector<std::string> cells;
  };
  std::string FormatCells(const std::vector<std::string> &cells) const;

  std::vector<std::string> labels_;
  std::vector<std::size_t> widths_;
  std::vector<Row> rows_;
};

// "Exception Thread: ID=1234; Priority=0; Class=TThread; [Main]" without the "*" of the report.
// thread: what the registry knows (none: priority "??", no class).
std::string ThreadLine(const TZeriruStackEntry &entry, const ReportThread *thread, bool isMain,
                       const TZeriruModuleOptions &options);
// "Memory Leak: Type=Data; Total size=48; Count=2"
std::string LeakLine(const TZeriruStackEntry &entry, const TZeriruModuleOptions &options);

std::string CallStackSection(const ReportInput &input, const TZeriruModuleOptions &options);
std::string ModulesSection(const std::vector<ReportModuleRow> &modules, const TZeriruModuleOptions &options);
std::string ProcessesSection(const TZeriruProcessesList &processes,
                             const TZeriruModuleOptions &options);
// The heading of a table left out: slot text ":", a rule one longer than the text, an empty line.
std::string EmptyHeading(const std::string &title);

// "Normal", "Low", "High", "Real-Time", "Below-Normal", "Above-Normal"; empty for anything else.
std::string PriorityClassName(std::uint32_t priorityClass);
// "yyyy-mm-dd hh:nn:ss" in local time.
std::string FormatModifiedTime(std::int64_t nanosecondsSince1970);
