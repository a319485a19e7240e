#pragma once
// The progress gauge of inventory generation: a pie in the back colour filled in the fore colour up to
// the progress, with the percentage written in its middle.
#include <QColor>
#include <QWidget>

class TGauge : public QWidget {
 public:
  explicit TGauge(QWidget *parent = nullptr);

  void SetMaxValue(int max);
  void SetProgress(int progress);
  int MaxValue() const { return max_; }
  int Progress() const { return progress_; }
  int PercentDone() const;  // whole percent; 0 when the maximum is 0

  QColor ForeColor = QColor(0, 0, 128);
  QColor BackColor = QColor(Qt::white);

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  int max_ = 100;
  int progress_ = 0;
};
