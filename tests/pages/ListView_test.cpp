// The grouped list on a real (offscreen) view: the rows it shows, folding by a click on a header's
// sign (and only there), nested groups that stay folded, drawing of every kind of row.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "crash/capture/ZeriruModuleOptions.h"
#include "dialoghost/EListView.h"
#include "tests/pages/StackFixture.h"

using namespace pagestest;

namespace {

struct ListFixture {
  TListView view;
  TListViewItems items{&view};

  explicit ListFixture(const std::vector<TListRow> &rows) {
    const char *captions[] = {"Address", "Module", "Unit", "Class", "Procedure/Method", "Line"};
    for (int i = 0; i < 6; ++i) AddListColumn(&view, i, 120, captions[i], i == 5 ? 1 : 0);
    for (const auto &row : rows) items.AddRow(row);
    view.resize(900, 500);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  // What the view shows: "H" for a header, "-" for a separator, "r" for an item row.
  std::string Shape() const {
    std::string shape;
    for (int shown = 0; shown < items.ShownCount(); ++shown) {
      const auto &item = items.Item(items.RowOfShown(shown));
      shape += item.IsGroupHeader ? 'H' : item.IsSeparator ? '-' : 'r';
    }
    // The view's model says the same.
    EXPECT_EQ(view.model()->rowCount(), items.ShownCount());
    return shape;
  }
  void ClickAt(int row, QPoint relative) {
    const QRect rect = view.RowRect(row);
    ASSERT_FALSE(rect.isEmpty()) << row;
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rect.topLeft() + relative);
  }
  void ClickSign(int row) { ClickAt(row, items.SignRect(row).center()); }
};

TListRow Header(const std::string &text, int code) {
  TListRow row;
  row.IsHeader = true;
  row.HeaderText = text;
  row.ColourCode = code;
  return row;
}
TListRow Item(const std::string &procedure) {
  TListRow row;
  row.ColumnTexts = {"0000000000401000", "balancos", "UMirlon.cpp", "TMirlon", procedure, "1[0]"};
  row.IconIndex = 3;
  return row;
}
TListRow Separator() {
  TListRow row;
  row.ColumnTexts.resize(6);
  return row;
}

}  // namespace

TEST(ListView, TwoThreadsFoldAndUnfoldOnTheSign) {
  TZeriruModuleOptions options("test", false);
  const auto stack = TwoThreads();
  ListFixture list(CallStackRows(stack, Threads(), 100, Modules(), options));
  EXPECT_EQ(list.Shape(), "Hrrr-HrHr-Hr");

  list.ClickSign(0);
  EXPECT_EQ(list.Shape(), "H-HrHr-Hr");
  EXPECT_FALSE(list.items.Item(0).IsExpanded);
  EXPECT_EQ(list.items.ShownOf(1), -1);
  list.ClickSign(0);
  EXPECT_EQ(list.Shape(), "Hrrr-HrHr-Hr");

  // The second thread's header folds its own rows and the starter's group nested in it.
  list.ClickSign(5);
  EXPECT_EQ(list.Shape(), "Hrrr-H-Hr");
  list.ClickSign(5);
  EXPECT_EQ(list.Shape(), "Hrrr-HrHr-Hr");
}

TEST(ListView, OnlyTheSignFolds) {
  ListFixture list({Header("Thread", 3), Item("a"), Item("b")});
  const QRect sign = list.items.SignRect(0);
  // Just outside the sign on every side, and on the header's text.
  for (const QPoint miss : {QPoint(sign.left(), sign.center().y()), QPoint(sign.center().x(), 1),
                            QPoint(sign.center().x(), 13), QPoint(14, sign.center().y()), QPoint(200, 8)}) {
    list.ClickAt(0, miss);
    EXPECT_EQ(list.Shape(), "Hrr") << miss.x() << "," << miss.y();
  }
  // A click on an item row toggles nothing.
  list.ClickAt(1, QPoint(6, 6));
  EXPECT_EQ(list.Shape(), "Hrr");
  // Without the sign test the header folds wherever it is hit.
  EXPECT_TRUE(list.items.ToggleRow(0, QPoint(300, 9), false));
  EXPECT_EQ(list.Shape(), "H");
  EXPECT_FALSE(list.items.ToggleRow(1, QPoint(), false));
}

