#pragma once
// The stock-taking grid over the rows of the current inventory: the grid's current row is the
// dataset's, leaving an edited row posts it, Esc cancels the edit, Ctrl+Delete deletes the row.
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <utility>

class TBalancosGridModel;

// Draws the alternating rows (DBGrid1DrawColumnCell). The cell editor refuses what its cell does not
// take (a quantity that is not one, the CNPJ of no store): the clerk is told why and the editor stays
// open on the text, so the row stays in editing.
class TDBGridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

  // The open editor (none: null) and why its text is refused (empty: taken).
  QWidget *OpenEditor() const { return editor_; }
  QString EditorRefusal() const;

  // Row colours from the row's position (first row = 1): even rows light grey, the current cell of an
  // even row a darker grey with the tooltip-text colour; odd rows keep the grid's colours.
  static void DBGrid1DrawColumnCell(int recNo, bool selected, QStyleOptionViewItem &option);

 protected:
  bool eventFilter(QObject *object, QEvent *event) override;

 private:
  mutable QPointer<QWidget> editor_;
  mutable QPersistentModelIndex editing_;
  bool telling_ = false;
};

class TDBGrid : public QTableView {
 public:
  explicit TDBGrid(QWidget *parent = nullptr);

  void SetGridModel(TBalancosGridModel *model);
  TBalancosGridModel *GridModel() const { return model_; }

  // True while a row or a cell is being edited: Esc then cancels that edit instead of pressing the
  // cancel button.
  bool WantsEscape() const;
  // Puts the view on the dataset's current row, in the column of the current cell or, when there is
  // none (the rows were opened again), in "Quantidade".
  void SyncToDataSet();
  // The current row's "Quantidade" cell becomes current.
  void FocusQuantity();
  // Writes what is typed: the open editor's text goes into its cell and an edited row is posted.
  // False when the editor's text is refused or the post fails; the row then stays in editing.
  bool FinishEditing();
  // Called when a write finds the link to the server gone (the change stays pending).
  std::function<void()> OnConnectionLost;

  // What the row indicator shows: the dataset's current row as a row of the view (-1: none) and
  // whether that row is browsed, edited or new.
  enum class RowMark { Current, Editing, Inserting };
  std::pair<int, RowMark> IndicatedRow() const;

 protected:
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
  void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  void MoveToRow(int row, int column);
  // The dataset's current row as a row of the view (the row being inserted after the last).
  int DataSetRow() const;
  TBalancosGridModel *model_ = nullptr;
};
