/*
 * Holds back the updates of a set of widgets. When Step finds kIntervalMs passed, it runs the
 * refresh step and repaints the visible ones at once. Widgets deleted meanwhile are skipped
 * through QPointer.
 */
#include "app/RepaintPacer.h"

TRepaintPacer::TRepaintPacer(std::vector<QWidget *> widgets, std::function<void()> beforePaint)
    : beforePaint_(std::move(beforePaint)) {
  for (QWidget *w : widgets) {
    widgets_.emplace_back(w);
    w->setUpdatesEnabled(false);
  }
  since_.start();
}

TRepaintPacer::~TRepaintPacer() {
  for (const auto &w : widgets_)
    if (w) w->setUpdatesEnabled(true);  // schedules the last paint
}

void TRepaintPacer::Step() {
  if (since_.elapsed() < kIntervalMs) return;
  Paint();
  since_.restart();
}

void TRepaintPacer::Paint() {
  if (beforePaint_) beforePaint_();
  for (const auto &w : widgets_) {
    if (!w) continue;
    w->setUpdatesEnabled(true);
    if (w->isVisible()) w->repaint();
    w->setUpdatesEnabled(false);
  }
}
