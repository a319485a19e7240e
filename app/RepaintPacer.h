#pragma once
// Paces the painting of widgets that change on every step of a long loop: between two paints at least
// the interval passes; their updates meanwhile are held back. Destroying it paints them once more.
// Before each paint, an optional step brings what they show up to date.
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class TRepaintPacer {
 public:
  static constexpr int kIntervalMs = 40;  // 25 paints a second

  explicit TRepaintPacer(std::vector<QWidget *> widgets, std::function<void()> beforePaint = {});
  ~TRepaintPacer();
  TRepaintPacer(const TRepaintPacer &) = delete;
  TRepaintPacer &operator=(const TRepaintPacer &) = delete;

  // Paints the widgets now when the interval has passed since their last paint.
  void Step();

 private:
  void Paint();
  std::vector<QPointer<QWidget>> widgets_;
  std::function<void()> beforePaint_;
  QElapsedTimer since_;
};
