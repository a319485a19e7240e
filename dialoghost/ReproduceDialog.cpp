#include "dialoghost/ReproduceDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

bool ReproduceRequestDue(const TDialogShowRequest &r) {
  return (r.LogOptions & kLogReproduceRequest) && !r.IsDuplicate && (r.SendChecked || r.SaveLog);
}

TReproduceDialog::TReproduceDialog(const TDialogShowRequest &request) : THostDialog(request, true) {
  setObjectName("ReproduceDialog");
  setWindowTitle(Text(123));
  label_ = new QLabel(Text(124), this);
  label_->setWordWrap(true);
  label_->setTextFormat(Qt::PlainText);
  edit_ = new QPlainTextEdit(this);
  edit_->setFont(fixedFont_);
  ok_ = new QPushButton(Text(125), this);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, [this] { reject(); });
  // The template's size in pixels at this font; the window grows by the label's height.
  const int width = 474;
  const int labelHeight =
      QFontMetrics(label_->font()).boundingRect(QRect(0, 0, width - 27, 10000), Qt::TextWordWrap, label_->text()).height();
  resize(width, 249 + labelHeight - 10);
  if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(this->width() / 2, height() / 2));
  edit_->setFocus();
}

void TReproduceDialog::resizeEvent(QResizeEvent *event) {
  THostDialog::resizeEvent(event);
  const int w = width(), h = height();
  const int labelHeight =
      QFontMetrics(label_->font()).boundingRect(QRect(0, 0, w - 27, 10000), Qt::TextWordWrap, label_->text()).height();
  label_->setGeometry(10, 10, w - 27, labelHeight);
  edit_->setGeometry(10, labelHeight + 14, w - 20, std::max(h - labelHeight - 54, 20));
  ok_->setGeometry(w - 10 - 75, h - 33, 75, 23);
}

void TReproduceDialog::FillAnswer() {
  answer_.DialogKind = 0;
  answer_.ReproduceAsked = true;
  answer_.ReproduceText = Trimmed(edit_->toPlainText().toStdString());
  answer_.SendChecked = request_.SendChecked;
  answer_.ScreenshotChecked = request_.ScreenshotChecked;
  answer_.TerminateRequested = request_.TerminateRequested;
}
