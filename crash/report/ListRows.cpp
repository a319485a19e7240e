/*
 * Turns the captured stack, thread list, module registry and process list into TListRow values for
 * the dialog's list pages. CallStackRows walks the stack once. For each entry it asks a
 * TListModuleLookup for the module's kind and CompileDate, filters the entry, and adds a header
 * row, built by ListThreadLine or LeakLine, wherever a group starts. ModuleRows and ProcessRows
 * each map one input record to one row, with the icon chosen by extension, registry kind or a
 * fixed value. Visible labels come from the module options' text slots or the shared formatting
 * helpers.
 */
#include "crash/report/ListRows.h"

#include <algorithm>
#include <cctype>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/report/ReportFormats.h"
#include "crash/report/ReportTables.h"

bool TListRow::IsSeparator() const {
  // A header row never counts as a separator, even with no column texts.
  return !IsHeader && std::all_of(ColumnTexts.begin(), ColumnTexts.end(), [](const std::string &t) { return t.empty(); });
}

TListModuleLookup RegistryModuleLookup(TZeriruModulesList &modules) {
  // The lambda keeps a reference to the registry, so the registry must outlive every copy of the
  // returned lookup.
  return [&modules](std::uintptr_t handle) -> std::optional<TListModuleFacts> {
    const auto *module = modules.FindModule(handle);
    if (!module) return std::nullopt;
    return TListModuleFacts{module->Kind, module->CompileDate};
  };
}

std::string ListThreadLine(const TZeriruStackEntry &entry, const ReportThread *thread, bool isMain,
                           const TZeriruModuleOptions &options) {
  // Three text slots for the group's kind: one when the entry is not on a live stack, one for a
  // fault address, and one otherwise.
  const int kindSlot = !entry.IsLiveStack ? 101 : entry.IsFaultAddress ? 99 : 100;
  const std::string priority = thread && thread->Priority ? std::to_string(*thread->Priority) : std::string("??");
  std::string line = options.GetText(kindSlot) + ": " + options.GetText(102) + "=" + std::to_string(entry.ThreadId) +
                     "; " + options.GetText(103) + "=" + priority;
  if (thread && !thread->ClassName.empty()) line += "; " + options.GetText(104) + "=" + thread->ClassName;
  if (isMain) line += "; [" + options.GetText(98) + "]";
  return line;
}

