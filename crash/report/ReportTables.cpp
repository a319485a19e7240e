/*
 * Lays out the fixed-width text tables of the report. TReportTable collects labels and rows and
 * widens each column as data rows arrive. Only Render writes text, so every row is padded to the
 * final widths. CallStackSection walks the stack list, splits it into groups headed by a
 * ThreadLine or LeakLine title, and feeds them all into one table. ModulesSection and
 * ProcessesSection add one data row per module or process. Labels and headings are read from the
 * options' text slots.
 */
#include "crash/report/ReportTables.h"

#include <algorithm>
#include <ctime>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/report/ReportFormats.h"

namespace {
const char *const kCrLf = "\r\n";

// Pads by TextWidth, not by byte count. A text at or over the width is returned whole, never cut.
std::string Padded(const std::string &text, std::size_t width) {
  const auto size = TextWidth(text);
  return size >= width ? text : text + std::string(width - size, ' ');
}

// Reads count consecutive text slots starting at first: first 92 with count 6 gives slots 92 to
// 97.
std::vector<std::string> Labels(const TZeriruModuleOptions &options, int first, int count) {
  std::vector<std::string> labels;
  for (int i = 0; i < count; ++i) labels.push_back(options.GetText(first + i));
  return labels;
}
}  // namespace

// Each column starts as wide as its label or its minimum, whichever is larger.
TReportTable::TReportTable(std::vector<std::string> labels, std::vector<std::size_t> minWidths)
    : labels_(std::move(labels)), widths_(labels_.size()) {
  for (std::size_t i = 0; i < labels_.size(); ++i)
    widths_[i] = std::max(TextWidth(labels_[i]), i < minWidths.size() ? minWidths[i] : 0);
}

void TReportTable::AddRow(std::vector<std::string> cells) {
  // Extra cells are dropped and missing ones become empty, so every data row has exactly one cell
  // per label and FormatCells can index by column.
  cells.resize(labels_.size());
  for (std::size_t i = 0; i < cells.size(); ++i) widths_[i] = std::max(widths_[i], TextWidth(cells[i]));
  rows_.push_back({RowKind::Data, std::move(cells)});
}
void TReportTable::AddRuleRow() { rows_.push_back({RowKind::Rule, {}}); }
void TReportTable::AddBlankRow() { rows_.push_back({RowKind::Blank, {}}); }
void TReportTable::AddTitleRow(std::string title) { rows_.push_back({RowKind::Title, {std::move(title)}}); }

std::size_t TReportTable::ColumnWidth(std::size_t column) const { return widths_.at(column); }

// For widths 3 and 5 this gives 3 + 5 + 3 bars = 11, the length of a header or data row.
std::size_t TReportTable::RowWidth() const {
  std::size_t width = widths_.size() + 1;
  for (const auto w : widths_) width += w;
  return width;
}

std::string TReportTable::FormatCells(const std::vector<std::string> &cells) const {
  std::string line = "|";
  for (std::size_t i = 0; i < widths_.size(); ++i) line += Padded(cells[i], widths_[i]) + "|";
  return line;
}

std::string TReportTable::Render(const std::string &heading) const {
  const std::string rule(RowWidth(), '-');
  // Group rows hold inner characters between two bars: for a RowWidth of 11 that is 7, giving a
  // 9-character row. The guard keeps a RowWidth under 4 from wrapping the unsigned subtraction.
  const std::size_t inner = RowWidth() >= 4 ? RowWidth() - 4 : 0;
  std::string out = heading + ":" + kCrLf + rule + kCrLf + FormatCells(labels_) + kCrLf + rule + kCrLf;
  for (const auto &row : rows_) {
    switch (row.kind) {
      case RowKind::Data: out += FormatCells(row.cells); break;
      case RowKind::Rule: out += "|" + std::string(inner, '-') + "|"; break;
      case RowKind::Blank: out += "|" + std::string(inner, ' ') + "|"; break;
      // A title longer than the inner width is kept whole by Padded and runs past that width.
      case RowKind::Title: out += "|" + Padded(row.cells[0], inner) + "|"; break;
    }
    out += kCrLf;
  }
  return out + rule + kCrLf + kCrLf;
}

std::string ThreadLine(const TZeriruStackEntry &entry, const ReportThread *thread, bool isMain,
                       const TZeriruModuleOptions &options) {
  // Entries not from a live stack take slot 101. Live ones take slot 99 when at the fault address
  // and slot 100 otherwise.
  const int kindSlot = !entry.IsLiveStack ? 101 : entry.IsFaultAddress ? 99 : 100;
  const std::string priority =
      thread && thread->Priority ? std::to_string(*thread->Priority) : std::string("??");
  std::string line = options.GetText(kindSlot) + ": " + options.GetText(102) + "=" +
                     std::to_string(entry.ThreadId) + "; " + options.GetText(103) + "=" + priority;
  line += "; " + options.GetText(104) + "=" + (thread ? thread->ClassName : std::string());
  // isMain comes from the caller because a thread can be main without any registry entry.
  if (isMain) line += "; [" + options.GetText(98) + "]";
  return line;
}

std::string LeakLine(const TZeriruStackEntry &entry, const TZeriruModuleOptions &options) {
  // Only the leak type "Data" is replaced, by the text of slot 106. Other type names are written
  // as they are.
  const std::string type = entry.LeakTypeName == "Data" ? options.GetText(106) : entry.LeakTypeName;
  return options.GetText(105) + ": " + options.GetText(107) + "=" + type + "; " + options.GetText(108) + "=" +
         std::to_string(entry.LeakSize) + "; " + options.GetText(109) + "=" + std::to_string(entry.LeakCount);
}

