#pragma once
// The sending progress window: a status line and a bar, at the bottom-right corner of the work area,
// or in front with the top-most keeper while the sending holds the processing.
#include <QDialog>

#include "crash/delivery/DialogProtocol.h"

class QLabel;
class QProgressBar;

class TProgressWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TProgressWindow(const TProgressOpen &open);
  void Apply(const TProgressStatus &status);
  QLabel *Status() const { return status_; }
  QProgressBar *Bar() const { return bar_; }

 signals:
  void painted();
  void focused();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  bool event(QEvent *event) override;

 private:
  QLabel *status_;
  QProgressBar *bar_;
  bool painted_ = false, focused_ = false;
};
