/*
 * Shows the exception dialogs through a dialog host: MakeRequest gathers outcome, options, report
 * pages and saved settings into one request, Converse sends it and handles painting and
 * custom-button messages until an outcome arrives, and Apply writes that answer back into the
 * outcome record, the report and the settings file. ShowExceptionDialog and ShowReproduceRequest
 * decide whether a dialog is due and when the host is stopped. When the host fails, Fallback
 * writes the report to standard error and records an internal error. CopyToClipboard runs its own
 * short host session.
 */
#include "crash/dialogs/HostExceptionDialog.h"

#include <cstdlib>

#include "crash/capture/ECore.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruSettings.h"
#include "crash/dialogs/PageRows.h"
#include "crash/processing/Events.h"
#include "crash/processing/ProcessingStage.h"
#include "crash/processing/Warnings.h"
#include "crash/report/BugReport.h"
#include "platform/ChildProcess.h"
#include "platform/ConsoleOutput.h"

namespace {

// The keeper of the copied report holds the clipboard within this, or the copy is not done.
constexpr int kClipboardBoundMs = 8000;

// Settings pass to and from the host as "section/key" pairs stored in this file.
const char *const kSettingsFile = "ZeriruVuv.ini";
// Window placement keys read from the "Coordinates" section and sent for the host to restore.
const char *const kCoordinateKeys[] = {"Width", "Height", "Left", "Top", "WindowsState"};
// Text slot whose text titles the reproduce section added to the report.
constexpr int kReproduceTitleSlot = 123;

// Each entry is split at its first '/', e.g. "Coordinates/Width" into section "Coordinates" and
// key "Width"; entries without a slash are skipped.
void WriteSettings(const std::vector<std::pair<std::string, std::string>> &settings) {
  for (const auto &[sectionKey, value] : settings) {
    const auto slash = sectionKey.find('/');
    if (slash == std::string::npos) continue;
    WriteSetting(kSettingsFile, sectionKey.substr(0, slash), sectionKey.substr(slash + 1), value);
  }
}

}  // namespace

// Zero, negative or non-numeric values fall back to 10000 ms.
int DialogPaintBoundMs() {
  if (const char *text = std::getenv("ZERIRU_DIALOG_PAINT_BOUND_MS"); text && std::atoi(text) > 0)
    return std::atoi(text);
  return 10000;
}

TDialogShowRequest THostExceptionDialog::MakeRequest(const TDialogRequest &request) {
  const TDialogOutcome &outcome = DialogOutcome();
  const TZeriruModuleOptionsEx &o = *request.Options;
  TDialogShowRequest r;
  r.Kind = outcome.DialogKind;
  r.Beep = request.Beep;
  r.DetailsForced = outcome.DetailsForced;
  r.SendChecked = outcome.SendChecked;
  r.ScreenshotChecked = outcome.ScreenshotChecked;
  r.TerminateRequested = outcome.TerminateRequested;
  r.IsDuplicate = ProcessingStageOf().FaultLog.IsDuplicate;
  r.SaveLog = o.SaveLog();
  r.DialogOptions = o.DialogOptions();
  r.SendOptions = o.SendOptions();
  r.LogOptions = o.LogOptions();
  r.MailMode = o.MailMode();
  r.WebMode = o.WebMode();
  r.TerminateAction = o.TerminateAction();
  r.DialogStartTab = o.DialogStartTab();
  r.TerminateButtonAfter = o.TerminateButtonAfter();
  r.ExceptionCount = ReporterState().ExceptionCount.load();
  r.AutoCloseSeconds = o.AutoCloseSeconds();
  r.SupportUrl = o.SupportUrl();
  r.Texts.reserve(kZeriruTextCount);
  // Every text slot goes with the request, so the host needs no options of its own.
  for (int slot = 0; slot < kZeriruTextCount; ++slot) r.Texts.push_back(o.GetText(slot));
  r.Message = request.Message;
  r.ReportText = request.ReportText;
  r.ProgramPid = static_cast<std::uint32_t>(platform::OwnProcessId());
  for (const char *key : kCoordinateKeys) {
    const std::string value = ReadSetting(kSettingsFile, "Coordinates", key, "");
    // Only keys with a stored value are sent, so the host keeps its defaults for the rest.
    if (!value.empty()) r.Settings.emplace_back(std::string("Coordinates/") + key, value);
  }
  if (const std::string email = ReadSetting(kSettingsFile, "User", "Email", ""); !email.empty())
    r.Settings.emplace_back("User/Email", email);
  const TBugReport &report = CurrentBugReport();
  // The general page shows the report's header part, or the whole report text when the header is
  // empty.
  r.Pages.GeneralText = report.HeaderPart().empty() ? request.ReportText : report.HeaderPart();
  r.Pages.AssemblerText = report.AssemblerText();
  r.Pages.CpuText = report.CpuText();
  r.SettingsFile = kSettingsFile;
  // Page rows are filled only for dialog kind 3.
  if (r.Kind == 3) FillPageRows(request, r.Pages);
  return r;
}

