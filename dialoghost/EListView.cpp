/*
 * Shows the list pages' grouped rows through a Qt item view. TListViewItems owns the full row list
 * and shown_, which maps each visible position to its row in the full list. TListModel exposes
 * only the shown rows to the view, and TListView hands row painting to TListViewItems::DrawRow. In
 * the view, clicks become ToggleRow, and double-click or Enter becomes RowActivated with the
 * full-list index. The TListViewItems constructor links itself into the view and its model, and
 * its destructor unlinks it. Each change to rows is bracketed by the model's Begin/End calls so
 * that the view stays consistent.
 */
#include "dialoghost/EListView.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "dialoghost/ListBitmaps.h"

namespace {
const QColor kSelectedBackground(204, 218, 241);
const QColor kUnselectedBackground(Qt::white);
const QColor kSelectedFrame(49, 106, 197);
const QColor kUnselectedFrame(152, 181, 226);
const QColor kHeaderLine(123, 164, 224);
const QColor kRowLine(206, 203, 194);
// indent_ is grown with spaces until it is at least this wide.
constexpr int kMinIndentPixels = 14;
constexpr int kHeaderTextOffset = 15;
// These offsets are measured from a cell's left edge. Column 0 starts further right to leave room
// for the icon.
constexpr int kFirstColumnTextOffset = 20, kColumnTextOffset = 6;

// Gives the header text colour for a ColourCode. Only codes 1 and 3 have their own colours; every
// other code is grey.
QColor HeaderColour(int code) {
  switch (code) {
    case 1: return QColor(0, 0, 128);
    case 3: return QColor(128, 0, 0);
    default: return QColor(96, 96, 96);
  }
}
}  // namespace

// The shown rows of a TListViewItems as a table; the view asks it for counts, captions and texts.
class TListModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex &parent) const override {
    // The model is flat, so only the root has rows. It has none while no TListViewItems is
    // attached.
    return parent.isValid() || !items_ ? 0 : items_->ShownCount();
  }
  int columnCount(const QModelIndex &parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
  }
  QVariant data(const QModelIndex &index, int role) const override {
    // index.row() is a shown position. RowOfShown maps it to the full list.
    if (!items_ || !index.isValid() || index.row() >= items_->ShownCount()) return {};
    const auto &item = items_->Item(items_->RowOfShown(index.row()));
    if (role == Qt::DisplayRole) {
      // A group header shows its HeaderText in column 0 and is blank elsewhere.
      if (item.IsGroupHeader) return index.column() == 0 ? item.HeaderText : QString();
      return static_cast<std::size_t>(index.column()) < item.ColumnTexts.size()
                 ? item.ColumnTexts[static_cast<std::size_t>(index.column())]
                 : QString();
    }
    // The height comes from RowHeight; a width of -1 leaves the width to the view.
    if (role == Qt::SizeHintRole) return QSize(-1, items_->RowHeight());
    if (role == Qt::TextAlignmentRole) return static_cast<int>(Alignment(index.column()) | Qt::AlignVCenter);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(captions_.size())) return {};
    if (role == Qt::DisplayRole) return captions_[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole) return static_cast<int>(Alignment(section) | Qt::AlignVCenter);
    return {};
  }
  Qt::Alignment Alignment(int column) const {
    // Alignment code 1 means right. Any other code, or a column without a code, is left.
    return column >= 0 && static_cast<std::size_t>(column) < alignments_.size() && alignments_[column] == 1
               ? Qt::AlignRight
               : Qt::AlignLeft;
  }
  void InsertColumn(int index, const QString &caption, int alignment) {
    // An out-of-range index is clamped, so the column goes at the start or the end.
    index = std::clamp(index, 0, static_cast<int>(captions_.size()));
    beginInsertColumns(QModelIndex(), index, index);
    captions_.insert(captions_.begin() + index, caption);
    alignments_.insert(alignments_.begin() + index, alignment);
    endInsertColumns();
  }

  // What TListViewItems changes, bracketed as the views expect.
  void BeginInsert(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
  void EndInsert() { endInsertRows(); }
  void BeginRemove(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
  void EndRemove() { endRemoveRows(); }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }

  // TListViewItems sets and clears this; it is null while no items are attached.
  TListViewItems *items_ = nullptr;

 private:
  std::vector<QString> captions_;
  std::vector<int> alignments_;
};

TListView::TListView(QWidget *parent) : QTreeView(parent), model_(new TListModel(this)) {
  setModel(model_);
  // Drops the tree decorations and in-place editing, so the view acts as a flat report list with
  // one whole row selected at a time.
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  header()->setSectionsMovable(false);
  header()->setStretchLastSection(false);
  // Base and Text are fixed to white and black, matching the fixed colours that DrawRow paints
  // with.
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::Text, Qt::black);
  setPalette(colours);
}

