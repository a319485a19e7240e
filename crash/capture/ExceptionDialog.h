#pragma once
// What the exception processing asks of the dialogs and of the sending, as two small interfaces: the
// dialog host and the senders plug in here, the processing knows nothing else of them.
#include <cstdint>
#include <string>

struct TZeriruExceptionRecord;
struct TExceptNotifyParams;
class TZeriruModuleOptionsEx;

// What the dialogs decide, one process-wide record reset before each exception.
struct TDialogOutcome {
  std::uint8_t DialogKind = 0;  // 0 none, 1 message box, 2 classic dialog, 3 detailed dialog
  bool SendChecked = false;
  bool ScreenshotChecked = false;
  bool CopyChecked = false;
  bool TerminateRequested = false;
  std::string ReproduceText;
  std::string UserEmail;
  bool DetailsForced = false;
  bool Painted = false;
};
TDialogOutcome &DialogOutcome();

// One dialog request: the exception in course with its report, and the options that apply.
struct TDialogRequest {
  TZeriruExceptionRecord *Record = nullptr;
  const TExceptNotifyParams *Params = nullptr;  // the threads the call-stack page names
  const TZeriruModuleOptionsEx *Options = nullptr;
  std::string Message;  // the effective message (a filter's replacement when there is one)
  std::string ReportText;
  bool Beep = false;
};

class IExceptionDialog {
 public:
  virtual ~IExceptionDialog() = default;
  // Shows the dialog of DialogOutcome().DialogKind and leaves its decisions in DialogOutcome(); every
  // way of closing it sets DialogKind to 0 unless another dialog is to follow. Returns false when the
  // dialog could not be shown.
  virtual bool ShowExceptionDialog(const TDialogRequest &request) = 0;
  // After the detailed dialog: asks how the error can be reproduced (DialogOutcome().ReproduceText).
  virtual void ShowReproduceRequest(const TDialogRequest &request) { (void)request; }
  // A fault is being taken and a dialog may follow: what the dialog needs can get ready meanwhile
  // (the capture goes on at once). Finish: the exception's processing is over.
  virtual void Prepare() {}
  virtual void Finish() {}
  // Puts the report text on the desktop's clipboard, where it stays after the dialogs are gone; false
  // when it could not (the program's own clipboard is then used).
  virtual bool CopyToClipboard(const std::string &text) { (void)text; return false; }
};

// The dialog the processing calls; none: a windowed program gets the warning "Cannot show the
// DialogBox window.".
void SetExceptionDialog(IExceptionDialog *dialog);
IExceptionDialog *ExceptionDialog();

class IReportSender {
 public:
  virtual ~IReportSender() = default;
  // Packs and sends the report of the exception in course as the options say.
  virtual void SendReport(TZeriruExceptionRecord &record, TZeriruModuleOptionsEx &options) = 0;
};

// None: sending is due but nothing is sent.
void SetReportSender(IReportSender *sender);
IReportSender *ReportSender();
