#include "crash/processing/Processing.h"

#include "crash/report/EForeignDebug.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>

#include "crash/capture/ECore.h"
#include "crash/processing/Events.h"
#include "crash/processing/LeakReport.h"
#include "crash/processing/Warnings.h"
#include "crash/capture/OptionBits.h"
#include "crash/capture/ProgramKind.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "crash/delivery/ExceptionDialog.h"
#include "crash/report/EForeignDebug.h"
#include "crash/report/ELogManager.h"
#include "crash/report/ExceptionIdentifier.h"
#include "platform/Environment.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "platform/ThreadSuspend.h"
#include "platform/Threads.h"

namespace {

std::atomic<IReportBuilder *> gBuilder{nullptr};
std::mutex gHooksLock;
TProgramHooks gHooks;
// The working options of the exception in course (termination requests go there).
std::atomic<TZeriruModuleOptionsEx *> gWorking{nullptr};
// Dialogs shown for one exception at most: a dialog that never closes itself must not loop.
constexpr int kMaxDialogRounds = 4;

TLogManager &FaultLog() {
  static auto *log = new TLogManager();
  return *log;
}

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

void SetVariable(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }

void SetReportEnvironment(const TZeriruExceptionRecord &record, const std::string &message) {
  TZeriruModuleInfo *main = MainModule();
  TZeriruModuleInfo *except = FindModuleOfAddress(record.RaiseAddress);
  SetVariable("_MainModuleName", main ? FilePart(main->FileName) : "");
  SetVariable("_MainModuleDesc", main ? main->FileDescription : "");
  SetVariable("_MainModuleVer", main ? main->FileVersion : "");
  SetVariable("_ExceptModuleName", except ? FilePart(except->FileName) : "");
  SetVariable("_ExceptModuleDesc", except ? except->FileDescription : "");
  SetVariable("_ExceptModuleVer", except ? except->FileVersion : "");
  SetVariable("_ExceptMsg", message);
  SetVariable("_BugReport", record.ReportText);
  SetVariable("_LineBreak", "\r\n");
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
void ShowDialogs(TZeriruExceptionRecord &record, const TZeriruModuleOptionsEx &options, const std::string &message) {
  TDialogOutcome &outcome = DialogOutcome();
  TDialogRequest request{&record, &options, message, record.ReportText, true};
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
      std::fprintf(stderr, "%s\n", record.ReportText.c_str());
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

void SetReportBuilder(IReportBuilder *builder) { gBuilder.store(builder); }

IReportBuilder &ReportBuilder() {
  static TBugReportBuilder report;
  IReportBuilder *builder = gBuilder.load();
  return builder ? *builder : report;
}

void SetProgramHooks(TProgramHooks hooks) {
  std::lock_guard lock(gHooksLock);
  gHooks = std::move(hooks);
}

TProgramHooks ProgramHooks() {
  std::lock_guard lock(gHooksLock);
  return gHooks;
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
  TZeriruModuleOptionsEx *options = gWorking.load();
  if (!options) options = FindCurrentZeriruVuvOptions();
  if (options) options->SetTerminateAction(static_cast<std::uint8_t>(action));
  DialogOutcome().TerminateRequested = true;
}

void EndProcess(int action) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (action == 2 && platform::StartProgramAgain(ReporterState().StartFolder) == 0)
    ZeriruInternalError("Restart", 0, "EOSError", "The program cannot be started again.");
  platform::ExitProcessNow(1);
}

// ---- the processing ----

TZeriruProcessor &ZeriruProcessor() {
  static auto *processor = new TZeriruProcessor();
  return *processor;
}

bool TZeriruProcessor::Process(TZeriruExceptionRecord &record, TExceptNotifyParams &params) {
  TReporterState &state = ReporterState();
  TDialogOutcome &outcome = DialogOutcome();
  outcome = {};
  const double exceptionTime = NowSeconds();
  bool result = false;
  bool holding = false;
  TZeriruModuleOptionsEx *previousOptions = record.WorkingOptions;
  std::unique_ptr<TZeriruModuleOptionsEx> working;
  const std::string className = record.RaisedObject.ClassName();
  try {
    // The module whose options apply.
    state.Section = 101;
    DropChangedModules();
    TZeriruModuleInfo *module = FindModuleOfAddress(record.RaiseAddress);
    state.Section = 102;
    if (!HasDebugData(module)) module = params.Module ? FindModule(params.Module) : nullptr;
    if (!HasDebugData(module)) module = MainModule();
    state.Section = 103;
    TZeriruModuleInfo *main = MainModule();
    const TZeriruModuleOptions *source = module && module->Options ? module->Options.get() : nullptr;
    if (!source) source = &CurrentZeriruVuvOptions();
    if ((source->BehaviourOptions() & kBehaviourMainModuleOptions) && HasDebugData(main)) source = main->Options.get();
    state.Section = 104;
    working = std::make_unique<TZeriruModuleOptionsEx>(module ? module->FileName : source->ModuleName(), false);
    working->Assign(source);
    gWorking = working.get();
    record.WorkingOptions = working.get();
    KeepLeakTexts(working->GetText(kText154MultiFreeLeak), working->GetText(kText155OverrunLeak));
    // A repeat of the previous exception says nothing about this one.
    FaultLog().IsDuplicate = false;

    // Filters.
    state.Section = 2;
    state.OverrideMessage.clear();
    outcome.DialogKind = working->DialogType();
    bool dialogOverridden = false;
    int handler = 2, filterAction = 0;
    if (params.AnalysisKind != kAnalysisThreadEnd && working->FiltersEnabled()) {
      const int match = working->Filters().Match(ClassesOf(record.RaisedObject), params.Handled);
      state.Section = 201;
      if (match >= 0) {
        const TZeriruExceptionFilter &filter = working->Filters().Item(match);
        filterAction = filter.ActionChoice;
        handler = filter.HandlerChoice;
        outcome.DialogKind = filter.DialogChoice == 1 ? working->DialogType()
                                                      : static_cast<std::uint8_t>(filter.DialogChoice ? filter.DialogChoice - 1 : 0);
        dialogOverridden = true;
        if (!filter.ReplacementMessage.empty()) state.OverrideMessage = filter.ReplacementMessage;
      }
    }
    auto sendDue = [&] {
      return (working->MailMode() != 0 || working->WebMode() != 0) && !FaultLog().IsDuplicate &&
             (working->DialogType() == 0 || outcome.SendChecked);
    };
    bool send = sendDue();
    state.Section = 3;

    if (handler == 2) {
      // The call stacks were taken before this step (the capture); the identifier comes from them.
      state.Section = 4;
      const std::string identifier = record.Stack ? ExceptionIdentifierOf(className, *record.Stack) : "";
      state.Section = 5;
      if (params.AnalysisKind != kAnalysisThreadEnd) {
        auto ids = ThreadsToHold(params, working->BehaviourOptions(), record.FaultThreadId);
        if (!ids.empty()) {
          platform::HoldThreads(ids);
          holding = true;
        }
      }
      state.Section = 6;
      bool handle = true;
      const bool withLists = (working->LogOptions() & kLogOptionsModulesAndProcesses) != 0;
      state.Section = 7;
      state.Section = 702;
      record.ReportText = ReportBuilder().BuildReport(record, params, *working, identifier, withLists);
      state.Section = 703;
      FaultLogSettings logSettings;
      logSettings.SaveLog = working->SaveLog();
      logSettings.LogFileName = platform::ExpandEnvironmentRefs(working->LogFileName());
      logSettings.LogMaxEntries = working->LogMaxEntries();
      logSettings.LogOptions = working->LogOptions();
      logSettings.SendOptions = working->SendOptions();
      state.Section = 704;
      FaultLog().CheckRepeat(logSettings, identifier, true);
      state.Section = 705;
      ClearLastWarning();
      state.Section = 706;
      const std::string message = state.EffectiveMessage();
      SetReportEnvironment(record, message);

      const bool sendingOn = working->MailMode() != 0 || working->WebMode() != 0;
      if ((outcome.DialogKind != 0 || (sendingOn && (working->SendOptions() & (kSendOptionsProgress | kSendOptionsScreenshot)))) && MayShowWindows()) {
        if (auto bring = ProgramHooks().BringToFront; bring && ProgramThreadReachable(record)) RunPendingCall(bring);
      }
      FireExceptionNotify(record, params.Handled, handle);
      state.Section = 8;

      if (handle) {
        if (working->AutoAction() != 0)
          NoteExceptionTime(state.RecentExceptionTimes, exceptionTime, working->AutoActionCount());
        std::vector<std::string> custom = FireCustomDataRequest(record);
        if (!custom.empty() && (working->ReportItems() >> kReportItemCustomSection & 1))
          ReportBuilder().AddCustomSection(record.ReportText, working->GetText(kText91CustomSection), custom);
        state.Section = 9;
        ++state.ExceptionCount;
        state.Section = 10;
        state.LastMessage = record.RaisedObject.Message();
        state.Section = 11;
        if (!dialogOverridden) outcome.DialogKind = working->DialogType();

        const std::uint8_t firstDialog = outcome.DialogKind;
        outcome.SendChecked = sendingOn;
        outcome.ScreenshotChecked = (working->SendOptions() & kSendOptionsScreenshot) != 0;
        if (outcome.DialogKind != 0) {
          state.Section = 12;
          if (FireExceptionActionNotify(record, atShowingDialog)) {
            state.Section = 13;
            if (params.CallerKind == kCallerWeb || (params.CallerKind == kCallerThread && IsWebApplication())) {
              // The web error page belongs to web programs only; this platform has none.
            } else if ((params.CallerKind == kCallerThread || params.CallerKind == kCallerApplication) &&
                       IsConsoleProgram()) {
              const std::string text = record.ReportText + "\n";
              if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
                const std::string why = "cannot write to the standard output";
                ZeriruWarning(eeShowError, WarningMessage("Console", &why), record.RaiseAddress);
              }
              outcome.DialogKind = 0;
            } else {
              try {
                ShowDialogs(record, *working, message);
              } catch (const std::exception &e) {
                const std::string why = e.what();
                ZeriruWarning(eeShowError, WarningMessage("GUI", &why), record.RaiseAddress);
              }
            }
            state.Section = 14;
            FireExceptionActionNotify(record, atShowedDialog);
          }
        }
        if (firstDialog == 3)
          if (IExceptionDialog *dialog = ExceptionDialog()) {
            TDialogRequest request{&record, working.get(), message, record.ReportText, false};
            dialog->ShowReproduceRequest(request);
          }

        state.Section = 15;
        TZeriruModuleInfo *mainModule = MainModule();
        FaultLog().CheckVersion(logSettings, mainModule ? mainModule->FileVersion : "");
        send = sendDue();
        std::string sendable = record.ReportText;
        if (working->SaveLog()) {
          // The per-user reporter folder does not exist before the first fault.
          const auto slash = logSettings.LogFileName.rfind('/');
          if (slash != std::string::npos && slash > 0) platform::ForceFolder(logSettings.LogFileName.substr(0, slash));
          TProcessingLogEvents events(record);
          FaultLog().StoreReport(logSettings, record.ReportText, sendable, events);
        }
        if (outcome.CopyChecked)
          if (auto copy = ProgramHooks().CopyToClipboard; copy && ProgramThreadReachable(record))
            RunPendingCall([&] { copy(record.ReportText); });

        state.Section = 16;
        if (send)
          if (IReportSender *sender = ReportSender()) sender->SendReport(record, *working);
        if (working->AutoAction() != 0 &&
            AutoActionDue(state.RecentExceptionTimes, working->AutoActionCount(), working->AutoActionMinutes()))
          RequestTermination(working->AutoAction());
      }
      if (!handle) result = true;
      if (holding) platform::ReleaseThreads();
      holding = false;
      state.Section = 17;
      if (!outcome.TerminateRequested && (filterAction == 1 || filterAction == 2)) RequestTermination(filterAction);
      if (working->BehaviourOptions() & kBehaviourRunLibraryHandling) result = true;
    } else if (handler == 1) {
      result = true;
    }

    state.Section = 18;
    if (params.AnalysisKind != kAnalysisThreadEnd && outcome.TerminateRequested) EndProcess(working->TerminateAction());
  } catch (const std::exception &e) {
    if (holding) platform::ReleaseThreads();
    ZeriruInternalError(std::to_string(state.Section.load()), record.RaiseAddress, ExceptionClassName(e), e.what());
  } catch (...) {
    if (holding) platform::ReleaseThreads();
    ZeriruInternalError(std::to_string(state.Section.load()), record.RaiseAddress, "", "Unknown error.");
  }
  gWorking = nullptr;
  record.WorkingOptions = previousOptions;
  return result;
}
