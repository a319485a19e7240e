#pragma once
// The processing of one exception after its stacks were taken: the options that apply, the filters,
// the events, the report, the fault log, the dialog, the sending, and the end of the process when
// asked for. The report builder, the dialog and the sender plug in through small interfaces.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crash/capture/IReportBuilder.h"
#include "crash/capture/ProgramHooks.h"
#include "crash/capture/ReportVariables.h"
#include "crash/capture/ZeriruExceptionRecord.h"

class TZeriruModuleOptionsEx;

// None: the bug report of the report text unit (TBugReportBuilder).
void SetReportBuilder(IReportBuilder *builder);
IReportBuilder &ReportBuilder();

// The bug report (CurrentBugReport) made from the record, the parameters, the registry snapshot, the
// system information and, with LogOptions bit 5, the listing of the faulting code.
class TBugReportBuilder : public IReportBuilder {
 public:
  std::string BuildReport(const TZeriruExceptionRecord &record, const TExceptNotifyParams &params,
                          const TZeriruModuleOptionsEx &options, const std::string &identifier,
                          bool withLists) override;
  void AddCustomSection(std::string &report, const std::string &title,
                        const std::vector<std::string> &lines) override;
};

void SetProgramHooks(TProgramHooks hooks);
TProgramHooks ProgramHooks();

// The exception identifier: CRC-16 over the exception's class name and the unit, class, procedure
// and line offset of the fully resolved entries of the first entry's thread, as 4 hexadecimal digits.
std::string ExceptionIdentifierOf(const std::string &className, const TZeriruStackList &stack);

// AutoAction: the list holds exactly `count` times and the first and last lie at most `minutes`
// apart.
bool AutoActionDue(const std::vector<double> &times, int count, int minutes);
// Appends now and keeps the last `count` times.
void NoteExceptionTime(std::vector<double> &times, double now, int count);

// Requests the end of the process with an action (1 terminate, 2 restart) after the processing.
void RequestTermination(int action);
// Ends the process now: with action 2 the program is started again first (same arguments, the
// start-up folder, its own process group); exit code 1.
[[noreturn]] void EndProcess(int action);

class TZeriruProcessor : public TExceptionProcessor {
 public:
  bool Process(TZeriruExceptionRecord &record, TExceptNotifyParams &params) override;
};
// The processor a program carrying the reporter uses (installed at start-up).
TZeriruProcessor &ZeriruProcessor();
