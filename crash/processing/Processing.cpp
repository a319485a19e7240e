#include "crash/processing/Processing.h"

#include "crash/report/EForeignDebug.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>

#include "crash/capture/ECore.h"
#include "crash/processing/ActiveControl.h"
#include "crash/processing/Events.h"
#include "crash/processing/HtmlErrorPage.h"
#include "crash/processing/LeakReport.h"
#include "crash/processing/ProcessingStage.h"
#include "crash/processing/ScreenshotStep.h"
#include "crash/processing/Warnings.h"
#include "crash/capture/OptionBits.h"
#include "crash/capture/Reporter.h"
#include "crash/capture/ProgramKind.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "crash/capture/ExceptionDialog.h"
#include "crash/report/EForeignDebug.h"
#include "crash/report/ELogManager.h"
#include "crash/report/ExceptionIdentifier.h"
#include "platform/ConsoleOutput.h"
#include "platform/Environment.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "platform/ThreadSuspend.h"
#include "platform/Threads.h"

namespace {

// Dialogs shown for one exception at most: a dialog that never closes itself must not loop.
constexpr int kMaxDialogRounds = 4;
// Bringing the window to the front waits for the program's GUI thread, which may be the one that faulted.
constexpr int kBringToFrontTimeoutMs = 2000;

TLogManager &FaultLog() { return ProcessingStageOf().FaultLog; }

double NowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string FilePart(const std::string &path) { return path.substr(path.rfind('/') + 1); }

TZeriruModuleInfo *MainModule() {
  TZeriruModulesList *modules = ModulesList();
  if (!modules) return nullptr;
  for (int i = 0; i < modules->Count(); ++i)
    if (modules->Item(i).Kind == kModuleKindExecutable) return &modules->Item(i);
  return nullptr;
}

bool HasDebugData(const TZeriruModuleInfo *module) {
  return module && module->Options &&
         (module->DebugData.has_value() || (module->FallbackDebugInfo && module->FallbackDebugInfo->IsOwnDebugData()));
}

// The class of the exception and its ancestors, for the filters.
std::vector<std::string> ClassesOf(const TRaisedObject &object) {
  if (object.Owner) {
    try {
      std::rethrow_exception(object.Owner);
    } catch (const std::exception &e) {
      return ExceptionClassAndAncestors(e);
    } catch (...) {
    }
  }
  return {object.ClassName()};
}

// The log's part of the processing raises these events.
class TProcessingLogEvents : public TFaultLogEvents {
 public:
  explicit TProcessingLogEvents(TZeriruExceptionRecord &record) : record_(record) {}
  bool BeforeLogSave() override { return FireExceptionActionNotify(record_, atSavingLog); }
  void AfterLogSave() override { FireExceptionActionNotify(record_, atSavedLog); }
  bool LogError(const std::string &message) override {
    ZeriruWarning(eeLogError, WarningMessage("Log", &message), record_.RaiseAddress);
    // The log's error code follows the pattern of the sending ones: the code of the step after it.
    return FireExceptionErrorNotify(record_, atSavedLog);
  }
  void InternalError(const std::string &section, const std::string &message) override {
    ZeriruInternalError(section, record_.RaiseAddress, "ELogFileError", message);
  }

