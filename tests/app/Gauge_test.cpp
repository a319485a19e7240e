#include <gtest/gtest.h>

#include "app/Gauge.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

TEST(Gauge, PercentDoneIsTheWholePercentOfTheMaximum) {
  TGauge g;
  const struct {
    int max, progress, percent;
  } cases[] = {{4, 0, 0}, {4, 1, 25}, {3, 2, 66}, {4, 4, 100}, {0, 0, 0}, {420, 419, 99}};
  for (const auto &c : cases) {
    g.SetMaxValue(c.max);
    g.SetProgress(c.progress);
    EXPECT_EQ(g.PercentDone(), c.percent) << c.max << " " << c.progress;
  }
}

TEST(Gauge, DrawsTheProgressAsANavyPie) {
  TGauge g;
  g.resize(200, 200);
  g.SetMaxValue(4);
  g.SetProgress(1);  // a quarter, clockwise from twelve o'clock
  const QImage image = g.grab().toImage();
  EXPECT_EQ(QColor(image.pixel(140, 40)), QColor(0, 0, 128));  // upper right quarter
  EXPECT_EQ(QColor(image.pixel(60, 40)), QColor(Qt::white));   // upper left: not yet
  EXPECT_EQ(QColor(image.pixel(140, 160)), QColor(Qt::white));
}

// WCAG contrast ratio of two colours: 1 (none) to 21 (black on white).
double Contrast(QColor a, QColor b) {
  auto luminance = [](QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The percentage reads on whatever part of the pie lies under it. The glyphs' pixels are found by
// writing the same text, centred in the gauge's font (bold, 14 pt), on a mask; the part under each
// pixel follows from its angle on the ellipse, clockwise from twelve o'clock. Pixels within two pixels
// of the pie's edges are left out (their background is blended).
TEST(Gauge, PercentageContrastsWithTheFilledAndTheEmptyPart) {
  TGauge g;
  g.resize(430, 183);  // as in the progress panel
  g.SetMaxValue(100);
  for (int percent : {0, 25, 50, 62, 75, 100}) {
    SCOPED_TRACE(percent);
    g.SetProgress(percent);
    const QImage image = g.grab().toImage();

    QImage mask(g.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
      QPainter p(&mask);
      QFont f = g.font();
      f.setBold(true);
      f.setPointSize(14);
      p.setFont(f);
      p.setPen(Qt::black);
      p.drawText(mask.rect(), Qt::AlignCenter, QString::number(percent) + "%");
    }

    const QPointF centre(g.width() / 2.0, g.height() / 2.0);
    const double rx = (g.width() - 2) / 2.0, ry = (g.height() - 2) / 2.0;
    const double end = percent * 3.6 * M_PI / 180;  // radians, clockwise from twelve o'clock
    // Distance in pixels from the edge of the pie that runs from the centre at parametric angle `a`.
    auto edgeDistance = [&](QPointF d, double a) {
      const QPointF dir(rx * std::sin(a), -ry * std::cos(a));
      const double len = std::hypot(dir.x(), dir.y());
      const double along = (d.x() * dir.x() + d.y() * dir.y()) / len;
      if (along < 0) return std::hypot(d.x(), d.y());
      return std::abs(d.x() * dir.y() - d.y() * dir.x()) / len;
    };
    struct Part {
      const char *name;
      QColor under;
      int judged = 0, faint = 0;
    } filled{"filled", g.ForeColor}, empty{"empty", g.BackColor};
    for (int y = 0; y < mask.height(); ++y)
      for (int x = 0; x < mask.width(); ++x) {
        if (qAlpha(mask.pixel(x, y)) != 255) continue;  // glyph edges are blended with what lies under them
        const QPointF d = QPointF(x + 0.5, y + 0.5) - centre;
        double a = std::atan2(d.x() / rx, -d.y() / ry);
        if (a < 0) a += 2 * M_PI;
        if (percent > 0 && percent < 100 && std::min(edgeDistance(d, 0), edgeDistance(d, end)) < 2) continue;
        Part &part = percent >= 100 || a < end ? filled : empty;
        ++part.judged;
        if (Contrast(QColor(image.pixel(x, y)), part.under) < 4.5) ++part.faint;
      }
    EXPECT_GT(filled.judged + empty.judged, 20) << "no glyphs found";
    if (percent == 0) {
      EXPECT_EQ(filled.judged, 0);
    }
    if (percent == 100) {
      EXPECT_EQ(empty.judged, 0);
    }
    for (const Part &part : {filled, empty})
      EXPECT_EQ(part.faint, 0) << part.faint << " of " << part.judged << " glyph pixels on the " << part.name
                               << " part do not contrast with it";
  }
}

}  // namespace
