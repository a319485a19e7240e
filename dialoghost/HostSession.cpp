/*
 * Serves the dialog protocol over one socket descriptor. Readable decodes incoming messages,
 * Handle opens windows for them, and each window's signals and answers go back as messages on the
 * same descriptor. An alive message is sent on a fixed interval while the session lasts. The
 * session ends, and with it the application, when the peer closes, a message cannot be decoded, a
 * send fails or dmQuit arrives.
 */
#include "dialoghost/HostSession.h"
#include "dialoghost/ClipboardKeeper.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <cstdio>

#include "dialoghost/ClassicDialog.h"
#include "dialoghost/DetailedDialog.h"
#include "dialoghost/ProgressWindow.h"
#include "dialoghost/ReproduceDialog.h"
#include "dialoghost/DialogTrace.h"
#include "platform/ConnectedSocket.h"

namespace {

// A box in front of every window, its texts shown as plain text, deleted when closed.
QMessageBox *FrontBox(QMessageBox::Icon icon, const std::string &caption, const std::string &text) {
  // The box uses the plain text format, so any markup in the caption or text appears as literal
  // characters.
  auto *box = new QMessageBox(icon, QString::fromStdString(PlainText(caption)), QString::fromStdString(PlainText(text)),
                              QMessageBox::Ok);
  box->setTextFormat(Qt::PlainText);
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  box->setAttribute(Qt::WA_DeleteOnClose);
  return box;
}

void ShowInFront(QMessageBox *box) {
  box->show();
  box->raise();
  box->activateWindow();
}

}  // namespace

namespace {
// A reporter that stops reading for this long is taken for gone.
constexpr int kSendTimeoutMs = 5000;
}  // namespace

// The notifier calls Readable whenever the descriptor has data. The alive timer starts right away
// and keeps sending dmAlive every kHostAliveMs.
THostSession::THostSession(int fd) : fd_(fd) {
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &THostSession::Readable);
  alive_.setInterval(kHostAliveMs);
  connect(&alive_, &QTimer::timeout, this, [this] { Send(TDialogMessage(dmAlive)); });
  alive_.start();
}

void THostSession::Send(const TDialogMessage &message) {
  // After End, fd_ is -1 and every send is dropped. A send that fails within kSendTimeoutMs ends
  // the session.
  if (fd_ < 0) return;
  if (!platform::SendAll(fd_, EncodeDialogMessage(message), kSendTimeoutMs)) End();
}

void THostSession::End() {
  if (fd_ < 0) return;
  // The notifier is disabled before the descriptor is closed, so no further reads are attempted on
  // it. exit(0) then ends the event loop.
  notifier_->setEnabled(false);
  platform::CloseDescriptor(fd_);
  fd_ = -1;
  QApplication::exit(0);
}

void THostSession::Readable() {
  const platform::SocketWait wait = platform::ReceiveSome(fd_, buffer_, 0);
  // Only a closed peer ends the session here. Any other result goes on to decode what is in
  // buffer_.
  if (wait == platform::SocketWait::Closed) return End();
  // Decodes every complete message in the buffer. An incomplete tail stays for the next Readable.
  for (;;) {
    TDialogMessage message;
    std::size_t consumed = 0;
    std::string error;
    const TDialogDecode status = DecodeDialogMessage(buffer_, message, consumed, &error);
    if (status == TDialogDecode::NeedMore) return;
    if (status == TDialogDecode::Invalid) {
      std::fprintf(stderr, "zeriru-dialog: %s\n", error.c_str());
      return End();
    }
    // The message's bytes are removed before it is handled.
    buffer_.erase(0, consumed);
    Handle(message);
    // Stops if handling the message ended the session.
    if (fd_ < 0) return;
  }
}

