#include "crash/delivery/ExceptionDialog.h"

#include <atomic>

namespace {
std::atomic<IExceptionDialog *> gDialog{nullptr};
std::atomic<IReportSender *> gSender{nullptr};
}  // namespace

TDialogOutcome &DialogOutcome() {
  static TDialogOutcome outcome;
  return outcome;
}

void SetExceptionDialog(IExceptionDialog *dialog) { gDialog.store(dialog); }
IExceptionDialog *ExceptionDialog() { return gDialog.load(); }

void SetReportSender(IReportSender *sender) { gSender.store(sender); }
IReportSender *ReportSender() { return gSender.load(); }
