/*
 * Builds the classic error report dialog by hand and collects the user's answer. Labels, a
 * checkbox, a description box, an e-mail field and three buttons are stacked down from a white top
 * band with fixed pixel gaps. Each wrapped text is measured for its height, and the window is
 * sized to the last row and centered on its screen. Which parts show depends on rules_ and on
 * option bits of the request. Each way out (Send, Don't send, the details link, the close box,
 * Escape, a closing custom action) runs SendHandling, which checks the e-mail, fills answer_ and
 * ends the dialog.
 */
#include "dialoghost/ClassicDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {

// Text starts at x 8 and spans 397 pixels, so its right edge at 405 is also where the buttons
// align.
constexpr int kLeft = 8, kWidth = 397, kWindowWidth = 419, kBand = 51;

int WrappedHeight(const QString &text, const QFont &font, int width) {
  // The tall rectangle only bounds the wrapping; the returned height is what the text needs at
  // that width.
  return QFontMetrics(font).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height();
}

int ButtonWidth(const QPushButton *button) {
  QString caption = button->text();
  caption.remove(QLatin1Char('&'));
  // Ampersands mark mnemonics and are not drawn, so they are removed before measuring. 20 pixels
  // of padding are added, and no button is narrower than 75.
  return std::max(75, QFontMetrics(button->font()).horizontalAdvance(caption) + 4 + 16);
}

}  // namespace

QString TClassicDialog::InvalidEmailText(const TDialogShowRequest &request) {
  return QString::fromStdString(PlainText(request.Text(157)));
}

// Sets font and geometry together and returns the height so the caller can advance its running y.
int TClassicDialog::Place(QWidget *widget, int x, int y, int width, const QString &text, const QFont &font) {
  widget->setFont(font);
  const int height = WrappedHeight(text, font, width);
  widget->setGeometry(x, y, width, height);
  return height;
}