void THostSession::Handle(const TDialogMessage &message) {
  switch (message.Type()) {
    case dmShowDialog:
    case dmShowReproduce: {
      TDialogShowRequest request;
      // A malformed request is answered with dmFailed carrying the reason in slot 1, and the
      // session continues.
      if (!FromMessage(message, request)) {
        TDialogMessage failed(dmFailed);
        failed.SetBytes(1, "malformed request");
        return Send(failed);
      }
      return message.Type() == dmShowDialog ? ShowDialog(request) : ShowReproduce(request);
    }
    case dmCustomButtonDone:
      // Forwarded only while a dialog has been adopted.
      if (dialog_) dialog_->CustomButtonDone(message.Flag(1));
      return;
    case dmCopyToClipboard:
      // The keeper's result goes back as dmClipboardDone with the outcome in flag 1.
      return StartClipboardKeeper(QString::fromStdString(message.Bytes(1)), this, [this](bool ok) {
        TDialogMessage done(dmClipboardDone);
        done.SetFlag(1, ok);
        Send(done);
      });
    case dmOpenProgress: {
      TProgressOpen open;
      FromMessage(message, open);
      // A new progress request replaces the earlier window.
      delete progress_;
      progress_ = new TProgressWindow(open);
      connect(progress_, &TProgressWindow::painted, this, [this] { Send(TDialogMessage(dmPainted)); });
      connect(progress_, &TProgressWindow::focused, this, [this] { Send(TDialogMessage(dmProgressFocused)); });
      progress_->show();
      progress_->raise();
      progress_->activateWindow();
      return;
    }
    case dmProgressStatus: {
      TProgressStatus status;
      FromMessage(message, status);
      if (progress_) progress_->Apply(status);
      return;
    }
    case dmCloseProgress:
      if (progress_) progress_->deleteLater();
      return;
    case dmShowMessageBox:
      return ShowMessageBox(message.Bytes(1), message.Bytes(2), message.Flag(3));
    case dmQuit:
      return End();
    default:
      return;  // a later version's message: not for this host
  }
}

// The signals are connected before Start, so a paint that happens during Start is still reported.
// On the answer, the dialog sends it, hides and is deleted later.
void THostSession::Adopt(THostDialog *dialog) {
  dialog_ = dialog;
  connect(dialog, &THostDialog::painted, this, [this] { Send(TDialogMessage(dmPainted)); });
  connect(dialog, &THostDialog::customButtonClicked, this, [this] { Send(TDialogMessage(dmCustomButton)); });
  connect(dialog, &THostDialog::answered, this, [this, dialog] {
    Send(ToMessage(dialog->Answer()));
    dialog->hide();
    dialog->deleteLater();
  });
  dialog->Start();
}

void THostSession::ShowDialog(const TDialogShowRequest &request) {
  // Every kind beeps when asked, except kind 1.
  if (request.Beep && request.Kind != 1) QApplication::beep();
  // Kind 3 opens the detailed dialog, kind 2 the classic one, and kind 1 a message box answered as
  // DialogKind 0. Any other kind is answered at once without a window, echoing the request's
  // choices.
  switch (request.Kind) {
    case 3:
      return Adopt(new TDetailedDialog(request));
    case 2:
      return Adopt(new TClassicDialog(request));
    case 1: {
      QMessageBox *box = FrontBox(QMessageBox::Critical, request.Text(3), request.Message);
      box->setObjectName("ErrorMessageBox");
      connect(box, &QMessageBox::finished, this, [this, request] {
        TDialogAnswer answer;
        answer.DialogKind = 0;
        answer.Painted = true;
        answer.SendChecked = request.SendChecked;
        answer.ScreenshotChecked = request.ScreenshotChecked;
        answer.TerminateRequested = request.TerminateRequested;
        Send(ToMessage(answer));
      });
      ShowInFront(box);
      // dmPainted is sent as soon as the box is shown, not after an actual paint.
      Send(TDialogMessage(dmPainted));
      return;
    }
    default: {
      TDialogAnswer answer;
      answer.Painted = true;
      answer.SendChecked = request.SendChecked;
      answer.ScreenshotChecked = request.ScreenshotChecked;
      answer.TerminateRequested = request.TerminateRequested;
      return Send(ToMessage(answer));
    }
  }
}

void THostSession::ShowReproduce(const TDialogShowRequest &request) {
  // When no reproduce request is due, the answer is sent at once, echoing the request's choices.
  if (!ReproduceRequestDue(request)) {
    TDialogAnswer answer;
    answer.Painted = true;
    answer.SendChecked = request.SendChecked;
    answer.ScreenshotChecked = request.ScreenshotChecked;
    answer.TerminateRequested = request.TerminateRequested;
    return Send(ToMessage(answer));
  }
  Adopt(new TReproduceDialog(request));
}

void THostSession::ShowMessageBox(const std::string &caption, const std::string &text, bool error) {
  QMessageBox *box = FrontBox(error ? QMessageBox::Critical : QMessageBox::Information, caption, text);
  box->setObjectName("SendingMessageBox");
  connect(box, &QMessageBox::finished, this, [this] { Send(TDialogMessage(dmMessageBoxClosed)); });
  ShowInFront(box);
  // The trace runs on the next event-loop turn, after the box has been shown.
  QTimer::singleShot(0, box, [box] { TraceWindow(box, "painted"); });
}
