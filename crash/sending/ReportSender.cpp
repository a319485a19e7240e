/*
 * Sends a finished bug report by mail, web or both, either at once on the calling thread or from a
 * detached thread that waits for the processing lock. SendReportNow writes the report to a
 * temporary file, gathers attachments and builds one SendJob per enabled channel from the module
 * options. It runs each job in a separate sending program when one is found, else in this process.
 * Receivers are notified before and after each channel and may ask for a retry. The outcome then
 * decides the clipboard copy, the result message and whether the unsent archive is kept; the
 * temporary files are removed when SendReportNow returns.
 */
#include "crash/sending/ReportSender.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "crash/capture/ECore.h"
#include "crash/capture/OptionBits.h"
#include "crash/capture/ProgramHooks.h"
#include "crash/capture/ProgramKind.h"
#include "crash/capture/ReportVariables.h"
#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/delivery/Attachments.h"
#include "crash/delivery/SendHost.h"
#include "crash/delivery/SendJob.h"
#include "crash/delivery/Trackers.h"
#include "crash/processing/Events.h"
#include "crash/processing/Processing.h"
#include "crash/processing/Warnings.h"
#include "crash/report/ELogManager.h"
#include "crash/report/ReportFormats.h"
#include "crash/report/Screenshot.h"
#include "platform/ClientSocket.h"
#include "platform/Environment.h"
#include "platform/UserAccount.h"

namespace fs = std::filesystem;

namespace {

// These are indices into the module's text table for captions and outcome messages.
constexpr int kText0Caption = 0;
constexpr int kText110SendCaption = 110;
constexpr int kText144Sent = 144;
constexpr int kText145NotSent = 145;
constexpr int kText146BugClosed = 146;

// Maps each sending warning to the error code that ZeriruWarning reports. The eeNone after the
// switch covers a value outside the enumeration.
TZeriruVuvErrorCode WarningCode(SendWarningKind kind) {
  switch (kind) {
    case SendWarningKind::EmailMapi: return eeEmailMAPIError;
    case SendWarningKind::EmailShell: return eeEmailShellError;
    case SendWarningKind::EmailSmtp: return eeEmailSMTPError;
    case SendWarningKind::WebHttp: return eeWebHTTPError;
    case SendWarningKind::WebHttps: return eeWebHTTPSError;
    case SendWarningKind::WebFtp: return eeWebFTPError;
    case SendWarningKind::WebTracker: return eeWebTrakerError;
  }
  return eeNone;
}

std::string WithThreeLineEnds(std::string text) {
  const std::string ends = "\r\n\r\n\r\n";
  // Three CR LF pairs are appended unless the text already ends with them. A text shorter than six
  // characters always gets them.
  if (text.size() < ends.size() || text.compare(text.size() - ends.size(), ends.size(), ends) != 0) text += ends;
  return text;
}

std::string ProgramFolder() {
  std::error_code ignored;
  // Gives the running executable's folder from the /proc/self/exe link. On failure read_symlink
  // returns an empty path, so the folder is empty too.
  return fs::read_symlink("/proc/self/exe", ignored).parent_path().string();
}

// Files as the channels get them: the list and the names they travel under.
std::vector<MailAttachment> Travelling(const AttachmentSettings &settings, const AttachmentList &list) {
  std::vector<MailAttachment> files;
  // Each file keeps its path and travels under the name that AttachmentName gives it for these
  // settings.
  for (const std::string &path : list) files.push_back({path, AttachmentName(settings, path)});
  return files;
}

std::string ProgramVersion() {
  // Returns the file version of the first registered module of executable kind; it is empty when
  // there is no registry or no such module.
  if (TZeriruModulesList *modules = ModulesList())
    for (int i = 0; i < modules->Count(); ++i)
      if (modules->Item(i).Kind == kModuleKindExecutable) return modules->Item(i).FileVersion;
  return {};
}

std::string ReportIdentifier(const TZeriruExceptionRecord &record) {
  // Empty when the record has no stack.
  return record.Stack ? ExceptionIdentifierOf(record.RaisedObject.ClassName(), *record.Stack) : std::string();
}

// Through the dialog host's keeper of the clipboard; else the program's clipboard, reached through
// its own thread (a fault on that thread leaves it out).
void CopyToClipboard(const TZeriruExceptionRecord &record, const std::string &text) {
  // The dialog host is tried first, and only when windows may be shown. If the host declines, the
  // program's hook is used.
  if (IExceptionDialog *dialog = ExceptionDialog(); dialog && MayShowWindows() && dialog->CopyToClipboard(text)) return;
  auto copy = ProgramHooks().CopyToClipboard;
  if (!copy) return;
  const std::uint32_t main = ReporterState().MainThreadId;
  // After a fault on the main thread, the hook is left out unless pending calls already run on the
  // main thread.
  if (record.FaultThreadId == main && PendingCallThread() != main) return;
  RunPendingCall([&] { copy(text); });
}

void ShowMessage(const TZeriruExceptionRecord &record, const TZeriruModuleOptionsEx &options, int textIndex,
                 ISendProgressWindow *window) {
  // The window is told whether the text reports a failed send.
  const std::string text = options.GetText(textIndex);
  // In the dialog host, as the progress window; the program's own box only when no host shows it.
  if (window && MayShowWindows() && window->ShowMessage(options.GetText(kText0Caption), text, textIndex == kText145NotSent))
    return;
  auto show = ProgramHooks().ShowBox;
  // When there is no hook, or windows may not be shown, the text goes only to ZeriruWarning.
  if (!show || !MayShowWindows()) {
    ZeriruWarning(eeNone, text, record.RaiseAddress);  // the debug channel at least says it
    return;
  }
  const std::uint32_t main = ReporterState().MainThreadId;
  // Same thread rule as the clipboard copy: a fault on the main thread skips the box unless
  // pending calls run there.
  if (record.FaultThreadId == main && PendingCallThread() != main) return;
  RunPendingCall([&] { show(options.GetText(kText0Caption), text); });
}

// The program's receivers add files to the list.
class TAttachedFilesFromReceivers final : public TAttachedFilesEvent {
 public:
  // Keeps a reference to the record, which must outlive this object; in SendReportNow both live in
  // the same scope.
  explicit TAttachedFilesFromReceivers(TZeriruExceptionRecord &record) : record_(record) {}
  void AttachedFilesRequest(AttachmentList &files) override {
    for (std::string &file : FireAttachedFilesRequest(record_)) files.push_back(std::move(file));
  }

