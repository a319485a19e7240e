#pragma once
// The rows of the detailed dialog's three list pages (Call Stack, Modules, Processes). They are made
// in the faulting process, from its stack list, thread registry, module registry and process list,
// and carried to the dialog host, which only draws them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crash/report/ReportInput.h"

class TZeriruModuleOptions;
class TZeriruModulesList;

// Icons of the list rows, by index into the page's image list.
enum TListIcon : int {
  kListIconNone = -1,
  kListIconLibrary = 0,     // EL_DLL
  kListIconPackage = 1,     // EL_BPL
  kListIconExecutable = 2,  // EL_VCL
  kListIconSource = 3,      // EL_PAS
};

// One row as TListViewItems::AddRow takes it. A header row carries its text in HeaderText and no
// columns; a separator is an item row whose texts are all empty.
struct TListRow {
  std::vector<std::string> ColumnTexts;
  std::string HeaderText;
  bool IsHeader = false;
  int ColourCode = 0;  // headers: IsLiveStack + 2 x IsFaultAddress
  int IconIndex = kListIconNone;
  // Call-stack item rows: what an IdeSourceRequest names besides the column texts.
  std::int32_t Line = 0;               // 0: no line
  std::int32_t LineOffset = -1;        // line within the procedure; -1 when absent
  double ModuleCompileDate = 0;        // CompileDate of the module holding the address; 0 when none

  bool IsSeparator() const;
  friend bool operator==(const TListRow &, const TListRow &) = default;
};

// Columns of the Call Stack page: address, module, unit, class, procedure, line.
inline constexpr int kCallStackColumns = 6;
inline constexpr int kCallStackLineColumn = 5;
// Modules: handle, name, description, version, size, modified, path.
inline constexpr int kModulesColumns = 7;
// Processes: id, name, description, version, memory, priority, threads, folder.
inline constexpr int kProcessesColumns = 8;

// What the call-stack rows need of the module an entry lies in.
struct TListModuleFacts {
  std::uint8_t Kind = 0;  // kModuleKind* of the registry
  double CompileDate = 0;
};
using TListModuleLookup = std::function<std::optional<TListModuleFacts>(std::uintptr_t moduleHandle)>;
// The lookup over the process's registry.
TListModuleLookup RegistryModuleLookup(TZeriruModulesList &modules);

// "Exception Thread: ID=1234; Priority=0; Class=TMyThread; [Main]": the class only when the registry
// knows the thread's object, "??" as priority for a thread the registry does not hold.
std::string ListThreadLine(const TZeriruStackEntry &entry, const ReportThread *thread, bool isMain,
                           const TZeriruModuleOptions &options);

// The Call Stack rows: entries of the visible kinds (and not a unit-only entry of the executable),
// a header before each group (first entry, other thread, other IsLiveStack, or a fault address), a
// blank separator before every header but the first when the entry is on a live stack.
std::vector<TListRow> CallStackRows(const TZeriruStackList &stack, const std::vector<ReportThread> &threads,
                                    std::uint32_t mainThreadId, const TListModuleLookup &modules,
                                    const TZeriruModuleOptions &options);

// One row per registered module: handle, file name, description, version, size, last-write time
// "yyyy-mm-dd hh:nn:ss", folder; icon by the file's extension (and the executable's kind).
std::vector<TListRow> ModuleRows(TZeriruModulesList &modules);
std::vector<TListRow> ModuleRows(const std::vector<ReportModuleRow> &modules,
                                 const std::vector<std::uint8_t> &kinds = {});
// One row per process: id, file name, description, version, memory, priority, threads, folder.
std::vector<TListRow> ProcessRows(const TZeriruProcessesList &processes);
