/*
 * Adapts the dataset to a Qt table model for the stock-taking grid. The constructor hooks the
 * dataset's row notices and turns each one into the matching model signal: begin/end pairs for
 * single-row inserts, removals and resets, dataChanged for a changed row. The destructor removes
 * the hook. Cells are read through ValueAt, which takes the row being edited or inserted from the
 * dataset's edit buffer and every other row from its stored values. setData checks the text with
 * Refusal, converts quantities with ReadQuantity and assigns through SetFieldByName. An optional
 * read-only column, filled by a callback, can follow the fixed five.
 */
#include "app/BalancosGridModel.h"

#include "app/DateText.h"
#include "platform/Exception.h"

#include <QLocale>

namespace {
// Returned by reference for rows past the stored ones, so ValueAt can return a reference that
// outlives the call.
const data::Value kNone;
}

TBalancosGridModel::TBalancosGridModel(data::TClientDataSet &dataset, QObject *parent)
    : QAbstractTableModel(parent), dataset_(dataset) {
  dataset_.OnRows = [this](data::RowEvent event, int row) {
    using data::RowEvent;
    // Every notice rewrites the flag, so it is true only from an AboutTo notice until the next
    // notice arrives.
    changing_ = event == RowEvent::AboutToReset || event == RowEvent::AboutToInsert || event == RowEvent::AboutToRemove;
    switch (event) {
      case RowEvent::AboutToReset: beginResetModel(); break;
      case RowEvent::Reset: endResetModel(); break;
      case RowEvent::AboutToInsert: beginInsertRows({}, row, row); break;
      case RowEvent::Inserted: endInsertRows(); break;
      case RowEvent::AboutToRemove: beginRemoveRows({}, row, row); break;
      case RowEvent::Removed: endRemoveRows(); break;
      case RowEvent::Changed:
        // A Changed notice for a row outside the model, such as -1, is dropped.
        if (row >= 0 && row < rowCount()) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        break;
    }
  };
}

// Clears the hook so the dataset cannot call back into a destroyed model.
TBalancosGridModel::~TBalancosGridModel() { dataset_.OnRows = nullptr; }

const std::vector<GridColumn> &TBalancosGridModel::Columns() {
  static const std::vector<GridColumn> columns = {
      {QStringLiteral("LOJA"), QStringLiteral("CNPJ"), 100, true},
      {QStringLiteral("CODIGO"), QStringLiteral("Código"), 70, false},
      {QStringLiteral("COMPONENTE"), QStringLiteral("Componente / Produto"), 387, false},
      {QStringLiteral("QDE"), QStringLiteral("Quantidade"), 125, true},
      {QStringLiteral("UNID"), QStringLiteral("Unid."), 43, false},
  };
  return columns;
}

int TBalancosGridModel::rowCount(const QModelIndex &parent) const {
  if (parent.isValid() || !dataset_.Active()) return 0;
  // During an insert the new row is one extra row at the end: 10 stored rows give 11, and row 10
  // is read from the insert buffer.
  return dataset_.RecordCount() + (dataset_.State() == data::DataSetState::Insert ? 1 : 0);
}

int TBalancosGridModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Columns().size()) + (extraText_ ? 1 : 0);
}

void TBalancosGridModel::SetExtraColumn(const QString &title, int width, std::function<QString(int row)> text) {
  const int at = static_cast<int>(Columns().size());
  const bool adding = !extraText_;
  // Only the first call inserts the column, at index 5 (the size of Columns()); later calls
  // replace its title, width and text and announce the change.
  if (adding) beginInsertColumns({}, at, at);
  extraTitle_ = title;
  extraWidth_ = width;
  extraText_ = std::move(text);
  if (adding) {
    endInsertColumns();
    return;
  }
  emit headerDataChanged(Qt::Horizontal, at, at);
  if (rowCount() > 0) emit dataChanged(index(0, at), index(rowCount() - 1, at));
}

void TBalancosGridModel::ClearExtraColumn() {
  // Does nothing when no extra column is set.
  if (!extraText_) return;
  const int at = static_cast<int>(Columns().size());
  beginRemoveColumns({}, at, at);
  extraText_ = nullptr;
  endRemoveColumns();
}

const data::Value &TBalancosGridModel::ValueAt(int row, int column) const {
  const QString &field = Columns()[column].field;
  const auto state = dataset_.State();
  // RecNo is 1-based, so the edited row is RecNo()-1; the inserted row is index RecordCount(), the
  // extra row that rowCount adds.
  const bool editing = (state == data::DataSetState::Edit && row == dataset_.RecNo() - 1) ||
                       (state == data::DataSetState::Insert && row == dataset_.RecordCount());
  if (editing) return dataset_.FieldByName(field);
  if (row >= dataset_.RecordCount()) return kNone;
  return dataset_.FieldValue(row, dataset_.FieldIndex(field));
}

QVariant TBalancosGridModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  // The extra column's text comes from the callback with the 0-based row.
  if (IsExtraColumn(index.column())) return extraText_ ? extraText_(index.row()) : QString();
  const data::Value &v = ValueAt(index.row(), index.column());
  // QDE goes through QuantityText whatever its type; other dates use the short date format, and
  // nulls show empty.
  if (Columns()[index.column()].field == QLatin1String("QDE")) return QuantityText(v);
  if (auto d = std::get_if<QDate>(&v)) return FormatShortDate(*d);
  if (data::IsNull(v)) return QString();
  return data::ValueToText(v);
}

QVariant TBalancosGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
    return {};
  if (IsExtraColumn(section)) return extraTitle_;
  return Columns()[section].title;
}

