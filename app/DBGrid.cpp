#include "app/DBGrid.h"

#include "app/BalancosGridModel.h"
#include "app/Messages.h"
#include "app/TApplication.h"
#include "data/Connection.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

void TDBGridDelegate::DBGrid1DrawColumnCell(int recNo, bool selected, QStyleOptionViewItem &option) {
  if (recNo % 2 != 0) return;
  if (selected) {
    option.backgroundBrush = QColor(235, 235, 235);
    option.palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::ToolTipText));
    option.palette.setColor(QPalette::HighlightedText, QApplication::palette().color(QPalette::ToolTipText));
    option.palette.setColor(QPalette::Highlight, QColor(235, 235, 235));
  } else {
    option.backgroundBrush = QColor(247, 247, 247);
  }
}

void TDBGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const auto *view = qobject_cast<const QAbstractItemView *>(opt.widget);
  const bool current = view && view->currentIndex() == index;
  DBGrid1DrawColumnCell(index.row() + 1, current, opt);
  const QWidget *widget = opt.widget;
  QStyle *style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

QWidget *TDBGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const {
  QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
  editor_ = editor;
  editing_ = index;
  return editor;
}

QString TDBGridDelegate::EditorRefusal() const {
  auto *line = qobject_cast<QLineEdit *>(editor_.data());
  auto *model = dynamic_cast<const TBalancosGridModel *>(editing_.model());
  if (!line || !model || !editing_.isValid()) return {};
  return model->Refusal(editing_, line->text());
}

void TDBGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const {
  // A refused text never reaches the cell (the editor said why when it was left).
  auto *line = qobject_cast<QLineEdit *>(editor);
  auto *m = dynamic_cast<TBalancosGridModel *>(model);
  if (line && m && !m->Refusal(index, line->text()).isEmpty()) return;
  QStyledItemDelegate::setModelData(editor, model, index);
}