 private:
  TZeriruExceptionRecord &record_;
};

void SetReportEnvironment(const TZeriruExceptionRecord &record, const std::string &message) {
  TZeriruModuleInfo *main = MainModule();
  TZeriruModuleInfo *except = FindModuleOfAddress(record.RaiseAddress);
  SetReportVariables({
      {"_MainModuleName", main ? FilePart(main->FileName) : ""},
      {"_MainModuleDesc", main ? main->FileDescription : ""},
      {"_MainModuleVer", main ? main->FileVersion : ""},
      {"_ExceptModuleName", except ? FilePart(except->FileName) : ""},
      {"_ExceptModuleDesc", except ? except->FileDescription : ""},
      {"_ExceptModuleVer", except ? except->FileVersion : ""},
      {"_ExceptMsg", message},
      {"_BugReport", record.ReportText},
      {"_LineBreak", "\r\n"},
  });
}

// The threads chosen by BehaviourOptions bits 0 to 2, never this one or the faulting one.
std::vector<std::uint32_t> ThreadsToHold(const TExceptNotifyParams &params, std::uint16_t behaviour,
                                         std::uint32_t faultingThread) {
  std::vector<std::uint32_t> ids;
  if (!params.Threads || (behaviour & kBehaviourHoldThreads) == 0) return ids;
  const std::uint32_t self = platform::CurrentThreadId(), main = ReporterState().MainThreadId;
  for (int i = 0; i < params.Threads->Count(); ++i) {
    const TZeriruThreadEntry &entry = params.Threads->Item(i);
    if (entry.ThreadId == 0 || entry.ThreadId == self || entry.ThreadId == faultingThread) continue;
    const bool own = entry.ThreadId == main || entry.ThreadObject != nullptr;
    if (own ? (behaviour & kBehaviourHoldOwnThreads) == 0 ||
                  (entry.ThreadId == main && (behaviour & kBehaviourKeepMainThreadRunning))
            : (behaviour & kBehaviourHoldForeignThreads) == 0)
      continue;
    ids.push_back(entry.ThreadId);
  }
  return ids;
}

// The program's GUI (main) thread can run what the program lends the processing: it is not the
// faulting thread stuck in a signal handler (the fault path), where it serves no pending call.
bool ProgramThreadReachable(const TZeriruExceptionRecord &record) {
  const std::uint32_t main = ReporterState().MainThreadId;
  if (record.FaultThreadId != main) return true;
  return PendingCallThread() == main || platform::CurrentThreadId() == main;
}

// Shows the dialog the outcome names, again while it names a next one.
void ShowDialogs(TZeriruExceptionRecord &record, const TExceptNotifyParams &params, const TZeriruModuleOptionsEx &options,
                 const std::string &message) {
  TDialogOutcome &outcome = DialogOutcome();
  TDialogRequest request{&record, &params, &options, message, record.ReportText, true};
  IExceptionDialog *dialog = ExceptionDialog();
  TProgramHooks hooks = ProgramHooks();
  outcome.DetailsForced = false;
  for (int round = 0; round < kMaxDialogRounds; ++round) {
    if (dialog) {
      if (!dialog->ShowExceptionDialog(request)) {
        ZeriruWarning(eeShowError, "Cannot show the DialogBox window.", record.RaiseAddress);
        outcome.DialogKind = 0;
      }
    } else if (hooks.ShowBox && ProgramThreadReachable(record)) {
      // The interim handler of a windowed program: the report in a plain box, on the program's side.
      RunPendingCall([&] { hooks.ShowBox(message, record.ReportText); });
      outcome.DialogKind = 0;
    } else {
      // No window can be shown: the report goes to the debug channel instead of being lost.
      platform::WriteToConsole(2, record.ReportText + "\n");
      ZeriruWarning(eeShowError, "Cannot show the DialogBox window.", record.RaiseAddress);
      outcome.DialogKind = 0;
    }
    if (outcome.DialogKind == 0) break;
    outcome.DetailsForced = true;
    request.Beep = false;
  }
  outcome.DialogKind = 0;
}

}  // namespace

// ---- plug points ----

void SetReportBuilder(IReportBuilder *builder) { TheReporter().ReportBuilderPlug.store(builder); }

IReportBuilder &ReportBuilder() {
  IReportBuilder *builder = TheReporter().ReportBuilderPlug.load();
  return builder ? *builder : ProcessingStageOf().DefaultReportBuilder;
}

void SetProgramHooks(TProgramHooks hooks) {
  std::lock_guard lock(TheReporter().HooksLock);
  TheReporter().Hooks = std::move(hooks);
}

TProgramHooks ProgramHooks() {
  std::lock_guard lock(TheReporter().HooksLock);
  return TheReporter().Hooks;
}

// ---- identifier, AutoAction, termination ----

std::string ExceptionIdentifierOf(const std::string &className, const TZeriruStackList &stack) {
  return ExceptionIdentifier(className, stack);
}

void NoteExceptionTime(std::vector<double> &times, double now, int count) {
  times.push_back(now);
  while (static_cast<int>(times.size()) > std::max(count, 0)) times.erase(times.begin());
}

bool AutoActionDue(const std::vector<double> &times, int count, int minutes) {
  if (count <= 0 || static_cast<int>(times.size()) != count) return false;
  return times.back() - times.front() <= static_cast<double>(minutes) * 60.0;
}

void RequestTermination(int action) {
  if (!ReporterState().Active) return;
  TZeriruModuleOptionsEx *options = TheReporter().WorkingOptions.load();
  if (!options) options = FindCurrentZeriruVuvOptions();
  if (options) options->SetTerminateAction(static_cast<std::uint8_t>(action));
  DialogOutcome().TerminateRequested = true;
}

void EndProcess(int action) {
  platform::FlushStandardStreamsIfFree();
  if (action == 2 && platform::StartProgramAgain(ReporterState().StartFolder) == 0)
    ZeriruInternalError("Restart", 0, "EOSError", "The program cannot be started again.");
  platform::ExitProcessNow(1);
}