TClassicDialog::TClassicDialog(const TDialogShowRequest &request) : THostDialog(request, false) {
  setObjectName("ClassicDialog");
  auto label = [this](const QString &text) {
    auto *l = new QLabel(text, this);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
  };
  header_ = label(Text(26));
  message_ = label(QString::fromStdString(PlainText(request.Message)));
  message_->setObjectName("Message");
  terminateBox_ = new QCheckBox(Text(request.TerminateAction == 1 ? 28 : 27), this);
  offerTitle_ = label(Text(29));
  offerText_ = label(Text(30));
  detailsText_ = label(Text(31) + QLatin1Char(' '));
  detailsLink_ = label(Text(32));
  detailsLink_->setObjectName("DetailsLink");
  detailsLink_->setStyleSheet("color: rgb(0,0,255)");
  detailsLink_->setCursor(Qt::PointingHandCursor);
  detailsLink_->setWordWrap(false);
  detailsLink_->installEventFilter(this);
  descriptionLabel_ = label(Text(33));
  description_ = new QPlainTextEdit(this);
  description_->setFont(fixedFont_);
  descriptionLabel_->setBuddy(description_);
  emailLabel_ = label(Text(34) + QLatin1Char(' '));
  emailLabel_->setWordWrap(false);
  email_ = new QLineEdit(QString::fromStdString(request.Setting("User/Email", "")), this);
  help_ = new QPushButton(Text(21), this);
  sendButton_ = new QPushButton(Text(35), this);
  dontSend_ = new QPushButton(Text(request.SendChecked && rules_.SendOffered ? 36 : 17), this);
  for (QPushButton *b : {help_, sendButton_, dontSend_}) b->setAutoDefault(false);

  int y = 0;
  // The white band with the apology and the picture.
  const int headerHeight = Place(header_, kLeft, 0, 356, header_->text(), boldFont_);
  // Centers the header in the band: a 13-pixel header in the 51-pixel band sits at y 19.
  header_->move(kLeft, std::max(0, (kBand - headerHeight) / 2));
  y = 59;
  y += Place(message_, kLeft, y, kWidth, message_->text(), font());
  terminateBox_->setVisible(rules_.TerminateShown);
  if (rules_.TerminateShown) {
    y += 10;
    terminateBox_->setGeometry(kLeft, y, kWidth, terminateBox_->sizeHint().height());
    y += terminateBox_->height();
  }
  offerTitle_->setVisible(rules_.SendOffered);
  offerText_->setVisible(rules_.SendOffered);
  if (rules_.SendOffered) {
    y += 10;
    y += Place(offerTitle_, kLeft, y, kWidth, offerTitle_->text(), boldFont_);
    y += 2;
    y += Place(offerText_, kLeft, y, kWidth, offerText_->text(), font());
  }
  const bool linkShown = (request.DialogOptions & kDialogDetailsButton) != 0;
  detailsText_->setVisible(linkShown);
  detailsLink_->setVisible(linkShown);
  if (linkShown) {
    y += 12;
    const int textWidth = QFontMetrics(font()).horizontalAdvance(detailsText_->text());
    // The details text gets just its own width, capped at kWidth, so the link can follow it on the
    // same line at the same height.
    const int lineHeight = Place(detailsText_, kLeft, y, std::min(textWidth + 1, kWidth), detailsText_->text(), font());
    detailsLink_->setFont(underlinedFont_);
    detailsLink_->setGeometry(kLeft + std::min(textWidth + 1, kWidth), y,
                              QFontMetrics(underlinedFont_).horizontalAdvance(detailsLink_->text()) + 2, lineHeight);
    y += lineHeight;
  }
  const bool describe = (request.LogOptions & kLogReproduceRequest) != 0;
  descriptionLabel_->setVisible(describe);
  description_->setVisible(describe);
  if (describe) {
    y += 12;
    y += Place(descriptionLabel_, kLeft, y, kWidth, descriptionLabel_->text(), font());
    y += 2;
    // Four lines of the fixed font plus 8 pixels for the frame.
    const int boxHeight = 4 * QFontMetrics(fixedFont_).lineSpacing() + 8;
    description_->setGeometry(kLeft, y, kWidth, boxHeight);
    y += boxHeight;
  }
  emailLabel_->setVisible(rules_.SendOffered);
  email_->setVisible(rules_.SendOffered);
  if (rules_.SendOffered) {
    y += 12;
    const int labelWidth = QFontMetrics(font()).horizontalAdvance(emailLabel_->text()) + 2;
    const int lineHeight = email_->sizeHint().height();
    emailLabel_->setGeometry(kLeft, y, labelWidth, lineHeight);
    email_->setGeometry(kLeft + labelWidth, y, kWidth - labelWidth, lineHeight);
    y += lineHeight;
  }
  y += 12;
  const int buttonHeight = QFontMetrics(font()).height() + 4 + 6;
  help_->setVisible(request.DialogOptions & kDialogHelpButton);
  help_->setGeometry(kLeft, y, ButtonWidth(help_), buttonHeight);
  const int dontWidth = ButtonWidth(dontSend_);
  // Don't send ends at x 405, and Send sits 6 pixels to its left.
  dontSend_->setGeometry(405 - dontWidth, y, dontWidth, buttonHeight);
  const int sendWidth = ButtonWidth(sendButton_);
  sendButton_->setGeometry(405 - dontWidth - 6 - sendWidth, y, sendWidth, buttonHeight);
  // Without a send offer, Send is both hidden and disabled so neither a click nor the default key
  // reaches it, and Don't send becomes the default.
  if (!rules_.SendOffered) {
    sendButton_->hide();
    sendButton_->setEnabled(false);
    dontSend_->setDefault(true);
    dontSend_->setFocus();
  } else {
    sendButton_->setDefault(true);
    sendButton_->setFocus();
  }
  setFixedSize(kWindowWidth, y + buttonHeight + 10);
  if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }

  connect(sendButton_, &QPushButton::clicked, this, [this] {
    // SendChecked is set before SendHandling and restored if the e-mail is rejected, so a failed
    // check leaves the answer unchanged while the dialog stays open.
    const bool was = answer_.SendChecked;
    answer_.SendChecked = true;
    answer_.DialogKind = 0;
    if (!SendHandling()) answer_.SendChecked = was;
  });
  connect(dontSend_, &QPushButton::clicked, this, [this] {
    const bool was = answer_.SendChecked;
    // When sending was offered, Don't send clears SendChecked; when it was not, the request's
    // value stands.
    answer_.SendChecked = answer_.SendChecked && !rules_.SendOffered;
    answer_.DialogKind = 0;
    if (!SendHandling()) answer_.SendChecked = was;
  });
  connect(help_, &QPushButton::clicked, this, [this] {
    // Disabled until CustomButtonDone re-enables it, so the custom action cannot be started twice.
    help_->setEnabled(false);
    emit customButtonClicked();
  });
  answer_.SendChecked = request.SendChecked;
  answer_.ScreenshotChecked = request.ScreenshotChecked;
  answer_.TerminateRequested = request.TerminateRequested;
}

