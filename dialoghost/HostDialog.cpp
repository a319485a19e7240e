#include "dialoghost/HostDialog.h"

#include <QFontDatabase>
#include <QTimer>

#include <cstdlib>

#include "dialoghost/DialogTimers.h"
#include "dialoghost/DialogTrace.h"

THostDialog::THostDialog(const TDialogShowRequest &request, bool ownCaptionAllowed)
    : request_(request), rules_(DialogRulesOf(request)) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
  // The tool-window caption of the owner-drawn look; the classic dialog always has the normal one.
  if (ownCaptionAllowed && (request.DialogOptions & kDialogOwnCaption)) flags |= Qt::Tool;
  if (request.DialogOptions & kDialogTopMost) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  setWindowTitle(Text(3));
  setAttribute(Qt::WA_DeleteOnClose, false);
  boldFont_ = font();
  boldFont_.setBold(true);
  underlinedBoldFont_ = boldFont_;
  underlinedBoldFont_.setUnderline(true);
  underlinedFont_ = font();
  underlinedFont_.setUnderline(true);
  fixedFont_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  connect(this, &QDialog::finished, this, [this] { Finish(); });
}

QString THostDialog::Text(int slot) const { return QString::fromStdString(PlainText(request_.Text(slot))); }

int THostDialog::FirstPaintBoundMs() {
  if (const char *text = std::getenv("ZERIRU_DIALOG_PAINT_MS"); text && std::atoi(text) > 0) return std::atoi(text);
  return 3000;
}

void THostDialog::Start() {
  // An X server paints asynchronously: the check waits a bound for the first expose instead of one
  // timer tick.
  QTimer::singleShot(FirstPaintBoundMs(), this, [this] {
    if (!painted_) reject();
  });
  autoClose_ = new TAutoCloseTimer(this, request_.AutoCloseSeconds);
  new TTopMostKeeper(this, request_.ProgramPid);
  show();
  raise();
  activateWindow();
}

void THostDialog::Touch() {
  if (autoClose_) autoClose_->Touch();
}

void THostDialog::paintEvent(QPaintEvent *event) {
  QDialog::paintEvent(event);
  if (!painted_) {
    painted_ = true;
    // Reported once the paint is done, not before it.
    QTimer::singleShot(0, this, [this] {
      TraceWindow(this, "painted");
      emit painted();
    });
  }
}

void THostDialog::Finish() {
  if (finished_) return;
  finished_ = true;
  FillAnswer();
  answer_.Painted = painted_;
  emit answered();
}