// ---- the processing ----

TZeriruProcessor &ZeriruProcessor() { return ProcessingStageOf().Processor; }

namespace {

// One exception's processing as named steps; each step sets its own Section numbers, and a failure in
// any of them is the internal error of the Section it reached.
class ProcessingRun {
 public:
  ProcessingRun(TZeriruExceptionRecord &record, TExceptNotifyParams &params)
      : record_(record), params_(params), state_(ReporterState()), outcome_(DialogOutcome()) {}

  bool Run() {
    outcome_ = {};
    exceptionTime_ = NowSeconds();
    className_ = record_.RaisedObject.ClassName();
    TZeriruModuleOptionsEx *previousOptions = record_.WorkingOptions;
    try {
      ChooseOptions();
      ApplyFilters();
      if (handler_ == 2) {
        TakeIdentifier();
        // Before other threads are held: the program's GUI thread may have to answer.
        if (params_.ActiveControlClass.empty()) ReadActiveControl(params_, ProgramThreadReachable(record_));
        HoldOtherThreads();
        BuildReportText();
        CheckRepeat();
        NotifyReceivers();
        if (handle_) {
          Count();
          ShowDialog();
          StoreReport();
          Send();
        }
        ReleaseAndApplyFilterAction();
      } else if (handler_ == 1) {
        result_ = true;
      }
      EndIfRequested();
    } catch (const std::exception &e) {
      if (holding_) platform::ReleaseThreads();
      ZeriruInternalError(std::to_string(state_.Section.load()), record_.RaiseAddress, ExceptionClassName(e), e.what());
    } catch (...) {
      if (holding_) platform::ReleaseThreads();
      ZeriruInternalError(std::to_string(state_.Section.load()), record_.RaiseAddress, "", "Unknown error.");
    }
    TheReporter().WorkingOptions = nullptr;
    record_.WorkingOptions = previousOptions;
    return result_;
  }

 private:
  // 101-104: the options of the module the exception belongs to, copied as the working options.
  void ChooseOptions() {
    state_.Section = 101;
    DropChangedModules();
    TZeriruModuleInfo *module = FindModuleOfAddress(record_.RaiseAddress);
    state_.Section = 102;
    if (!HasDebugData(module)) module = params_.Module ? FindModule(params_.Module) : nullptr;
    if (!HasDebugData(module)) module = MainModule();
    state_.Section = 103;
    TZeriruModuleInfo *main = MainModule();
    const TZeriruModuleOptions *source = module && module->Options ? module->Options.get() : nullptr;
    if (!source) source = &CurrentZeriruVuvOptions();
    if ((source->BehaviourOptions() & kBehaviourMainModuleOptions) && HasDebugData(main)) source = main->Options.get();
    state_.Section = 104;
    working_ = std::make_unique<TZeriruModuleOptionsEx>(module ? module->FileName : source->ModuleName(), false);
    working_->Assign(source);
    TheReporter().WorkingOptions = working_.get();
    record_.WorkingOptions = working_.get();
    KeepLeakTexts(working_->GetText(kText154MultiFreeLeak), working_->GetText(kText155OverrunLeak));
    // A repeat of the previous exception says nothing about this one.
    FaultLog().IsDuplicate = false;
  }

  // 2, 201, 3: the first filter that matches chooses the handler, the dialog and the action.
  void ApplyFilters() {
    state_.Section = 2;
    state_.OverrideMessage.clear();
    outcome_.DialogKind = working_->DialogType();
    if (params_.AnalysisKind != kAnalysisThreadEnd && working_->FiltersEnabled()) {
      const int match = working_->Filters().Match(ClassesOf(record_.RaisedObject), params_.Handled);
      state_.Section = 201;
      if (match >= 0) {
        const TZeriruExceptionFilter &filter = working_->Filters().Item(match);
        filterAction_ = filter.ActionChoice;
        handler_ = filter.HandlerChoice;
        outcome_.DialogKind = filter.DialogChoice == 1
                                  ? working_->DialogType()
                                  : static_cast<std::uint8_t>(filter.DialogChoice ? filter.DialogChoice - 1 : 0);
        dialogOverridden_ = true;
        if (!filter.ReplacementMessage.empty()) state_.OverrideMessage = filter.ReplacementMessage;
      }
    }
    state_.Section = 3;
  }

  // 4: the call stacks were taken before this step (the capture); the identifier comes from them.
  void TakeIdentifier() {
    state_.Section = 4;
    identifier_ = record_.Stack ? ExceptionIdentifierOf(className_, *record_.Stack) : "";
  }

