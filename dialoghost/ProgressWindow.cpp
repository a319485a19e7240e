/*
 * Shows a fixed 270 x 50 window with a status line and a bar running from 0 to 100. The
 * constructor places it, and Apply updates it from later status messages. The event overrides emit
 * painted and focused at most once each, so a listener learns when the window is first drawn and
 * when it is first focused.
 */
#include "dialoghost/ProgressWindow.h"

#include <QEvent>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "dialoghost/DialogRules.h"
#include "dialoghost/DialogTimers.h"

TProgressWindow::TProgressWindow(const TProgressOpen &open) {
  setObjectName("ProgressWindow");
  Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
  // A top-most window is centred; any other one becomes a tool window in the bottom-right corner.
  if (open.TopMost) flags |= Qt::WindowStaysOnTopHint;
  else flags |= Qt::Tool;
  setWindowFlags(flags);
  setWindowTitle(QString::fromStdString(PlainText(open.Caption)));
  auto *picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_ArrowUp).pixmap(32, 32));
  picture->setGeometry(8, 8, 32, 32);
  status_ = new QLabel(QString::fromStdString(PlainText(open.Status)), this);
  status_->setTextFormat(Qt::PlainText);  // a server's words may come through here
  status_->setGeometry(47, 8, 215, 18);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  bar_->setGeometry(47, 28, 215, 14);
  setFixedSize(270, 50);
  // The window's own screen can be null before it is shown, so the primary screen is used instead;
  // with neither, the window is not moved.
  if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    if (open.TopMost)
      move(area.center() - QPoint(width() / 2, height() / 2));
    else
      move(area.right() + 1 - frameGeometry().width(), area.bottom() + 1 - frameGeometry().height());
  }
}

void TProgressWindow::Apply(const TProgressStatus &status) {
  // Without HasText the text stays; a negative Percent leaves the bar as it is, and 140 shows as
  // 100.
  if (status.HasText) status_->setText(QString::fromStdString(PlainText(status.Text)));
  if (status.Percent >= 0) bar_->setValue(std::min(status.Percent, 100));
}

void TProgressWindow::paintEvent(QPaintEvent *event) {
  QDialog::paintEvent(event);
  if (!painted_) {
    painted_ = true;
    // A zero-delay timer emits painted after this paint event has finished, not during it.
    QTimer::singleShot(0, this, [this] { emit painted(); });
  }
}

void TProgressWindow::focusInEvent(QFocusEvent *event) {
  QDialog::focusInEvent(event);
  if (!focused_) {
    focused_ = true;
    emit focused();
  }
}

bool TProgressWindow::event(QEvent *event) {
  // Activation also counts as focus; whichever comes first emits focused, and the flag stops the
  // other.
  if (event->type() == QEvent::WindowActivate && !focused_) {
    focused_ = true;
    emit focused();
  }
  return QDialog::event(event);
}
