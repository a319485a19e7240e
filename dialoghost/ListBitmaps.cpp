#include "dialoghost/ListBitmaps.h"

#include <QPainter>

namespace {

QPixmap Canvas(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A sheet of paper with a folded corner, in the given colours, and a few text lines.
void Sheet(QPainter &p, QColor paper, QColor lines) {
  const QPolygon outline({QPoint(2, 0), QPoint(10, 0), QPoint(14, 4), QPoint(14, 15), QPoint(2, 15)});
  p.setPen(QColor(90, 90, 90));
  p.setBrush(paper);
  p.drawPolygon(outline);
  p.drawLine(10, 0, 10, 4);
  p.drawLine(10, 4, 14, 4);
  p.setPen(lines);
  for (int y = 6; y <= 12; y += 2) p.drawLine(4, y, 12, y);
}

}  // namespace

QPixmap ListIcon(int iconIndex) {
  QPixmap pixmap = Canvas(16);
  QPainter p(&pixmap);
  switch (iconIndex) {
    case 0: {  // a library: a sheet with a cog
      Sheet(p, QColor(236, 240, 248), QColor(190, 200, 220));
      p.setPen(QColor(40, 70, 140));
      p.setBrush(QColor(90, 130, 200));
      p.drawEllipse(QPoint(8, 10), 3, 3);
      p.setBrush(Qt::white);
      p.drawEllipse(QPoint(8, 10), 1, 1);
      break;
    }
    case 1: {  // a package: a closed box
      p.setPen(QColor(110, 70, 20));
      p.setBrush(QColor(214, 164, 84));
      p.drawRect(1, 5, 13, 10);
      p.setBrush(QColor(236, 196, 120));
      p.drawPolygon(QPolygon({QPoint(1, 5), QPoint(4, 1), QPoint(14, 1), QPoint(14, 5)}));
      p.drawLine(7, 5, 7, 15);
      break;
    }
    case 2: {  // an executable: a window with its title bar
      p.setPen(QColor(30, 50, 110));
      p.setBrush(Qt::white);
      p.drawRect(0, 2, 15, 12);
      p.fillRect(1, 3, 14, 3, QColor(40, 90, 190));
      p.fillRect(12, 4, 2, 1, Qt::white);
      break;
    }
    case 3: {  // a source file: a sheet with coloured lines
      Sheet(p, Qt::white, QColor(160, 0, 0));
      break;
    }
    default: return QPixmap();
  }
  return pixmap;
}

QPixmap GroupSign(bool expanded) {
  QPixmap pixmap = Canvas(13);
  QPainter p(&pixmap);
  p.setPen(QColor(123, 164, 224));
  p.setBrush(QColor(246, 249, 255));
  p.drawRect(0, 0, 12, 12);
  p.setPen(QColor(0, 0, 128));
  p.drawLine(3, 6, 9, 6);
  if (!expanded) p.drawLine(6, 3, 6, 9);
  return pixmap;
}