// Keys and focus that would leave the editor: a refused text keeps it open and says why.
bool TDBGridDelegate::eventFilter(QObject *object, QEvent *event) {
  // Another window (a message box, the question before leaving) takes the focus: the editor stays as
  // it is, its text neither written nor lost.
  if (object == editor_ && event->type() == QEvent::FocusOut) {
    const auto reason = static_cast<QFocusEvent *>(event)->reason();
    if (telling_ || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return true;
  }
  if (object == editor_ && !telling_) {
    bool leaving = event->type() == QEvent::FocusOut;
    if (event->type() == QEvent::KeyPress) {
      switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Tab: case Qt::Key_Backtab:
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown:
          leaving = true;
          break;
        default:
          break;
      }
    }
    if (leaving) {
      const QString why = EditorRefusal();
      if (!why.isEmpty()) {
        QPointer<QWidget> editor = editor_;
        telling_ = true;
        ShowMessage(why);
        telling_ = false;
        if (editor) {
          editor->setFocus();
          if (auto *line = qobject_cast<QLineEdit *>(editor.data())) line->selectAll();
        }
        return true;
      }
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

namespace {

constexpr int kIndicatorWidth = 12;

// The row indicator column, of a fixed width: it marks the dataset's current row, with an arrow while
// the row is browsed, an I-beam while it is edited and a star while it is a new row. Qt's own header,
// to size itself, measures the text of up to two hundred of its sections whenever rows are added: a
// generation, which adds a row at a time, spent a quarter of its time there.
class TIndicatorHeader final : public QHeaderView {
 public:
  explicit TIndicatorHeader(TDBGrid *grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {
    setSectionsClickable(true);  // as the table's own header
    setHighlightSections(true);
  }
  QSize sizeHint() const override { return {kIndicatorWidth, length()}; }

 protected:
  void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    const auto [row, mark] = grid_->IndicatedRow();
    if (row != logicalIndex) return;
    painter->save();
    painter->setClipRect(rect);  // the style's header drawing leaves a clip of its own behind
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QColor ink = palette().color(QPalette::ButtonText);
    painter->setPen(QPen(ink, 1));
    const QPoint c = rect.center();
    switch (mark) {
      case TDBGrid::RowMark::Current: {
        const QPoint arrow[] = {{c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
        painter->setBrush(ink);
        painter->drawPolygon(arrow, 3);
        break;
      }
      case TDBGrid::RowMark::Editing:
        painter->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        painter->drawLine(c.x() - 2, c.y() - 5, c.x() + 2, c.y() - 5);
        painter->drawLine(c.x() - 2, c.y() + 5, c.x() + 2, c.y() + 5);
        break;
      case TDBGrid::RowMark::Inserting:
        painter->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        painter->drawLine(c.x() - 3, c.y() - 2, c.x() + 3, c.y() + 2);
        painter->drawLine(c.x() - 3, c.y() + 2, c.x() + 3, c.y() - 2);
        break;
    }
    painter->restore();
  }

 private:
  TDBGrid *grid_;
};

}  // namespace

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent) {
  setVerticalHeader(new TIndicatorHeader(this));
  setFrameShape(QFrame::StyledPanel);
  QFont titles = horizontalHeader()->font();
  titles.setBold(true);
  horizontalHeader()->setFont(titles);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  verticalHeader()->setDefaultSectionSize(18);
  verticalHeader()->setFixedWidth(kIndicatorWidth);
  setTabKeyNavigation(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  setItemDelegate(new TDBGridDelegate(this));
}

void TDBGrid::SetGridModel(TBalancosGridModel *model) {
  model_ = model;
  setModel(model);
  const auto &columns = TBalancosGridModel::Columns();
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) setColumnWidth(i, columns[i].width);
  connect(model, &QAbstractItemModel::modelReset, this, [this] { SyncToDataSet(); });
  // The indicator follows the dataset: posts, cancels, appends and re-read tell the model. Only a move of
  // the current row and the start of an edit tell it nothing; those repaint it themselves.
  auto indicate = [this] { verticalHeader()->viewport()->update(); };
  connect(model, &QAbstractItemModel::dataChanged, this, indicate);
  connect(model, &QAbstractItemModel::rowsInserted, this, indicate);
  connect(model, &QAbstractItemModel::rowsRemoved, this, indicate);
  connect(model, &QAbstractItemModel::modelReset, this, indicate);
  connect(model, &QAbstractItemModel::layoutChanged, this, indicate);
}

std::pair<int, TDBGrid::RowMark> TDBGrid::IndicatedRow() const {
  if (!model_ || !model_->DataSet().Active()) return {-1, RowMark::Current};
  const auto state = model_->DataSet().State();
  const RowMark mark = state == data::DataSetState::Insert ? RowMark::Inserting
                       : state == data::DataSetState::Edit ? RowMark::Editing
                                                            : RowMark::Current;
  return {DataSetRow(), mark};
}

bool TDBGrid::WantsEscape() const {
  if (state() == QAbstractItemView::EditingState) return true;
  return model_ && model_->DataSet().Active() && model_->DataSet().State() != data::DataSetState::Browse;
}

void TDBGrid::SyncToDataSet() {
  if (!model_) return;
  auto &ds = model_->DataSet();
  int row = ds.RecNo() - 1;
  if (ds.State() == data::DataSetState::Insert) row = ds.RecordCount();
  if (row < 0 || row >= model_->rowCount()) return;
  // Rows opened again have no current cell: the count goes where the clerk types it, not into CNPJ.
  const int column = currentIndex().isValid() ? currentIndex().column() : TBalancosGridModel::QuantityColumn();
  setCurrentIndex(model_->index(row, column));
}

int TDBGrid::DataSetRow() const {
  const auto &ds = model_->DataSet();
  return ds.State() == data::DataSetState::Insert ? ds.RecordCount() : ds.RecNo() - 1;
}

void TDBGrid::FocusQuantity() {
  if (!model_) return;
  auto &ds = model_->DataSet();
  const int row = ds.State() == data::DataSetState::Insert ? ds.RecordCount() : ds.RecNo() - 1;
  if (row < 0 || row >= model_->rowCount()) return;
  setCurrentIndex(model_->index(row, TBalancosGridModel::QuantityColumn()));
}

bool TDBGrid::FinishEditing() {
  if (!model_) return true;
  auto *delegate = static_cast<TDBGridDelegate *>(itemDelegate());
  if (QWidget *editor = delegate->OpenEditor(); editor && state() == EditingState) {
    if (!delegate->EditorRefusal().isEmpty()) return false;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
  auto &ds = model_->DataSet();
  if (!ds.Active() || ds.State() == data::DataSetState::Browse) return true;
  if (!model_->Modified()) {
    ds.Cancel();
    return true;
  }
  try {
    ds.Post();
  } catch (const ENetworkError &) {
    if (OnConnectionLost) OnConnectionLost();
    return false;
  } catch (...) {
    TApplication::HandleException(std::current_exception());
    return false;
  }
  return true;
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QTableView::currentChanged(current, previous);  // commits an open cell editor first
  verticalHeader()->viewport()->update();
  if (!model_ || !current.isValid() || model_->Changing()) return;
  if (previous.isValid() && current.row() == previous.row()) return;
  // The view following the dataset (a search, a re-read) is no move of the clerk's.
  if (current.row() == DataSetRow()) return;
  MoveToRow(current.row(), current.column());
}

// Leaving a row posts it (the write and the re-read follow); a new row left untouched is dropped.
void TDBGrid::MoveToRow(int row, int column) {
  auto &ds = model_->DataSet();
  try {
    if (ds.State() != data::DataSetState::Browse && !model_->Modified()) ds.Cancel();
    if (row < ds.RecordCount()) ds.SetRecNo(row + 1);  // posts the edited row first
  } catch (const ENetworkError &) {
    // Posted and kept as a pending change that goes when the server is back; the clerk moves on.
    if (OnConnectionLost) OnConnectionLost();
    try {
      if (row < ds.RecordCount()) ds.SetRecNo(row + 1);
    } catch (...) {
    }
  } catch (...) {
    TApplication::HandleException(std::current_exception());
  }
  const int at = DataSetRow();
  if (at >= 0 && at < model_->rowCount()) setCurrentIndex(model_->index(at, column));
  viewport()->update();
}

// Opening a cell editor puts the row into editing, as typing into a cell does.
bool TDBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) {
  const bool opened = QTableView::edit(index, trigger, event);
  if (opened && model_ && model_->DataSet().Active() && index.row() < model_->DataSet().RecordCount()) {
    Guarded([&] { model_->DataSet().Edit(); });
    verticalHeader()->viewport()->update();
  }
  return opened;
}

// Esc in a cell cancels the edit of the whole row.
void TDBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
  QTableView::closeEditor(editor, hint);
  if (hint == QAbstractItemDelegate::RevertModelCache && model_ && model_->DataSet().Active() &&
      model_->DataSet().State() != data::DataSetState::Browse) {
    model_->DataSet().Cancel();
  }
}

void TDBGrid::keyPressEvent(QKeyEvent *event) {
  if (!model_ || !model_->DataSet().Active()) {
    QTableView::keyPressEvent(event);
    return;
  }
  auto &ds = model_->DataSet();
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  try {
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier && state() != EditingState) {
      if (ds.State() != data::DataSetState::Browse) ds.Cancel();
      return;
    }
    if (event->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
      if (ds.RecordCount() > 0 && ConfirmOkCancel(QStringLiteral("Delete record?"))) ds.Delete();
      return;
    }
    const bool onLastRow = currentIndex().row() == model_->rowCount() - 1;
    if ((event->key() == Qt::Key_Insert && mods == Qt::NoModifier) ||
        (event->key() == Qt::Key_Down && mods == Qt::NoModifier && onLastRow &&
         ds.State() != data::DataSetState::Insert)) {
      const int column = currentIndex().isValid() ? currentIndex().column() : 0;
      ds.Append();
      setCurrentIndex(model_->index(ds.RecordCount(), column));
      return;
    }
  } catch (...) {
    TApplication::HandleException(std::current_exception());
    return;
  }
  QTableView::keyPressEvent(event);
}
