#include "app/Gauge.h"

#include <QPainter>

TGauge::TGauge(QWidget *parent) : QWidget(parent) {}

void TGauge::SetMaxValue(int max) {
  max_ = max;
  update();
}

void TGauge::SetProgress(int progress) {
  progress_ = progress;
  update();
}

int TGauge::PercentDone() const {
  if (max_ <= 0) return 0;
  return static_cast<int>(static_cast<long long>(progress_) * 100 / max_);
}

void TGauge::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawEllipse(r);
  const double fraction = max_ > 0 ? std::clamp(double(progress_) / max_, 0.0, 1.0) : 0.0;
  if (fraction > 0) {
    p.setBrush(ForeColor);
    // Clockwise from twelve o'clock.
    p.drawPie(r, 90 * 16, -static_cast<int>(fraction * 360 * 16));
  }
  QFont f = font();
  f.setBold(true);
  f.setPointSize(14);
  p.setFont(f);
  p.setPen(fraction > 0.5 ? Qt::white : Qt::black);
  p.drawText(rect(), Qt::AlignCenter, QString::number(PercentDone()) + QStringLiteral("%"));
}