TEST(ListView, NestedFoldedGroupStaysFoldedWhenShownAgain) {
  ListFixture list({Header("outer", 3), Item("a"), Header("inner", 0), Item("b"), Item("c"), Separator(),
                    Header("next", 1), Item("d")});
  EXPECT_EQ(list.Shape(), "HrHrr-Hr");
  // Items under the nested header are indented one step; the sign of the nested header is too.
  EXPECT_TRUE(list.items.Item(3).IsIndented);
  EXPECT_FALSE(list.items.Item(1).IsIndented);
  EXPECT_FALSE(list.items.Item(7).IsIndented);
  EXPECT_GE(list.items.IndentStep(), 14);
  EXPECT_EQ(list.items.SignRect(2).left(), list.items.IndentStep() + 1);

  list.ClickSign(2);
  EXPECT_EQ(list.Shape(), "HrH-Hr");
  list.ClickSign(0);
  EXPECT_EQ(list.Shape(), "H-Hr");
  list.ClickSign(0);
  EXPECT_EQ(list.Shape(), "HrH-Hr");  // "inner" is back, still folded
  list.ClickSign(2);
  EXPECT_EQ(list.Shape(), "HrHrr-Hr");

  // A hidden header unfolded through the call: its rows stay hidden until its parent unfolds.
  list.ClickSign(2);
  list.ClickSign(0);
  EXPECT_TRUE(list.items.ToggleRow(2, QPoint(), false));
  EXPECT_EQ(list.Shape(), "H-Hr");
  list.ClickSign(0);
  EXPECT_EQ(list.Shape(), "HrHrr-Hr");
}

TEST(ListView, DrawsHeadersSignsIconsAndLines) {
  ListFixture list({Header("Exception Thread", 3), Item("a"), Separator(), Header("Running Thread", 1), Item("b")});
  list.view.selectionModel()->clear();  // no focused row
  const QImage shot = list.view.viewport()->grab().toImage();
  const auto at = [&](int row, int x, int y) { return shot.pixelColor(list.view.RowRect(row).topLeft() + QPoint(x, y)); };
  const int h = list.view.RowRect(0).height();
  // The header's 2-pixel bottom line, the item's 1-pixel separator line, none under the blank row.
  EXPECT_EQ(at(0, 200, h - 1), QColor(123, 164, 224));
  EXPECT_EQ(at(0, 200, h - 2), QColor(123, 164, 224));
  EXPECT_EQ(at(1, 200, h - 1), QColor(206, 203, 194));
  EXPECT_EQ(at(2, 200, h - 1), QColor(Qt::white));
  // The sign's frame at 1 pixel from the row's corner.
  EXPECT_EQ(at(0, 1, 1), QColor(123, 164, 224));
  // Header texts in their colours: maroon for the fault's thread, navy for a live one.
  auto hasColour = [&](int row, QColor colour) {
    const QRect r = list.view.RowRect(row);
    for (int y = r.top(); y < r.bottom() - 2; ++y)
      for (int x = r.left() + 15; x < r.left() + 200; ++x)
        if (shot.pixelColor(x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(hasColour(0, QColor(128, 0, 0)));
  EXPECT_TRUE(hasColour(3, QColor(0, 0, 128)));
  EXPECT_FALSE(hasColour(3, QColor(128, 0, 0)));
  // The source icon (red text lines) at indent + 2 on the item row.
  bool iconRed = false;
  for (int y = 0; y < 16; ++y)
    for (int x = 2; x < 18; ++x) iconRed |= at(1, x, y) == QColor(160, 0, 0);
  EXPECT_TRUE(iconRed);

  // A selected row gets the selection brush, and the focused row its frame.
  list.view.setCurrentIndex(list.view.model()->index(1, 0));
  const QImage selected = list.view.viewport()->grab().toImage();
  EXPECT_EQ(selected.pixelColor(list.view.RowRect(1).topLeft() + QPoint(400, 5)), QColor(204, 218, 241));
  const QColor frame = selected.pixelColor(list.view.RowRect(1).topLeft() + QPoint(400, 0));
  EXPECT_TRUE(frame == QColor(49, 106, 197) || frame == QColor(152, 181, 226)) << frame.name().toStdString();
}
