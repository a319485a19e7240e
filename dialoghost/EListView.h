#pragma once
// The owner-drawn grouped list of the list pages: a report view whose rows are drawn by
// TListViewItems, with group header rows that fold the rows under them, icons, colours, separators
// and an indent for nested groups.
#include <string>
#include <vector>

#include <QFont>
#include <QPixmap>
#include <QTreeView>

#include "crash/report/ListRows.h"

class TListViewItems;
class TListModel;

class TListView : public QTreeView {
  Q_OBJECT
 public:
  explicit TListView(QWidget *parent = nullptr);
  ~TListView() override;
  TListViewItems *Items() const { return items_; }
  TListModel *ListModel() const { return model_; }
  // The row's rectangle in the viewport for a row of the full list; empty when it is not shown.
  QRect RowRect(int row) const;

 signals:
  // Double-click or Enter on a row (its index in the full list).
  void RowActivated(int row);

 protected:
  void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  friend class TListViewItems;
  TListModel *model_;
  TListViewItems *items_ = nullptr;
};

// alignment: 0 left, 1 right.
void AddListColumn(TListView *view, int index, int width, const QString &caption, int alignment);

// One row of the list, in the order of the full (unfolded) list.
struct TListViewItemRec {
  std::vector<QString> ColumnTexts;
  int IconIndex = -1;
  bool IsGroupHeader = false;
  bool IsSeparator = false;
  int ColourCode = 0;
  bool IsExpanded = true;
  bool IsShown = true;
  bool IsIndented = false;
  QString HeaderText;
  int GroupHeader = -1;  // the header the row belongs to (a header's is its parent); -1 for none
  TListRow Source;       // what the row was made from (the IDE request reads it)
};

class TListViewItems {
 public:
  explicit TListViewItems(TListView *view);
  ~TListViewItems();
  TListViewItems(const TListViewItems &) = delete;
  TListViewItems &operator=(const TListViewItems &) = delete;

  void AddRow(const std::vector<std::string> &columnTexts, const std::string &headerText, bool isHeader,
              int colourCode, int iconIndex);
  void AddRow(const TListRow &row);
  // Folds or unfolds a header's group. With onlyOnSign the click (relative to the row's top-left)
  // must fall on the header's sign. Returns whether the group was toggled.
  bool ToggleRow(int row, QPoint click, bool onlyOnSign);
  void DrawRow(QPainter *painter, const QRect &rowRect, int shownRow) const;
  void Clear();

  int Count() const { return static_cast<int>(items_.size()); }
  const TListViewItemRec &Item(int row) const { return items_.at(static_cast<std::size_t>(row)); }
  int ShownCount() const { return static_cast<int>(shown_.size()); }
  int RowOfShown(int shownRow) const;
  int ShownOf(int row) const;  // -1 when hidden
  int IndentStep() const { return indentWidth_; }
  // The sign's rectangle relative to a header row's top-left.
  QRect SignRect(int row) const;
  int RowHeight() const;

 private:
  bool ShownByHeaders(int row) const;
  void RebuildShown();

  TListView *view_;
  QFont boldFont_;
  QString indent_;
  int indentWidth_ = 0;
  int level_ = 0;
  int lastHeader_ = -1;
  std::vector<TListViewItemRec> items_;
  std::vector<int> shown_;  // shown row -> row of the full list
  QPixmap icons_[4];
  QPixmap plus_, minus_;
};