 private:
  TZeriruExceptionRecord &record_;
};

// Removes every added path when it goes out of scope and ignores errors such as files never
// created, so every exit from SendReportNow cleans up.
class TempFiles {
 public:
  void Add(const std::string &path) { paths_.push_back(path); }
  ~TempFiles() {
    std::error_code ignored;
    for (const std::string &path : paths_) fs::remove(path, ignored);
  }

 private:
  std::vector<std::string> paths_;
};

}  // namespace

SendingStage &SendingStageOf(zeriru::Reporter &reporter) {
  // Returns the sending-stage state kept for the given reporter; the overload without an argument
  // uses the current reporter.
  return zeriru::StageStateOf<SendingStage>(&zeriru::Reporter::SendingStage, reporter);
}
SendingStage &SendingStageOf() { return SendingStageOf(TheReporter()); }

void KeepUnsentArchive(const std::string &archive, const std::string &folder, const std::string &name, int keep) {
  std::error_code error;
  // Nothing happens when the archive does not exist. Otherwise it is placed in the folder under
  // the given name, and afterwards only the last keep archives in name order are kept.
  if (!fs::exists(archive, error)) return;
  fs::create_directories(folder, error);
  const fs::path target = fs::path(folder) / name;
  fs::rename(archive, target, error);
  if (error) {  // another file system: copied, then removed with the temporary files
    fs::copy_file(archive, target, fs::copy_options::overwrite_existing, error);
  }
  std::vector<std::string> archives;
  // A folder that cannot be opened yields no entries, so nothing is removed.
  for (const auto &entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file() && entry.path().extension() == ".zip") archives.push_back(entry.path().string());
  std::sort(archives.begin(), archives.end());
  // The size test guards the unsigned subtraction, and with no more archives than keep the loop
  // never starts. Five archives with keep 3 remove the first two after sorting.
  for (std::size_t i = 0; archives.size() > static_cast<std::size_t>(keep) && i < archives.size() - keep; ++i)
    fs::remove(archives[i], error);
}

