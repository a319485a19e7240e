/*
 * Converts the report's list rows into the dialog protocol's rows, and fills the detailed dialog's
 * call-stack, module and process pages for one request. FillPageRows first reads the module
 * registry and the reporter state's main thread id. It turns the faulting record's stack, together
 * with any copied threads, into call-stack rows. Only when the log options include modules and
 * processes does it add module rows and rows for a process list collected at that moment.
 */
#include "crash/dialogs/PageRows.h"

#include "crash/capture/ECore.h"
#include "crash/capture/OptionBits.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "crash/report/ReportInput.h"
#include "crash/report/SystemInformation.h"

TDialogRow ToDialogRow(const TListRow &row) {
  TDialogRow out;
  out.Cells = row.ColumnTexts;
  out.HeaderText = row.HeaderText;
  out.IsHeader = row.IsHeader;
  out.ColourCode = row.ColourCode;
  out.IconIndex = row.IconIndex;
  out.Line = row.Line;
  out.LineOffset = row.LineOffset;
  out.ModuleCompileDate = row.ModuleCompileDate;
  return out;
}

std::vector<TDialogRow> ToDialogRows(const std::vector<TListRow> &rows) {
  std::vector<TDialogRow> out;
  out.reserve(rows.size());
  for (const TListRow &row : rows) out.push_back(ToDialogRow(row));
  return out;
}

void FillPageRows(const TDialogRequest &request, TDialogPages &pages) {
  // Without options nothing is filled, not even the call stack, because CallStackRows and the
  // log-option test below both read them.
  if (!request.Options) return;
  TZeriruModulesList *modules = ModulesList();
  const std::uint32_t mainThread = ReporterState().MainThreadId;
  if (request.Record && request.Record->Stack) {
    std::vector<ReportThread> threads;
    if (request.Params && request.Params->Threads) threads = ReportThreadsOf(*request.Params->Threads, mainThread);
    // With no module registry, a default-constructed lookup is passed in its place.
    const TListModuleLookup lookup = modules ? RegistryModuleLookup(*modules) : TListModuleLookup{};
    pages.CallStackRows = ToDialogRows(CallStackRows(*request.Record->Stack, threads, mainThread, lookup, *request.Options));
  }
  // The call-stack page is already filled when this returns, so those rows appear even when
  // modules and processes are not asked for.
  if (!(request.Options->LogOptions() & kLogOptionsModulesAndProcesses)) return;
  if (modules) pages.ModuleRows = ToDialogRows(ModuleRows(*modules));
  TZeriruProcessesList processes;
  CollectProcesses(processes);
  pages.ProcessRows = ToDialogRows(ProcessRows(processes));
}
