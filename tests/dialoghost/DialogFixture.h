/*
 * Builds the show request that the dialog tests start from, waits on Qt events for a condition,
 * and catches URLs a dialog would open. Tests take DefaultRequest, change single fields and read
 * the result, so each one starts from the same values.
 */
#pragma once
// A request as the reporter makes it with the default options, and waiting on a window's answer.
#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QUrl>

#include <functional>

#include "crash/delivery/DialogProtocol.h"

namespace dialogtest {

inline TDialogShowRequest DefaultRequest(std::uint8_t kind) {
  TDialogShowRequest r;
  r.Kind = kind;
  r.DialogOptions = 0x18F;
  r.SendOptions = 0x51;
  r.LogOptions = 0x30;
  r.MailMode = 1;
  r.TerminateAction = 2;
  r.TerminateButtonAfter = 3;
  r.ExceptionCount = 1;
  r.SendChecked = true;
  r.ScreenshotChecked = true;
  r.SaveLog = true;
  // Texts is indexed by slot number: 158 empty slots, the last being 157, with only the listed
  // slots filled, so any slot not listed reads as empty.
  r.Texts.assign(158, "");
  const std::pair<int, const char *> texts[] = {
      {2, "Error."}, {3, "Error occurred"}, {4, "An error has occurred during program execution."},
      {5, "General"}, {7, "Call Stack"}, {9, "Modules"}, {11, "Processes"}, {13, "Assembler"}, {15, "CPU"},
      {17, "&OK"}, {18, "&Terminate"}, {19, "&Restart"}, {20, "&Details"}, {21, "&Help"},
      {22, "&Send this error via Internet"}, {23, "&Attach a Screenshot image"}, {24, "&Copy to Clipboard"},
      {25, "Go to the Support Page"}, {26, "The application has encountered a problem."},
      {27, "Restart application."}, {28, "Terminate application."}, {29, "Please tell us about this problem."},
      {30, "We have created an error report that you can send to us."}, {31, "To see what data the error report contains,"},
      {32, "click here."}, {33, "What were you doing when the problem happended (optional)?"},
      {34, "Email address (optional):"}, {35, "&Send Error Report"}, {36, "&Don't Send"},
      {123, "Reproduce"}, {124, "What were you doing?"}, {125, "&OK"}, {157, "Invalid e-mail address."}};
  for (const auto &[slot, text] : texts) r.Texts[slot] = text;
  r.Message = "Access violation at address 0000000000401234 in module 'balancos'.\r\nRead of address 0000000000000000.";
  r.ReportText = "1.1 Application\r\n";
  return r;
}

// Processes events until `done` holds or timeoutMs passed.
inline bool WaitFor(const std::function<bool()> &done, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    // processEvents returns after at most 20 ms, so the condition and the timeout are checked
    // again about every 20 ms. A condition that holds when the time runs out is still reported
    // true.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Takes the URLs the dialogs open (QDesktopServices::setUrlHandler) instead of a browser.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // Every URL is appended in order, repeats included.
  void Open(const QUrl &url) { opened << url; }
};

}  // namespace dialogtest
