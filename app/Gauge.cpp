/*
 * Draws a circular progress gauge. Setting the maximum or the progress schedules a repaint. The
 * paint fills a pie clockwise in proportion to progress over maximum, then writes the whole
 * percentage across it in two colours.
 */
#include "app/Gauge.h"

#include <QPainter>
#include <QPainterPath>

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
  // Widened to 64 bits so progress times 100 cannot overflow int. The division truncates: 2 of 3
  // gives 66. A progress above the maximum gives more than 100, though the pie stays full.
  return static_cast<int>(static_cast<long long>(progress_) * 100 / max_);
}

void TGauge::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(Qt::black);
  p.setBrush(BackColor);
  p.drawEllipse(r);

  // The filled part: clockwise from twelve o'clock.
  const double fraction = max_ > 0 ? std::clamp(double(progress_) / max_, 0.0, 1.0) : 0.0;
  QPainterPath filled;
  if (fraction >= 1.0) {
    filled.addEllipse(r);
  } else if (fraction > 0) {
    filled.moveTo(r.center());
    // Angle 90 is twelve o'clock and a negative sweep runs clockwise, so a quarter done sweeps -90
    // degrees, ending at three o'clock.
    filled.arcTo(r, 90, -fraction * 360);
    filled.closeSubpath();
  }
  if (!filled.isEmpty()) {
    p.setBrush(ForeColor);
    p.drawPath(filled);
  }

  // The percentage straddles both parts: written once in each part's contrasting colour, clipped to
  // that part, so every digit reads whatever the progress.
  QFont f = font();
  f.setBold(true);
  f.setPointSize(14);
  p.setFont(f);
  const QString text = QString::number(PercentDone()) + QStringLiteral("%");
  QPainterPath whole;
  whole.addRect(rect());
  p.save();
  p.setClipPath(whole.subtracted(filled));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(rect(), Qt::AlignCenter, text);
  p.restore();
  if (!filled.isEmpty()) {
    p.setClipPath(filled);
    p.setPen(BackColor);
    p.drawText(rect(), Qt::AlignCenter, text);
  }
}
