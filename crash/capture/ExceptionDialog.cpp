/*
 * Reads and sets the process-wide dialog outcome, dialog and report sender held in TheReporter();
 * the dialog and sender go through atomic store and load.
 */
#include "crash/capture/ExceptionDialog.h"

#include <atomic>

#include "crash/capture/Reporter.h"

TDialogOutcome &DialogOutcome() { return TheReporter().Outcome; }

void SetExceptionDialog(IExceptionDialog *dialog) { TheReporter().Dialog.store(dialog); }
IExceptionDialog *ExceptionDialog() { return TheReporter().Dialog.load(); }

void SetReportSender(IReportSender *sender) { TheReporter().Sender.store(sender); }
IReportSender *ReportSender() { return TheReporter().Sender.load(); }
