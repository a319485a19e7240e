#pragma once
// A panel painted as the window's panels are: opaque in its colour (the palette's window role, the
// button face unless set), a raised outer bevel and a lowered inner one, two pixels in all. The outer
// ring keeps the lowered edge visible on every side, also over the white grid.
#include <QFrame>

class TBevelPanel : public QFrame {
 public:
  explicit TBevelPanel(QWidget *parent = nullptr);

  static constexpr int kBevelWidth = 2;

 protected:
  void paintEvent(QPaintEvent *e) override;
};
