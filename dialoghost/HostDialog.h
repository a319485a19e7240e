#pragma once
// What the detailed and the classic dialog share: the common set-up (caption, top-most, fonts), the
// first-paint check, the auto-close timer, the top-most keeper, and the answer they end with.
#include <QDialog>
#include <QFont>

#include "crash/delivery/DialogProtocol.h"
#include "dialoghost/DialogRules.h"

class TAutoCloseTimer;

class THostDialog : public QDialog {
  Q_OBJECT
 public:
  THostDialog(const TDialogShowRequest &request, bool ownCaptionAllowed);

  const TDialogShowRequest &Request() const { return request_; }
  const TDialogRules &Rules() const { return rules_; }
  bool Painted() const { return painted_; }
  // The dialog's decisions; valid once finished() was emitted.
  const TDialogAnswer &Answer() const { return answer_; }
  // The receivers of the Help button have run; close: one asked to close the dialog.
  virtual void CustomButtonDone(bool close) = 0;
  // Starts the first-paint check, the auto-close timer and the top-most keeper, and shows the dialog.
  void Start();
  // The first-paint bound: a dialog not painted within it ends as if closed.
  static int FirstPaintBoundMs();
  QString Text(int slot) const;

 signals:
  void painted();
  void customButtonClicked();
  void answered();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void Finish();
  virtual void FillAnswer() = 0;
  // Restarts the auto-close count (tab changes and other notifications).
  void Touch();

  TDialogShowRequest request_;
  TDialogRules rules_;
  TDialogAnswer answer_;
  QFont boldFont_, underlinedBoldFont_, underlinedFont_, fixedFont_;

 private:
  bool painted_ = false;
  bool finished_ = false;
  TAutoCloseTimer *autoClose_ = nullptr;
};