void TClassicDialog::paintEvent(QPaintEvent *event) {
  {
    // The painter lives in its own scope so it is finished before THostDialog::paintEvent paints
    // the same widget.
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.fillRect(QRect(0, 0, 413, kBand), Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(QRect(0, 0, 413, kBand));
    painter.drawPixmap(372, 9, style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  }
  THostDialog::paintEvent(event);
}

bool TClassicDialog::eventFilter(QObject *watched, QEvent *event) {
  if (watched == detailsLink_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    answer_.DialogKind = 3;
    SendHandling();
    return true;
  }
  return THostDialog::eventFilter(watched, event);
}

bool TClassicDialog::SendHandling() {
  const std::string address = Trimmed(email_->text().toStdString());
  const TEmailCheck check = CheckEmail(address);
  // An invalid address shows a message and returns false, leaving the dialog open. Any other
  // result is accepted, but only a Valid one is saved back to the settings.
  if (check == TEmailCheck::Invalid) {
    QMessageBox box(QMessageBox::Critical, Text(2), InvalidEmailText(request_), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    return false;
  }
  answer_.UserEmail = address;
  if (check == TEmailCheck::Valid) answer_.Settings.emplace_back("User/Email", address);
  answer_.ReproduceText = Trimmed(description_->toPlainText().toStdString());
  answer_.ReproduceAsked = description_->isVisible() || !answer_.ReproduceText.empty();
  // A terminate request from the caller always stands; otherwise the checkbox counts only when it
  // is shown.
  answer_.TerminateRequested = request_.TerminateRequested || (terminateBox_->isVisible() && terminateBox_->isChecked());
  // From here on closeEvent and reject pass straight to the base class instead of going through
  // SendHandling again.
  ending_ = true;
  done(QDialog::Rejected);
  return true;
}

void TClassicDialog::closeEvent(QCloseEvent *event) {
  // Before the end, the close box is ignored and turned into reject, which runs SendHandling.
  if (ending_) return THostDialog::closeEvent(event);
  event->ignore();
  reject();
}

void TClassicDialog::reject() {
  if (ending_) return THostDialog::reject();
  // The close box, Escape and the auto-close timer: the dialog ends as declined, through the Send
  // handling, so a report the user did not decline is still sent.
  answer_.DialogKind = 0;
  // If the e-mail check fails before the dialog was ever painted, it ends through the base class
  // anyway; once painted, it stays open.
  if (!SendHandling() && !Painted()) THostDialog::reject();
}

void TClassicDialog::CustomButtonDone(bool close) {
  help_->setEnabled(true);
  // A custom action that asks to close ends the dialog as declined through SendHandling; otherwise
  // only the help button is restored.
  if (close) {
    answer_.DialogKind = 0;
    SendHandling();
  }
}