std::string CallStackSection(const ReportInput &input, const TZeriruModuleOptions &options) {
  TReportTable table(Labels(options, 92, 6), {static_cast<std::size_t>(kAddressDigits)});
  const auto kinds = options.VisibleEntryKinds();
  const TZeriruStackEntry *previous = nullptr;
  if (input.Stack) {
    for (const auto &entry : *input.Stack) {
      // VisibleEntryKinds is a bit mask over entry kinds 0 to 7: with 0b101 only kinds 0 and 2 are
      // shown, and kinds 8 and above never are. Hidden entries never become previous, so they
      // neither start nor split a group.
      if (entry.Kind >= 8 || !((kinds >> entry.Kind) & 1)) continue;
      // A group starts at the first shown entry, on a change of thread or of live-ness, and at
      // every fault-address entry, even within the same thread.
      const bool begins = !previous || entry.ThreadId != previous->ThreadId ||
                          entry.IsLiveStack != previous->IsLiveStack || entry.IsFaultAddress;
      if (begins) {
        // Every group after the first is preceded by a rule. A new live-stack group also gets a
        // blank row.
        if (previous) {
          table.AddRuleRow();
          if (entry.IsLiveStack) table.AddBlankRow();
        }
        std::string title;
        if (entry.IsLeak) {
          title = "+" + LeakLine(entry, options);
        } else {
          const auto thread = std::find_if(input.Threads.begin(), input.Threads.end(),
                                           [&](const ReportThread &t) { return t.ThreadId == entry.ThreadId; });
          const ReportThread *known = thread == input.Threads.end() ? nullptr : &*thread;
          // A thread is main either by the registry's flag or by matching MainThreadId; a
          // MainThreadId of 0 matches nothing here.
          const bool isMain = (known && known->IsMain) || (input.MainThreadId != 0 && entry.ThreadId == input.MainThreadId);
          title = (entry.ThreadId == input.FaultThreadId ? "*" : "") + ThreadLine(entry, known, isMain, options);
        }
        table.AddTitleRow(title);
        table.AddRuleRow();
      }
      table.AddRow({HexAddress(entry.Address), entry.Kind == kEntryNoModule ? "" : FileNameOf(entry.ModuleFileName),
                    entry.UnitName, entry.ClassName, entry.ProcedureName,
                    entry.Line == 0 ? "" : std::to_string(entry.Line) + "[" + std::to_string(entry.LineOffset) + "]"});
      // Points into the stack list, which stays alive for the whole loop.
      previous = &entry;
    }
  }
  return table.Render(options.GetText(8));
}

std::string FormatModifiedTime(std::int64_t nanosecondsSince1970) {
  // Integer division drops the sub-second part: 1500000000123456789 ns becomes 1500000000 s before
  // conversion to local time.
  const std::time_t t = static_cast<std::time_t>(nanosecondsSince1970 / 1000000000);
  std::tm local{};
  localtime_r(&t, &local);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &local);
  return out;
}

std::string ModulesSection(const std::vector<ReportModuleRow> &modules, const TZeriruModuleOptions &options) {
  const auto labels = Labels(options, 126, 7);
  // The handle is written with as many digits as its column is wide.
  const auto digits = std::max<std::size_t>(kAddressDigits, TextWidth(labels[0]));
  // The handle column's minimum equals the digit count, so a handle fills its column exactly.
  TReportTable table(labels, {digits});
  for (const auto &m : modules)
    table.AddRow({HexDigits(m.Handle, static_cast<int>(digits)), FileNameOf(m.Path), m.Description, m.Version,
                  std::to_string(m.Size), FormatModifiedTime(m.LastWriteTime), FolderOf(m.Path)});
  return table.Render(options.GetText(10));
}

std::string PriorityClassName(std::uint32_t priorityClass) {
  switch (priorityClass) {
    case 32: return "Normal";
    case 64: return "Low";
    case 128: return "High";
    case 256: return "Real-Time";
    case 0x4000: return "Below-Normal";
    case 0x8000: return "Above-Normal";
    default: return {};
  }
}

std::string ProcessesSection(const TZeriruProcessesList &processes,
                             const TZeriruModuleOptions &options) {
  // No minimum widths: each column fits its label and its longest value.
  TReportTable table(Labels(options, 133, 8));
  for (const auto &p : processes) {
    // Without a path the entry holds the bare name, which may contain "/" (kworker/0:1): kept whole.
    const bool hasPath = !p.ExePath.empty() && p.ExePath.front() == '/';
    table.AddRow({std::to_string(p.ProcessId), hasPath ? FileNameOf(p.ExePath) : p.ExePath, p.Description,
                  p.Version, std::to_string(p.MemoryBytes), PriorityClassName(p.PriorityClass),
                  p.ThreadCount == 0 ? "??" : std::to_string(p.ThreadCount), hasPath ? FolderOf(p.ExePath) : ""});
  }
  return table.Render(options.GetText(12));
}

std::string EmptyHeading(const std::string &title) {
  // For a 7-character title the rule has 8 dashes, so it also spans the colon.
  return title + ":" + kCrLf + std::string(TextWidth(title) + 1, '-') + kCrLf + kCrLf;
}