TListView::~TListView() = default;

// The rectangle starts at column 0's viewport position and spans the full header length, so it
// moves with horizontal scrolling. Its vertical extent comes from visualRect of the shown row.
QRect TListView::RowRect(int row) const {
  if (!items_) return {};
  const int shown = items_->ShownOf(row);
  if (shown < 0) return {};
  const QRect cell = visualRect(model_->index(shown, 0));
  const int left = header()->sectionViewportPosition(0);
  return QRect(left, cell.top(), header()->length(), cell.height());
}

void AddListColumn(TListView *view, int index, int width, const QString &caption, int alignment) {
  view->ListModel()->InsertColumn(index, caption, alignment);
  view->header()->resizeSection(index, width);
}

void TListView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  if (!items_) return;
  // Replaces the base row painting entirely. The rectangle covers every column, so the backgrounds
  // and lines run across the whole row. index.row() is the shown position.
  const QRect row(header()->sectionViewportPosition(0), option.rect.top(), header()->length(), option.rect.height());
  items_->DrawRow(painter, row, index.row());
}

void TListView::mousePressEvent(QMouseEvent *event) {
  // The base class updates selection first. Then the click, as an offset from the row's top-left,
  // goes to ToggleRow with onlyOnSign. A group therefore folds only when its sign is hit, and
  // ToggleRow ignores rows that are not headers.
  QTreeView::mousePressEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!items_ || !index.isValid() || event->button() != Qt::LeftButton) return;
  const int row = items_->RowOfShown(index.row());
  const QRect rect = RowRect(row);
  items_->ToggleRow(row, event->position().toPoint() - rect.topLeft(), true);
}

void TListView::mouseDoubleClickEvent(QMouseEvent *event) {
  QTreeView::mouseDoubleClickEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (items_ && index.isValid() && event->button() == Qt::LeftButton) emit RowActivated(items_->RowOfShown(index.row()));
}

void TListView::keyPressEvent(QKeyEvent *event) {
  // Enter or Return on the current row activates it and is not passed on. Every other key goes to
  // the base handling.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && items_ && currentIndex().isValid()) {
    emit RowActivated(items_->RowOfShown(currentIndex().row()));
    return;
  }
  QTreeView::keyPressEvent(event);
}

TListViewItems::TListViewItems(TListView *view) : view_(view) {
  // Both back pointers are cleared again in the destructor, so the view must outlive this object.
  view_->items_ = this;
  view_->model_->items_ = this;
  boldFont_ = view_->font();
  boldFont_.setBold(true);
  const QFontMetrics metrics(view_->font());
  while (metrics.horizontalAdvance(indent_) < kMinIndentPixels) indent_ += ' ';
  indentWidth_ = metrics.horizontalAdvance(indent_);
  // Four icons, matching the IconIndex range 0 to 3 that DrawRow draws.
  for (int i = 0; i < 4; ++i) icons_[i] = ListIcon(i);
  plus_ = GroupSign(false);
  minus_ = GroupSign(true);
}

TListViewItems::~TListViewItems() {
  Clear();
  view_->model_->items_ = nullptr;
  view_->items_ = nullptr;
}

// A row is the font height plus 4, but at least 18 px. A 13 px font gives 18; a 16 px font gives
// 20.
int TListViewItems::RowHeight() const { return std::max(18, QFontMetrics(view_->font()).height() + 4); }

// Returns -1 for a position outside the shown list.
int TListViewItems::RowOfShown(int shownRow) const {
  return shownRow >= 0 && shownRow < ShownCount() ? shown_[static_cast<std::size_t>(shownRow)] : -1;
}

int TListViewItems::ShownOf(int row) const {
  // The binary search relies on shown_ being ascending. AddRow appends increasing indices, and
  // RebuildShown scans rows in order.
  const auto at = std::lower_bound(shown_.begin(), shown_.end(), row);
  return at != shown_.end() && *at == row ? static_cast<int>(at - shown_.begin()) : -1;
}

void TListViewItems::AddRow(const std::vector<std::string> &columnTexts, const std::string &headerText, bool isHeader,
                            int colourCode, int iconIndex) {
  TListRow row;
  row.ColumnTexts = columnTexts;
  row.HeaderText = headerText;
  row.IsHeader = isHeader;
  row.ColourCode = colourCode;
  row.IconIndex = iconIndex;
  AddRow(row);
}

