#pragma once
// The exception dialogs as the processing sees them (IExceptionDialog), shown by the dialog host:
// the request is made from the working options, the outcome record and the report; the host's
// answers come back into the outcome, the report and the settings file. When the host cannot show a
// dialog, the report goes to standard error and the processing goes on (bounded, nothing lost).
#include <string>

#include "crash/capture/ExceptionDialog.h"
#include "crash/delivery/DialogHost.h"
#include "crash/delivery/DialogProtocol.h"

class THostExceptionDialog : public IExceptionDialog {
 public:
  bool ShowExceptionDialog(const TDialogRequest &request) override;
  void ShowReproduceRequest(const TDialogRequest &request) override;
  // The host starts while the fault is captured.
  void Prepare() override { host_.Launch(); }
  // Ends a host kept for a dialog that follows, or started for one that was not shown.
  void Finish() override { host_.Stop(); }
  bool CopyToClipboard(const std::string &text) override;

  // The request the host is sent for the dialog of DialogOutcome().DialogKind.
  static TDialogShowRequest MakeRequest(const TDialogRequest &request);

 private:
  // Sends one request and runs the conversation to its answer; false when the host failed (why).
  bool Converse(const TDialogRequest &request, const TDialogShowRequest &message, std::uint16_t type,
                TDialogAnswer &answer, std::string &why);
  void Apply(const TDialogRequest &request, const TDialogAnswer &answer, bool reproduceOnly);
  void Fallback(const TDialogRequest &request, const std::string &why);

  TDialogHost host_;
};

// The time the host has to paint the dialog once asked: $ZERIRU_DIALOG_PAINT_BOUND_MS, else 10 s.
int DialogPaintBoundMs();