Qt::ItemFlags TBalancosGridModel::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // The extra column is never editable, whatever the flags of the fixed columns.
  if (index.isValid() && !IsExtraColumn(index.column()) && Columns()[index.column()].editable) f |= Qt::ItemIsEditable;
  return f;
}

bool TBalancosGridModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (!index.isValid() || role != Qt::EditRole || IsExtraColumn(index.column()) || !Columns()[index.column()].editable)
    return false;
  const QString &field = Columns()[index.column()].field;
  const QString text = value.toString();
  // A refused text changes nothing in the dataset and reports failure to the view.
  if (!Refusal(index, text).isEmpty()) return false;
  // Refusal has already accepted this text for QDE, so ReadQuantity holds a value here; for other
  // fields an empty text is stored as a null Value.
  data::Value v = field == QLatin1String("QDE") ? *ReadQuantity(text)
                  : text.isEmpty()              ? data::Value()
                                                : data::Value(text);
  if (data::CompareValues(ValueAt(index.row(), index.column()), v) == 0 &&
      dataset_.State() == data::DataSetState::Browse)
    return true;  // nothing typed: the row does not go into editing
  dataset_.SetFieldByName(field, v);  // the dataset tells which row changed
  return true;
}

QString TBalancosGridModel::Refusal(const QModelIndex &index, const QString &text) const {
  if (!index.isValid()) return {};
  const QString &field = Columns()[index.column()].field;
  QString why;
  if (field == QLatin1String("QDE")) {
    if (!ReadQuantity(text, &why)) return why;
    return {};
  }
  if (field == QLatin1String("LOJA")) {
    // Nothing changed is no move; any other CNPJ must be a store's, or the row would vanish into none.
    if (text == data::ValueToText(ValueAt(index.row(), index.column()))) return {};
    // Without a store check every CNPJ is accepted; with one, the text is checked trimmed.
    if (storeCheck_ && !storeCheck_(text.trimmed()))
      return QStringLiteral("CNPJ \"%1\" não é de nenhuma loja cadastrada em Estações.").arg(text.trimmed());
  }
  return {};
}

QString TBalancosGridModel::QuantityText(const data::Value &v) {
  double d = 0;
  if (std::holds_alternative<data::Decimal>(v)) {
    // Exact digits of the fixed-point value, trailing zeros dropped.
    QString s = data::ValueToText(v);
    // Zeros are stripped only after a '.', so "12.500000" becomes "12.5" and "3.000000" becomes
    // "3", while "1200" stays as it is.
    if (s.contains(u'.')) {
      while (s.endsWith(u'0')) s.chop(1);
      if (s.endsWith(u'.')) s.chop(1);
    }
    return s.replace(u'.', QLocale().decimalPoint());
  }
  if (auto p = std::get_if<double>(&v)) d = *p;
  else if (auto p = std::get_if<std::int64_t>(&v)) d = static_cast<double>(*p);
  else return QString();
  // Up to 15 significant digits with group separators removed, so 1234.5 shows without a thousands
  // mark; any other type, null included, gives empty.
  return QLocale().toString(d, 'g', 15).remove(QLocale().groupSeparator());
}

data::Value TBalancosGridModel::ParseQuantity(const QString &typed) {
  if (auto v = ReadQuantity(typed)) return *v;
  throw EConvertError(("'" + typed + "' is not a valid floating point value").toStdString());
}

std::optional<data::Value> TBalancosGridModel::ReadQuantity(const QString &typed, QString *why) {
  const QString text = typed.trimmed();
  // A blank text is a null quantity, which is a value, not a refusal.
  if (text.isEmpty()) return data::Value{};
  const QString point = QLocale().decimalPoint();
  // Digits with at most one separator and at most 6 decimals; 15 digits in all.
  QString digits = text;
  bool negative = false;
  if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
    negative = digits.startsWith(u'-');
    digits.remove(0, 1);
  }
  // The split uses the locale's decimal point, so "1.5" under a ',' locale stays one part and
  // fails the digit test.
  const QStringList parts = digits.split(point);
  auto allDigits = [](const QString &s) {
    for (QChar c : s)
      if (c < u'0' || c > u'9') return false;
    return true;
  };
  // At least one digit is needed on either side of the separator: ",5" and "5," pass, while ","
  // and "-" fail.
  const bool number = !digits.isEmpty() && parts.size() <= 2 && allDigits(parts[0]) &&
                      (parts.size() == 1 || allDigits(parts[1])) &&
                      !(parts[0].isEmpty() && (parts.size() == 1 || parts[1].isEmpty()));
  auto refuse = [&](const QString &reason) -> std::optional<data::Value> {
    if (why) *why = QStringLiteral("Quantidade inválida: \"%1\" %2").arg(text, reason);
    return std::nullopt;
  };
  if (!number) return refuse(QStringLiteral("não é um número."));
  if (parts[0].size() > 9) return refuse(QStringLiteral("tem mais de 9 dígitos antes de \"%1\".").arg(point));
  if (parts.size() == 2 && parts[1].size() > 6) return refuse(QStringLiteral("tem mais de 6 casas decimais."));
  // The fraction is padded to six digits: "2,5" gives frac "500000" and units 2*1000000+500000 =
  // 2500000, stored as Decimal{2500000, 6}.
  const QString frac = (parts.size() == 2 ? parts[1] : QString()).leftJustified(6, u'0');
  const qint64 units = (parts[0].isEmpty() ? 0 : parts[0].toLongLong()) * 1000000 + frac.toLongLong();
  // With at most nine integral digits, units is at most 999999999999999, well within qint64.
  return data::Decimal{negative ? -units : units, 6};
}