  // 5: the threads BehaviourOptions chooses wait while the exception is processed.
  void HoldOtherThreads() {
    state_.Section = 5;
    if (params_.AnalysisKind == kAnalysisThreadEnd) return;
    auto ids = ThreadsToHold(params_, working_->BehaviourOptions(), record_.FaultThreadId);
    if (!ids.empty()) {
      platform::HoldThreads(ids);
      holding_ = true;
    }
  }

  // 6, 7, 702: the report text.
  void BuildReportText() {
    state_.Section = 6;
    const bool withLists = (working_->LogOptions() & kLogOptionsModulesAndProcesses) != 0;
    state_.Section = 7;
    state_.Section = 702;
    record_.ReportText = ReportBuilder().BuildReport(record_, params_, *working_, identifier_, withLists);
  }

  // 703-705: the fault log's settings and its repeat check; the last warning is cleared.
  void CheckRepeat() {
    state_.Section = 703;
    logSettings_.SaveLog = working_->SaveLog();
    logSettings_.LogFileName = platform::ExpandEnvironmentRefs(working_->LogFileName());
    logSettings_.LogMaxEntries = working_->LogMaxEntries();
    logSettings_.LogOptions = working_->LogOptions();
    logSettings_.SendOptions = working_->SendOptions();
    state_.Section = 704;
    FaultLog().CheckRepeat(logSettings_, identifier_, true);
    state_.Section = 705;
    ClearLastWarning();
  }

  // 706, 8: the report's environment, the program's window brought to the front when something will
  // be shown, and the receivers asked whether the exception is handled.
  void NotifyReceivers() {
    state_.Section = 706;
    message_ = state_.EffectiveMessage();
    SetReportEnvironment(record_, message_);
    sendingOn_ = working_->MailMode() != 0 || working_->WebMode() != 0;
    if ((outcome_.DialogKind != 0 ||
         (sendingOn_ && (working_->SendOptions() & (kSendOptionsProgress | kSendOptionsScreenshot)))) &&
        MayShowWindows()) {
      if (auto bring = ProgramHooks().BringToFront; bring && ProgramThreadReachable(record_))
        if (!RunBounded(bring, kBringToFrontTimeoutMs))
          ZeriruWarning(eeShowError, "The program's window could not be brought to the front in time.", record_.RaiseAddress);
    }
    FireExceptionNotify(record_, params_.Handled, handle_);
    screenshot_.Capture(*working_, sendingOn_, record_.ReportText);
    state_.Section = 8;
  }

  // 8-11: AutoAction's times, the custom data section, the count and the last message.
  void Count() {
    if (working_->AutoAction() != 0)
      NoteExceptionTime(state_.RecentExceptionTimes, exceptionTime_, working_->AutoActionCount());
    std::vector<std::string> custom = FireCustomDataRequest(record_);
    if (!custom.empty() && (working_->ReportItems() >> kReportItemCustomSection & 1))
      ReportBuilder().AddCustomSection(record_.ReportText, working_->GetText(kText91CustomSection), custom);
    state_.Section = 9;
    ++state_.ExceptionCount;
    state_.Section = 10;
    state_.LastMessage = record_.RaisedObject.Message();
    state_.Section = 11;
    if (!dialogOverridden_) outcome_.DialogKind = working_->DialogType();
  }

  // 12-14: the dialog (the report on standard output for a console program), then the reproduce
  // request after the detailed dialog.
  void ShowDialog() {
    const std::uint8_t firstDialog = outcome_.DialogKind;
    outcome_.SendChecked = sendingOn_;
    outcome_.ScreenshotChecked = (working_->SendOptions() & kSendOptionsScreenshot) != 0;
    if (outcome_.DialogKind != 0) {
      state_.Section = 12;
      if (FireExceptionActionNotify(record_, atShowingDialog)) {
        state_.Section = 13;
        if (params_.CallerKind == kCallerWeb || (params_.CallerKind == kCallerThread && IsWebApplication())) {
          ShowHtmlError(record_.ReportText, *working_, record_.RaiseAddress);
        } else if ((params_.CallerKind == kCallerThread || params_.CallerKind == kCallerApplication) &&
                   IsConsoleProgram()) {
          const std::string text = record_.ReportText + "\n";
          if (!platform::WriteToConsole(1, text)) {
            const std::string why = "cannot write to the standard output";
            ZeriruWarning(eeShowError, WarningMessage("Console", &why), record_.RaiseAddress);
          }
          outcome_.DialogKind = 0;
        } else {
          const bool askedBefore = outcome_.TerminateRequested;
          try {
            ShowDialogs(record_, params_, *working_, message_);
          } catch (const std::exception &e) {
            const std::string why = e.what();
            ZeriruWarning(eeShowError, WarningMessage("GUI", &why), record_.RaiseAddress);
          }
          userAskedEnd_ = !askedBefore && outcome_.TerminateRequested;
        }
        state_.Section = 14;
        FireExceptionActionNotify(record_, atShowedDialog);
      }
    } else if (IsWebApplication()) {
      // No dialog configured: the visitor still gets a page, of the message.
      ShowHtmlError(message_, *working_, record_.RaiseAddress);
    }
    if (firstDialog == 3)
      if (IExceptionDialog *dialog = ExceptionDialog()) {
        TDialogRequest request{&record_, &params_, working_.get(), message_, record_.ReportText, false};
        dialog->ShowReproduceRequest(request);
      }
  }