void TListViewItems::AddRow(const TListRow &row) {
  TListViewItemRec item;
  for (const auto &text : row.ColumnTexts) item.ColumnTexts.push_back(QString::fromStdString(text));
  item.HeaderText = QString::fromStdString(row.HeaderText);
  item.IsGroupHeader = row.IsHeader;
  item.IsSeparator = row.IsSeparator();
  item.ColourCode = row.ColourCode;
  item.IconIndex = row.IconIndex;
  item.Source = row;
  const int index = Count();
  // Each header raises level_ and chains to the previous header as its parent. A separator resets
  // both. Any other row joins the latest header. For example, header A (level 1, no parent), then
  // header B (level 2, parent A), then a row: the row's GroupHeader is B, and since level is 2 it
  // is indented.
  if (item.IsGroupHeader) {
    ++level_;
    item.GroupHeader = lastHeader_;
    lastHeader_ = index;
  } else if (item.IsSeparator) {
    level_ = 0;
    lastHeader_ = -1;
  } else {
    item.GroupHeader = lastHeader_;
    if (level_ >= 2) {
      // Makes sure column 0 exists before the indent is prefixed to it.
      if (item.ColumnTexts.empty()) item.ColumnTexts.emplace_back();
      item.ColumnTexts[0] = indent_ + item.ColumnTexts[0];
      item.IsIndented = true;
    }
  }
  // The new row is appended as shown, at the end of the shown list.
  const int shownRow = ShownCount();
  view_->model_->BeginInsert(shownRow, shownRow);
  items_.push_back(std::move(item));
  shown_.push_back(index);
  view_->model_->EndInsert();
}

// A row is visible only if every header up its GroupHeader chain is expanded.
bool TListViewItems::ShownByHeaders(int row) const {
  for (int header = Item(row).GroupHeader; header >= 0; header = Item(header).GroupHeader)
    if (!Item(header).IsExpanded) return false;
  return true;
}

void TListViewItems::RebuildShown() {
  shown_.clear();
  for (int row = 0; row < Count(); ++row)
    if (items_[static_cast<std::size_t>(row)].IsShown) shown_.push_back(row);
}

QRect TListViewItems::SignRect(int row) const {
  // A header with a parent header has its sign moved right by one indent step. The sign is 13×13
  // at (step+1, 1).
  const int step = Item(row).GroupHeader < 0 ? 0 : indentWidth_;
  return QRect(step + 1, 1, 13, 13);
}

bool TListViewItems::ToggleRow(int row, QPoint click, bool onlyOnSign) {
  // Returns false for out-of-range rows and for rows that are not headers.
  if (row < 0 || row >= Count() || !Item(row).IsGroupHeader) return false;
  if (onlyOnSign) {
    const int step = Item(row).GroupHeader < 0 ? 0 : indentWidth_;
    // The hit area is x from step+2 to step+12 and y from 2 to 12, inside the sign's edges. For a
    // top-level header, x must be between 2 and 12.
    if (click.x() < step + 2 || click.x() > step + 12 || click.y() <= 1 || click.y() >= 13) return false;
  }
  auto &header = items_[static_cast<std::size_t>(row)];
  header.IsExpanded = !header.IsExpanded;
  // The group covers every row up to the next separator or the end of the list, including nested
  // headers and their rows.
  int end = row + 1;
  while (end < Count() && !Item(end).IsSeparator) ++end;
  // The new visibility of every row in the group is worked out before anything changes. This lets
  // the model notification be opened with the right count before the rows are applied.
  std::vector<bool> now(static_cast<std::size_t>(end - row - 1));
  int changed = 0;
  for (int r = row + 1; r < end; ++r) {
    const bool shown = ShownByHeaders(r);
    now[static_cast<std::size_t>(r - row - 1)] = shown;
    if (shown != Item(r).IsShown) ++changed;
  }
  // Updates stay off while shown_ and the model change, so partial states are not painted.
  view_->setUpdatesEnabled(false);
  const auto apply = [&] {
    for (int r = row + 1; r < end; ++r) items_[static_cast<std::size_t>(r)].IsShown = now[static_cast<std::size_t>(r - row - 1)];
    RebuildShown();
  };
  // The rows that change are the shown rows of the group (folding) or become them (unfolding): one
  // run right after the header. A hidden header's rows stay hidden either way.
  const int first = ShownOf(row) + 1;
  // With no visibility change, only IsExpanded flips. If the header itself is hidden, first is 0
  // and the model is reset. Otherwise rows are inserted or removed after the header. For example,
  // folding a header at shown position 4 with three visible rows removes shown positions 5 to 7.
  if (changed == 0) {
    apply();
  } else if (first == 0) {
    view_->model_->BeginReset();
    apply();
    view_->model_->EndReset();
  } else if (header.IsExpanded) {
    view_->model_->BeginInsert(first, first + changed - 1);
    apply();
    view_->model_->EndInsert();
  } else {
    view_->model_->BeginRemove(first, first + changed - 1);
    apply();
    view_->model_->EndRemove();
  }
  view_->setUpdatesEnabled(true);
  // Forces a repaint so the sign change shows even when no rows changed.
  view_->viewport()->update();
  return true;
}

