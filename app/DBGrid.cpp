#include "app/DBGrid.h"

#include <QHeaderView>

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent) {
  setFrameShape(QFrame::StyledPanel);
  QFont titles = horizontalHeader()->font();
  titles.setBold(true);
  horizontalHeader()->setFont(titles);
  horizontalHeader()->setSectionsMovable(false);
  verticalHeader()->setDefaultSectionSize(18);
  verticalHeader()->setFixedWidth(12);  // the row indicator
  setTabKeyNavigation(true);
}
