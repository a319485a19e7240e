#include "app/BevelPanel.h"

#include <QPainter>

TBevelPanel::TBevelPanel(QWidget *parent) : QFrame(parent) {
  // The frame's width gives the contents rectangle inside both bevels; the painting is our own.
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(kBevelWidth);
  setAutoFillBackground(true);
}

void TBevelPanel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QPalette &pal = palette();
  p.fillRect(rect(), pal.window());
  const QColor light = pal.color(QPalette::Light);
  const QColor shadow = pal.color(QPalette::Dark);
  // One ring: `topLeft` on the top and left edges, `bottomRight` on the bottom and right ones.
  auto ring = [&p](QRect r, const QColor &topLeft, const QColor &bottomRight) {
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  };
  ring(rect(), light, shadow);                        // raised outer bevel
  ring(rect().adjusted(1, 1, -1, -1), shadow, light);  // lowered inner bevel
}