namespace {

int EntryIcon(const TZeriruStackEntry &entry, const std::optional<TListModuleFacts> &module) {
  // Line-kind entries always get the source icon, whatever their module is.
  if (entry.Kind == kEntryLine) return kListIconSource;
  // With no module found, the entry is treated like a library; registry kinds not listed fall back
  // to the source icon.
  switch (module ? module->Kind : kModuleKindUnknown) {
    case kModuleKindExecutable: return kListIconExecutable;
    case kModuleKindPackage: return kListIconPackage;
    case kModuleKindUnknown:
    case kModuleKindLibrary: return kListIconLibrary;
    default: return kListIconSource;
  }
}

std::string UpperExtension(const std::string &fileName) {
  const auto dot = fileName.rfind('.');
  // A '/' after the last dot means the dot belongs to a folder: "/opt/a.b/run" has no extension.
  if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos) return {};
  std::string ext = fileName.substr(dot);
  for (auto &c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

std::vector<TListRow> CallStackRows(const TZeriruStackList &stack, const std::vector<ReportThread> &threads,
                                    std::uint32_t mainThreadId, const TListModuleLookup &modules,
                                    const TZeriruModuleOptions &options) {
  std::vector<TListRow> rows;
  // A bit mask indexed by entry kind; kinds 8 and up fall outside its checked bits and are always
  // skipped.
  const auto kinds = options.VisibleEntryKinds();
  const TZeriruStackEntry *previous = nullptr;
  for (const auto &entry : stack) {
    if (entry.Kind >= 8 || !((kinds >> entry.Kind) & 1)) continue;
    const auto module = modules ? modules(entry.ModuleHandle) : std::nullopt;
    // Unit-only entries inside the executable are dropped, as the header states; other modules
    // keep theirs.
    if (module && module->Kind == kModuleKindExecutable && entry.Kind == kEntryUnit) continue;
    // A new group starts at the first shown entry, on a change of thread or of IsLiveStack, and at
    // every fault address, even within the same thread.
    const bool begins = !previous || entry.ThreadId != previous->ThreadId ||
                        entry.IsLiveStack != previous->IsLiveStack || entry.IsFaultAddress;
    if (begins) {
      // The separator is a row of kCallStackColumns empty texts, which IsSeparator recognises.
      if (previous && entry.IsLiveStack) rows.push_back(TListRow{std::vector<std::string>(kCallStackColumns)});
      TListRow header;
      header.IsHeader = true;
      // For example, a live-stack fault address gives 1 + 2 = 3.
      header.ColourCode = (entry.IsLiveStack ? 1 : 0) + (entry.IsFaultAddress ? 2 : 0);
      if (entry.IsLeak) {
        header.HeaderText = LeakLine(entry, options);
      } else {
        const auto found = std::find_if(threads.begin(), threads.end(),
                                        [&](const ReportThread &t) { return t.ThreadId == entry.ThreadId; });
        const ReportThread *thread = found == threads.end() ? nullptr : &*found;
        // The main flag comes from the registry or from a non-zero mainThreadId; zero means no
        // main thread is known, so thread 0 is never marked main.
        const bool isMain = (thread && thread->IsMain) || (mainThreadId != 0 && entry.ThreadId == mainThreadId);
        header.HeaderText = ListThreadLine(entry, thread, isMain, options);
      }
      rows.push_back(std::move(header));
    }
    TListRow row;
    row.ColumnTexts = {HexAddress(entry.Address),
                       entry.Kind == kEntryNoModule ? std::string() : FileNameOf(entry.ModuleFileName),
                       entry.UnitName,
                       entry.ClassName,
                       entry.ProcedureName,
                       entry.Line == 0 ? std::string()
                                       : std::to_string(entry.Line) + "[" + std::to_string(entry.LineOffset) + "]"};
    row.IconIndex = EntryIcon(entry, module);
    row.Line = entry.Line;
    // -1 marks an absent offset, so a real offset of 0 stays distinguishable.
    row.LineOffset = entry.Line == 0 ? -1 : static_cast<std::int32_t>(entry.LineOffset);
    row.ModuleCompileDate = module ? module->CompileDate : 0;
    rows.push_back(std::move(row));
    // Only shown entries become previous, so skipped entries never start or split a group.
    previous = &entry;
  }
  return rows;
}

// kinds pairs with modules by index; a shorter or empty kinds leaves the rest to the extension
// alone.
std::vector<TListRow> ModuleRows(const std::vector<ReportModuleRow> &modules, const std::vector<std::uint8_t> &kinds) {
  std::vector<TListRow> rows;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const auto &m = modules[i];
    TListRow row;
    row.ColumnTexts = {HexAddress(m.Handle), FileNameOf(m.Path),  m.Description,  m.Version,
                       std::to_string(m.Size), FormatModifiedTime(m.LastWriteTime), FolderOf(m.Path)};
    const auto ext = UpperExtension(row.ColumnTexts[1]);
    // ELF executables have no extension: the registry's kind says what ".EXE" says elsewhere.
    const bool executable = ext == ".EXE" || (i < kinds.size() && kinds[i] == kModuleKindExecutable);
    // Package extensions are checked first, so ".BPL" and ".DPL" always get the package icon even
    // when the kind says executable.
    row.IconIndex = (ext == ".BPL" || ext == ".DPL") ? kListIconPackage
                    : executable                     ? kListIconExecutable
                                                     : kListIconLibrary;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<TListRow> ModuleRows(TZeriruModulesList &modules) {
  std::vector<std::uint8_t> kinds;
  // The i-th registry item's kind is paired with the i-th row ModuleRowsOf returns.
  for (int i = 0; i < modules.Count(); ++i) kinds.push_back(modules.Item(i).Kind);
  return ModuleRows(ModuleRowsOf(modules), kinds);
}

std::vector<TListRow> ProcessRows(const TZeriruProcessesList &processes) {
  std::vector<TListRow> rows;
  for (const auto &p : processes) {
    // Without a path the entry holds the bare name, which may contain "/" (kworker/0:1): kept whole.
    const bool hasPath = !p.ExePath.empty() && p.ExePath.front() == '/';
    TListRow row;
    row.ColumnTexts = {std::to_string(p.ProcessId),
                       hasPath ? FileNameOf(p.ExePath) : p.ExePath,
                       p.Description,
                       p.Version,
                       std::to_string(p.MemoryBytes),
                       PriorityClassName(p.PriorityClass),
                       p.ThreadCount == 0 ? "??" : std::to_string(p.ThreadCount),
                       hasPath ? FolderOf(p.ExePath) : ""};
    row.IconIndex = kListIconExecutable;
    rows.push_back(std::move(row));
  }
  return rows;
}
