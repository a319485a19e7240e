#pragma once
// The classic dialog: an apology in a white band, the message, the terminate box, the offer to send,
// the details link, the description box, the e-mail box, and Send / Don't Send / Help.
#include "dialoghost/HostDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TClassicDialog : public THostDialog {
  Q_OBJECT
 public:
  explicit TClassicDialog(const TDialogShowRequest &request);
  void CustomButtonDone(bool close) override;

  QPushButton *SendButton() const { return sendButton_; }
  QPushButton *DontSendButton() const { return dontSend_; }
  QPushButton *HelpButton() const { return help_; }
  QCheckBox *TerminateBox() const { return terminateBox_; }
  QLabel *DetailsLink() const { return detailsLink_; }
  QPlainTextEdit *Description() const { return description_; }
  QLineEdit *Email() const { return email_; }
  QLabel *MessageLabel() const { return message_; }
  // Shown when an e-mail address lacks "@" or "."; the dialog stays open.
  static QString InvalidEmailText(const TDialogShowRequest &request);

 protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void reject() override;
  void FillAnswer() override {}

 private:
  // The Send handling: false when the e-mail address was refused and the dialog stays.
  bool SendHandling();
  void End(std::uint8_t nextKind);
  int Place(QWidget *widget, int x, int y, int width, const QString &text, const QFont &font);

  QLabel *header_, *message_, *offerTitle_, *offerText_, *detailsText_, *detailsLink_, *descriptionLabel_, *emailLabel_;
  QCheckBox *terminateBox_;
  QPlainTextEdit *description_;
  QLineEdit *email_;
  QPushButton *help_, *sendButton_, *dontSend_;
  bool ending_ = false;
};
