#pragma once
// The reproduce request: after the detailed dialog, how the error can be reproduced.
#include "dialoghost/HostDialog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Whether the request is shown: LogOptions bit 1, not a repeat, and the report is sent or logged.
bool ReproduceRequestDue(const TDialogShowRequest &request);

class TReproduceDialog : public THostDialog {
  Q_OBJECT
 public:
  explicit TReproduceDialog(const TDialogShowRequest &request);
  void CustomButtonDone(bool) override {}
  QPlainTextEdit *Edit() const { return edit_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void FillAnswer() override;

 private:
  QLabel *label_;
  QPlainTextEdit *edit_;
  QPushButton *ok_;
};