  // 15: the fault log's version check and the report stored; the copy to the clipboard.
  void StoreReport() {
    state_.Section = 15;
    TZeriruModuleInfo *mainModule = MainModule();
    FaultLog().CheckVersion(logSettings_, mainModule ? mainModule->FileVersion : "");
    // Whether to send is settled before the report is stored.
    send_ = (working_->MailMode() != 0 || working_->WebMode() != 0) && !FaultLog().IsDuplicate &&
            (working_->DialogType() == 0 || outcome_.SendChecked);
    sendable_ = record_.ReportText;
    if (working_->SaveLog()) {
      // The per-user reporter folder does not exist before the first fault.
      const auto slash = logSettings_.LogFileName.rfind('/');
      if (slash != std::string::npos && slash > 0) platform::ForceFolder(logSettings_.LogFileName.substr(0, slash));
      TProcessingLogEvents events(record_);
      FaultLog().StoreReport(logSettings_, record_.ReportText, sendable_, events);
    }
    // The copy goes through the dialog host, as the dialogs do; the program's own clipboard only when
    // the host cannot take it.
    if (outcome_.CopyChecked && !(ExceptionDialog() && ExceptionDialog()->CopyToClipboard(record_.ReportText)))
      if (auto copy = ProgramHooks().CopyToClipboard; copy && ProgramThreadReachable(record_))
        RunPendingCall([&] { copy(record_.ReportText); });
  }

  // 16: sending when it was due, then AutoAction.
  void Send() {
    state_.Section = 16;
    if (send_) {
      screenshot_.WriteForSending(*working_, outcome_.ScreenshotChecked);
      if (IReportSender *sender = ReportSender()) sender->SendReport(record_, *working_);
    }
    screenshot_.Finish();
    if (working_->AutoAction() != 0 &&
        AutoActionDue(state_.RecentExceptionTimes, working_->AutoActionCount(), working_->AutoActionMinutes()))
      RequestTermination(working_->AutoAction());
  }

  // 17: the held threads go on; a filter's action; the result.
  void ReleaseAndApplyFilterAction() {
    if (!handle_) result_ = true;
    if (holding_) platform::ReleaseThreads();
    holding_ = false;
    state_.Section = 17;
    if (!outcome_.TerminateRequested && (filterAction_ == 1 || filterAction_ == 2)) RequestTermination(filterAction_);
    if (working_->BehaviourOptions() & kBehaviourRunLibraryHandling) result_ = true;
  }

  // 18: the end of the process when it was asked for.
  void EndIfRequested() {
    state_.Section = 18;
    if (params_.AnalysisKind == kAnalysisThreadEnd || !outcome_.TerminateRequested) return;
    // The end the user asked for in the dialog is announced; a receiver may cancel it.
    if (userAskedEnd_ && !FireExceptionActionNotify(record_, atTerminating)) {
      outcome_.TerminateRequested = false;
      return;
    }
    EndProcess(working_->TerminateAction());
  }

  TZeriruExceptionRecord &record_;
  TExceptNotifyParams &params_;
  TReporterState &state_;
  TDialogOutcome &outcome_;
  double exceptionTime_ = 0;
  std::string className_;
  std::unique_ptr<TZeriruModuleOptionsEx> working_;
  bool dialogOverridden_ = false;
  int handler_ = 2, filterAction_ = 0;
  std::string identifier_;
  bool holding_ = false;
  bool handle_ = true;
  FaultLogSettings logSettings_;
  std::string message_, sendable_;
  bool sendingOn_ = false, send_ = false;
  bool result_ = false;
  bool userAskedEnd_ = false;
  TScreenshotStep screenshot_;
};

}  // namespace

bool TZeriruProcessor::Process(TZeriruExceptionRecord &record, TExceptNotifyParams &params) {
  return ProcessingRun(record, params).Run();
}