bool THostExceptionDialog::Converse(const TDialogRequest &request, const TDialogShowRequest &message,
                                    std::uint16_t type, TDialogAnswer &answer, std::string &why) {
  // A failed start or send leaves the host's own problem text as the reason.
  if (!host_.Start() || !host_.Send(ToMessage(message, type))) {
    why = host_.Problem();
    return false;
  }
  bool painted = false;
  for (;;) {
    TDialogMessage reply;
    // Until the dialog is painted the wait is bounded; afterwards the user reads as long as they like,
    // while the host keeps saying it lives.
    switch (host_.Next(reply, painted ? -1 : DialogPaintBoundMs())) {
      case TDialogHost::Wait::Timeout:
        host_.Stop();
        why = "the dialog was not painted in time";
        return false;
      // A lost host gives its problem text as the reason.
      case TDialogHost::Wait::Lost:
        why = host_.Problem();
        return false;
      case TDialogHost::Wait::Message:
        break;
    }
    switch (reply.Type()) {
      case dmPainted:
        painted = true;
        break;
      case dmCustomButton: {
        // Without a record the host is told not to close; otherwise the button handler's result
        // decides.
        const bool close = request.Record ? FireCustomButtonClick(*request.Record) : false;
        TDialogMessage done(dmCustomButtonDone);
        done.SetFlag(1, close);
        host_.Send(done);
        break;
      }
      case dmOutcome:
        if (!FromMessage(reply, answer)) {
          host_.Stop();
          why = "the dialog host's answer is malformed";
          return false;
        }
        return true;
      case dmFailed:
        host_.Stop();
        why = "the dialog host: " + reply.Bytes(1);
        return false;
      // Other messages are ignored and the wait goes on.
      default:
        break;
    }
  }
}

void THostExceptionDialog::Apply(const TDialogRequest &request, const TDialogAnswer &answer, bool reproduceOnly) {
  TDialogOutcome &outcome = DialogOutcome();
  outcome.Painted = answer.Painted;
  // For the reproduce request only painting, settings, e-mail and reproduce text are taken, so the
  // choices made in the main dialog stand.
  if (!reproduceOnly) {
    outcome.DialogKind = answer.DialogKind;
    outcome.SendChecked = answer.SendChecked;
    outcome.ScreenshotChecked = answer.ScreenshotChecked;
    outcome.CopyChecked = answer.CopyChecked;
    outcome.TerminateRequested = answer.TerminateRequested;
  }
  WriteSettings(answer.Settings);
  TBugReport &report = CurrentBugReport();
  if (!answer.UserEmail.empty()) {
    outcome.UserEmail = answer.UserEmail;
    // Any address is kept in the outcome, but only one holding '@' and '.' becomes the SMTP sender
    // and replaces report item "3.3".
    if (answer.UserEmail.find('@') != std::string::npos && answer.UserEmail.find('.') != std::string::npos) {
      if (request.Record && request.Record->WorkingOptions) request.Record->WorkingOptions->SetSmtpFrom(answer.UserEmail);
      report.ReplaceItemValue("3.3", answer.UserEmail);
    }
  }
  // Reproduce text is added once: a text already in the outcome blocks a second section.
  if (answer.ReproduceAsked && !answer.ReproduceText.empty() && outcome.ReproduceText.empty()) {
    outcome.ReproduceText = answer.ReproduceText;
    report.AddReportSection(request.Options->GetText(kReproduceTitleSlot), answer.ReproduceText);
  }
}