std::string TReportSender::SendProgram() const {
  // The order is: program_ ("-" means none), then the ZERIRU_SEND_PROGRAM variable (where "-"
  // again means none), then an executable zeriru-send beside the program, then the build-time path
  // when one is compiled in. An empty result means the report is sent in this process.
  if (program_ == "-") return {};
  if (!program_.empty()) return program_;
  if (const char *set = std::getenv("ZERIRU_SEND_PROGRAM"); set && *set) return std::string(set) == "-" ? "" : set;
  std::error_code ignored;
  const std::string beside = ProgramFolder() + "/zeriru-send";
  if (::access(beside.c_str(), X_OK) == 0) return beside;
#ifdef ZERIRU_SEND_BUILD_PATH
  if (::access(ZERIRU_SEND_BUILD_PATH, X_OK) == 0) return ZERIRU_SEND_BUILD_PATH;
#endif
  return {};
}

void TReportSender::SendReport(TZeriruExceptionRecord &record, TZeriruModuleOptionsEx &options) {
  // Sends at once when the background bit is clear or processing runs inline.
  if ((options.SendOptions() & kSendOptionsBackground) == 0 || ReporterState().InlineProcessing) {
    SendReportNow(record, options);
    return;
  }
  // TSendThread: the files are packed before the processing goes on (the screenshot is removed after
  // this step); the channels run behind the processing lock, so a next exception waits for them.
  auto copiedOptions = std::make_shared<TZeriruModuleOptionsEx>(options.ModuleName(), false);
  // The options, and the record fields that sending reads, are copied into shared objects so the
  // thread does not depend on the caller's objects, which may be gone by the time it runs.
  copiedOptions->Assign(&options);
  auto copiedRecord = std::make_shared<TZeriruExceptionRecord>();
  copiedRecord->ReportText = record.ReportText;
  copiedRecord->RaiseAddress = record.RaiseAddress;
  copiedRecord->FaultThreadId = record.FaultThreadId;
  copiedRecord->RaisedObject = record.RaisedObject;
  copiedRecord->Stack = record.Stack;
  const std::string screenshot = ScreenshotFileName(options.SendOptions());
  std::string keptScreenshot;
  std::error_code ignored;
  // The caller removes the screenshot after this step, so it is copied aside under a ".sending"
  // name. The thread renames it back before sending and removes it afterwards.
  if (!screenshot.empty() && fs::exists(screenshot, ignored)) {
    keptScreenshot = screenshot + ".sending";
    fs::copy_file(screenshot, keptScreenshot, fs::copy_options::overwrite_existing, ignored);
  }
  zeriru::Reporter *reporter = &TheReporter();
  // The thread captures this and the reporter by pointer, so both must outlive it. ReporterScope
  // makes the reporter current inside the thread.
  std::thread([this, reporter, copiedOptions, copiedRecord, screenshot, keptScreenshot] {
    zeriru::ReporterScope scope(*reporter);
    // Holding the processing lock makes a later exception's processing wait until this send
    // finishes.
    std::lock_guard lock(ReporterState().ProcessingLock);
    std::error_code error;
    if (!keptScreenshot.empty()) fs::rename(keptScreenshot, screenshot, error);
    // Any exception from sending is swallowed, so it cannot escape the detached thread and end the
    // program through std::terminate.
    try {
      SendReportNow(*copiedRecord, *copiedOptions);
    } catch (...) {
    }
    fs::remove(screenshot, error);
  }).detach();
}

