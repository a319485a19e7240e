#pragma once
// The stock-taking grid over the rows of the current inventory: the grid's current row is the
// dataset's, leaving an edited row posts it, Esc cancels the edit, Ctrl+Delete deletes the row.
#include <QStyledItemDelegate>
#include <QTableView>

class TBalancosGridModel;

// Draws the alternating rows (DBGrid1DrawColumnCell) and refuses quantities that are not numbers.
class TDBGridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

  // Row colours from the row's position (first row = 1): even rows light grey, the current cell of an
  // even row a darker grey with the tooltip-text colour; odd rows keep the grid's colours.
  static void DBGrid1DrawColumnCell(int recNo, bool selected, QStyleOptionViewItem &option);
};

class TDBGrid : public QTableView {
 public:
  explicit TDBGrid(QWidget *parent = nullptr);

  void SetGridModel(TBalancosGridModel *model);
  TBalancosGridModel *GridModel() const { return model_; }

  // True while a row or a cell is being edited: Esc then cancels that edit instead of pressing the
  // cancel button.
  bool WantsEscape() const;
  // Puts the view on the dataset's current row.
  void SyncToDataSet();

 protected:
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
  void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  void MoveToRow(int row, int column);
  TBalancosGridModel *model_ = nullptr;
  bool syncing_ = false;
};