void THostExceptionDialog::Fallback(const TDialogRequest &request, const std::string &why) {
  // The message box's text and the report on standard error: the user's terminal or the session's log
  // keeps what the dialog would have shown.
  const std::string caption = request.Options ? request.Options->GetText(3) : "Error";
  platform::WriteToConsole(2, "ZeriruVuv: the exception dialog cannot be shown (" + why + "); the report follows.\n" +
                                  caption + ": " + request.Message + "\n" + request.ReportText + "\n");
  ZeriruInternalError("Dialog", request.Record ? request.Record->RaiseAddress : 0, "EDialogError",
                      "Cannot show the DialogBox window.");
}

bool THostExceptionDialog::ShowExceptionDialog(const TDialogRequest &request) {
  TDialogOutcome &outcome = DialogOutcome();
  // No options or dialog kind 0: nothing is shown and the outcome counts as painted, so processing
  // goes on.
  if (!request.Options || outcome.DialogKind == 0) {
    outcome.Painted = true;
    outcome.DialogKind = 0;
    return true;
  }
  const TDialogShowRequest message = MakeRequest(request);
  TDialogAnswer answer;
  std::string why;
  if (!Converse(request, message, dmShowDialog, answer, why)) {
    host_.Stop();
    outcome.Painted = false;
    // Kind 0 keeps any dialog that would follow from being shown.
    outcome.DialogKind = 0;
    Fallback(request, why);
    return false;
  }
  Apply(request, answer, false);
  // The host stays for the dialog that follows, or for the reproduce request after the detailed one.
  if (outcome.DialogKind == 0 && message.Kind != 3) host_.Stop();
  if (!answer.Painted) {
    // Never painted: no desktop took the window. The report is not lost for it.
    host_.Stop();
    Fallback(request, "the dialog was never painted");
    return false;
  }
  return true;
}

void THostExceptionDialog::ShowReproduceRequest(const TDialogRequest &request) {
  if (!request.Options) return host_.Stop();
  const TDialogOutcome &outcome = DialogOutcome();
  TDialogShowRequest message = MakeRequest(request);
  // Due only when log option bit 1 is set (e.g. LogOptions 2 or 3), the fault is no duplicate, and
  // the report is being sent or saved.
  const bool due = (message.LogOptions & (1u << 1)) && !message.IsDuplicate && (outcome.SendChecked || message.SaveLog);
  if (!due) return host_.Stop();
  TDialogAnswer answer;
  std::string why;
  // A failed conversation changes nothing; the host is stopped either way.
  if (Converse(request, message, dmShowReproduce, answer, why)) Apply(request, answer, true);
  host_.Stop();
}

bool THostExceptionDialog::CopyToClipboard(const std::string &text) {
  // The dialogs have ended their host by now: one is started for the copy alone.
  TDialogMessage copy(dmCopyToClipboard);
  copy.SetBytes(1, text);
  bool done = false;
  if (host_.Start() && host_.Send(copy)) {
    TDialogMessage reply;
    // Each wait is bounded by 8 s; replies of other types are skipped, and a timeout or lost host
    // leaves done false.
    while (host_.Next(reply, kClipboardBoundMs) == TDialogHost::Wait::Message)
      if (reply.Type() == dmClipboardDone) {
        done = reply.Flag(1);
        break;
      }
  }
  host_.Stop();
  return done;
}