// Also resets the grouping state, so the next row starts outside any group.
void TListViewItems::Clear() {
  view_->model_->BeginReset();
  items_.clear();
  shown_.clear();
  level_ = 0;
  lastHeader_ = -1;
  view_->model_->EndReset();
}

void TListViewItems::DrawRow(QPainter *painter, const QRect &rowRect, int shownRow) const {
  const int row = RowOfShown(shownRow);
  if (row < 0) return;
  const auto &item = Item(row);
  // Headers with a parent, and rows that AddRow indented, move the selection background right by
  // one indent step.
  const bool nested = item.IsGroupHeader ? item.GroupHeader >= 0 : item.IsIndented;
  const int indent = nested ? indentWidth_ : 0;
  const bool selected = view_->selectionModel() && view_->selectionModel()->isRowSelected(shownRow, QModelIndex());
  const bool focused = view_->currentIndex().isValid() && view_->currentIndex().row() == shownRow;
  // The highlighted area leaves out the indent plus 2 px; that strip stays white.
  const QRect back(rowRect.left() + indent + 2, rowRect.top(), rowRect.width() - indent - 2, rowRect.height());
  painter->save();
  painter->fillRect(rowRect, kUnselectedBackground);
  painter->fillRect(back, selected ? kSelectedBackground : kUnselectedBackground);
  if (item.IsGroupHeader) {
    // Headers with ColourCode 0 get an extra text indent.
    const int textIndent = item.ColourCode == 0 ? indentWidth_ : 0;
    QRect text(rowRect.left() + kHeaderTextOffset + textIndent, rowRect.top(),
               rowRect.width() - kHeaderTextOffset - textIndent, rowRect.height() - 2);
    painter->setFont(boldFont_);
    painter->setPen(HeaderColour(item.ColourCode));
    const QFontMetrics metrics(boldFont_);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(item.HeaderText, Qt::ElideRight, text.width()));
    // A 2 px line runs along the header's bottom, under the highlighted area only.
    painter->fillRect(QRect(back.left(), rowRect.bottom() - 1, back.width(), 2), kHeaderLine);
    // The sign is drawn at SignRect's offset: the minus sign when expanded, the plus sign when
    // folded.
    painter->drawPixmap(rowRect.topLeft() + SignRect(row).topLeft(), item.IsExpanded ? minus_ : plus_);
  } else {
    // A 16 px icon is centred vertically. In a 20 px row it starts 2 px below the top.
    if (item.IconIndex >= 0 && item.IconIndex < 4)
      painter->drawPixmap(rowRect.left() + indent + 2, rowRect.top() + (rowRect.height() - 16) / 2, icons_[item.IconIndex]);
    painter->setFont(view_->font());
    painter->setPen(Qt::black);
    const QFontMetrics metrics(view_->font());
    const auto *model = view_->model_;
    for (int column = 0; column < model->columnCount(QModelIndex()); ++column) {
      // Drawing stops at the first column the row has no text for.
      if (static_cast<std::size_t>(column) >= item.ColumnTexts.size()) break;
      const int left = view_->header()->sectionViewportPosition(column);
      const int width = view_->header()->sectionSize(column);
      // Column 0 gets a 20 px left margin and 2 px right margin; the other columns get 6 and 6. A
      // 100 px column 0 leaves 78 px for text, and any other 100 px column leaves 88 px.
      const int offset = column == 0 ? kFirstColumnTextOffset : kColumnTextOffset;
      const int right = column == 0 ? 2 : 6;
      const QRect cell(left + offset, rowRect.top(), width - offset - right, rowRect.height());
      if (cell.width() <= 0) continue;
      painter->drawText(cell, model->Alignment(column) | Qt::AlignVCenter | Qt::TextSingleLine,
                        metrics.elidedText(item.ColumnTexts[static_cast<std::size_t>(column)], Qt::ElideRight, cell.width()));
    }
    // Separator rows get no bottom line.
    if (!item.IsSeparator) painter->fillRect(QRect(back.left(), rowRect.bottom(), back.width(), 1), kRowLine);
  }
  if (focused) {
    // The focus frame is dark while the view has keyboard focus and light otherwise.
    painter->setPen(view_->hasFocus() ? kSelectedFrame : kUnselectedFrame);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(back.adjusted(0, 0, -1, -1));
  }
  painter->restore();
}
