#include <gtest/gtest.h>

#include "app/Gauge.h"

#include <QImage>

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

}  // namespace