bool TReportSender::SendReportNow(TZeriruExceptionRecord &record, const TZeriruModuleOptionsEx &options) {
  // The result is true only when every enabled channel sent; with neither mail nor web enabled it
  // stays true.
  bool success = true;
  // Clears the last warning so that only this send's warnings are left.
  ClearLastWarning();
  const std::uint16_t sendOptions = options.SendOptions();
  AttachmentSettings settings;
  settings.AttachedFiles = platform::ExpandEnvironmentRefs(options.AttachedFiles());
  settings.AttachToWeb = options.AttachToWeb();
  settings.SendOptions = sendOptions;
  settings.ZipPassword = options.ZipPassword();
  settings.LogFileName = platform::ExpandEnvironmentRefs(options.LogFileName());
  settings.ScreenshotChecked = DialogOutcome().ScreenshotChecked;
  settings.ProcessingTime = std::time(nullptr);
  const std::string sendable = WithThreeLineEnds(record.ReportText);

  TempFiles temporary;
  const std::string reportFile = ReportFileName(settings);
  // Both files are registered before anything is written, so they are removed whichever way the
  // function exits.
  temporary.Add(ArchiveFileName(settings));
  temporary.Add(reportFile);
  {
    std::ofstream out(reportFile, std::ios::binary | std::ios::trunc);
    out << sendable;  // a report file that cannot be written is left out of the archive
  }
  // The XML export is optional: if it throws, the export is left out without stopping the send.
  if (sendOptions & kSendAttachXml) {
    temporary.Add(XmlReportFileName(settings));
    try {
      ExportLogXml(settings.LogFileName, AttachmentTempFolder(settings), sendable, "");
    } catch (const std::exception &) {
    }
  }

  // What both channels share.
  SendJob job;
  // A progress window is used only when the option asks for it, windows may be shown and a window
  // was given.
  job.ProgressEnabled = (sendOptions & kSendOptionsProgress) && MayShowWindows() && window_;
  // A background send is not kept on top.
  job.TopMost = (sendOptions & kSendOptionsBackground) == 0;
  job.Texts.Caption = options.GetText(kText110SendCaption);
  job.Texts.Message = options.GetText(111);
  job.Texts.ResolvingDns = options.GetText(112);
  job.Texts.Login = options.GetText(113);
  job.Texts.Connecting = options.GetText(114);
  job.Texts.Connected = options.GetText(115);
  job.Texts.Sending = options.GetText(116);
  job.Texts.Sent = options.GetText(117);
  // With no progress window to paint, the dialog outcome is marked painted at once.
  if (!job.ProgressEnabled) DialogOutcome().Painted = true;

  NoProgressWindow none;
  // Without progress the channels get NoProgressWindow, so they always have a window to call.
  ISendProgressWindow &window = window_ && job.ProgressEnabled ? *window_ : static_cast<ISendProgressWindow &>(none);
  const std::string program = SendProgram();
  auto warn = [&](SendWarningKind kind, const std::string &message) {
    ZeriruWarning(WarningCode(kind), message, record.RaiseAddress);
  };
  bool closedBug = false;
  // With a sending program found, the job runs there and its ClosedBug flag is kept. A run that
  // could not start is reported as an SMTP or an HTTP warning, depending on the channel, and
  // counts as not sent. Without a program, the job runs in this process.
  auto run = [&](const SendJob &one) {
    if (!program.empty()) {
      const SendHostOutcome outcome = RunSendJobInHost(program, one, window, warn);
      closedBug = closedBug || outcome.ClosedBug;
      if (outcome.Ran) return outcome.Sent;
      warn(one.Channel == SendChannel::Mail ? SendWarningKind::EmailSmtp : SendWarningKind::WebHttp,
           "The sending process failed: " + outcome.Error + ".");
      return false;
    }
    bool closed = false;
    const bool sent = RunSendJob(one, window, warn, &closed);
    closedBug = closedBug || closed;
    return sent;
  };

  AttachmentList list;
  TAttachedFilesFromReceivers attached(record);
  if (options.MailMode() != 0) {
    PrepareAttachments(settings, true, list, &attached);
    bool mailSent = false;
    // A receiver answering false to the before-sending notice skips the channel, which then counts
    // as not sent. The after-sending notice is fired either way.
    if (FireExceptionActionNotify(record, atSendingEmail)) {
      // Each try rebuilds the job, so the subject and body are expanded again. The loop repeats
      // while sending fails and an error receiver asks for another try.
      for (bool retry = true; retry;) {
        SendJob mail = job;
        mail.Channel = SendChannel::Mail;
        mail.MailMode = options.MailMode();
        SmtpJob &smtp = mail.Smtp;
        smtp.Recipients = options.MailTo();
        smtp.Subject = ExpandReportVariables(options.MailSubject());
        const std::string mailBody = ExpandReportVariables(options.MailBody());
        // The SMTP body carries the report text only when AttachToWeb is set; the shell body
        // always carries it.
        smtp.Body = options.AttachToWeb() ? mailBody + "\r\n\r\n\r\n" + sendable : mailBody;
        mail.ShellBody = mailBody + "\r\n\r\n\r\n" + sendable;
        smtp.From = options.SmtpFrom();
        smtp.Host = options.SmtpHost();
        smtp.User = options.SmtpUser();
        smtp.Password = options.SmtpPassword();
        smtp.Port = options.SmtpPort();
        smtp.Files = Travelling(settings, list);
        // The owner name falls back to the login name when the full name is empty.
        smtp.OwnerName = platform::UserFullName().empty() ? platform::LoginName() : platform::UserFullName();
        smtp.HeloName = platform::LocalHostName();
        smtp.Date = FormatReportDate(std::chrono::system_clock::now());
        smtp.Exchangers = MailExchangerSettingsFromEnvironment();
        mailSent = run(mail);
        retry = !mailSent && FireExceptionErrorNotify(record, aeSendingEmail);
      }
    }
    FireExceptionActionNotify(record, atSentEmail);
    success = mailSent;
  }
  if (options.WebMode() != 0) {
    // The web channel prepares attachments into the same list only when mail is off or AttachToWeb
    // is set; otherwise it reuses the mail list.
    if (options.MailMode() == 0 || options.AttachToWeb()) PrepareAttachments(settings, false, list, &attached);
    bool webSent = false;
    if (FireExceptionActionNotify(record, atSendingWeb)) {
      for (bool retry = true; retry;) {
        SendJob web = job;
        web.Channel = SendChannel::Web;
        WebJob &w = web.Web;
        w.Mode = options.WebMode();
        w.Url = options.WebUrl();
        w.Port = options.WebPort();
        w.User = options.WebUser();
        w.Password = options.WebPassword();
        w.ProxyHost = options.ProxyHost();
        w.ProxyPort = options.ProxyPort();
        w.ProxyUser = options.ProxyUser();
        w.ProxyPassword = options.ProxyPassword();
        w.Files = Travelling(settings, list);
        w.Fields = FireCustomWebFieldsRequest(record);
        if (const char *ca = std::getenv("ZERIRU_CA_FILE")) w.CaFile = ca;
        TrackerJob &t = w.Tracker;
        t.Address = ComposeTrackerAddress(options.WebUrl(), options.WebPort(), options.WebUser(), options.WebPassword());
        t.ProxyAddress = ComposeTrackerAddress(options.ProxyHost(), options.ProxyPort(), options.ProxyUser(),
                                               options.ProxyPassword());
        t.Version = ProgramVersion();
        t.ClassName = record.RaisedObject.ClassName();
        t.Message = ReporterState().EffectiveMessage();
        t.Identifier = ReportIdentifier(record);
        // The tracker gets the first prepared file, or an empty text when nothing was prepared.
        t.Archive = list.empty() ? std::string() : list.front();
        t.User = options.TrackerUser();
        t.Password = options.TrackerPassword();
        t.Project = options.TrackerProject();
        t.Category = options.TrackerCategory();
        t.AssignTo = options.TrackerAssignTo();
        t.LoginId = options.TrackerLoginId().empty() ? std::string() : options.TrackerLoginId();
        // The six failure texts come from consecutive text indices starting at 147.
        for (int i = 0; i < 6; ++i) t.FailureTexts[i] = options.GetText(147 + i);
        webSent = run(web);
        retry = !webSent && FireExceptionErrorNotify(record, aeSendingWeb);
      }
    }
    FireExceptionActionNotify(record, atSentWeb);
    // If mail was enabled and failed, the overall result stays false even when the web send
    // succeeds.
    success = success && webSent;
  }

  // The report is copied to the clipboard only after a failed send, and only when the behaviour
  // option asks for it.
  if (!success && (options.BehaviourOptions() & kBehaviourUnsentToClipboard)) CopyToClipboard(record, sendable);
  // A closed bug is told instead of the outcome: the user is to ask for the fixed version.
  if (closedBug && job.ProgressEnabled) ShowMessage(record, options, kText146BugClosed, window_);
  else if ((sendOptions & kSendOptionsShowResult) && !closedBug)
    ShowMessage(record, options, success ? kText144Sent : kText145NotSent, window_);
  if (!success && (options.BehaviourOptions() & kBehaviourKeepUnsentArchive)) {
    const std::string archive = ArchiveFileName(settings);
    // The unsent archive is kept in the log file's folder. When the log name has no '/', nothing
    // is kept.
    const auto slash = settings.LogFileName.rfind('/');
    if (slash != std::string::npos)
      KeepUnsentArchive(archive, settings.LogFileName.substr(0, slash), AttachmentName(settings, archive), kKeptArchives);
  }
  // The outcome is stored in sent_ and also returned.
  sent_ = success;
  return success;
}
