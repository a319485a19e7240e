/*
 * Caches the catalogue's book stock per item code for the inventory the rows come from, and
 * compares each row's counted quantity with it. The cache belongs to the inventory query text:
 * RowsReset drops it when the query changed. A code missing from the cache causes at most one
 * reload per reset.
 */
#include "app/StockDifference.h"

#include "app/CatalogueReader.h"
#include "app/CountSheet.h"
#include "data/ClientDataSet.h"

TStockDifference::TStockDifference(TCatalogueReader &reader, data::TClientDataSet &balancos)
    : reader_(reader), balancos_(balancos) {}

void TStockDifference::RowsReset() {
  if (balancos_.CommandText() != loadedFor_) loaded_ = false;
  reloadedSinceReset_ = false;
}

void TStockDifference::Load() {
  stock_.clear();
  loadedFor_ = balancos_.CommandText();
  loaded_ = true;
  if (!balancos_.Active() || balancos_.RecordCount() == 0) return;
  // Every row of an inventory has its date and store; the first row names them.
  const data::Value &date = balancos_.FieldValue(0, balancos_.FieldIndex(QStringLiteral("DATABALANCO")));
  const data::Value &store = balancos_.FieldValue(0, balancos_.FieldIndex(QStringLiteral("LOJA")));
  // A null date or store leaves the map empty but marked loaded, so it is not read again until a
  // reset finds another query.
  if (!std::holds_alternative<QDate>(date) || !std::holds_alternative<QString>(store)) return;
  stock_ = reader_.BookStock(std::get<QDate>(date), std::get<QString>(store));
}

const QHash<QString, double> &TStockDifference::BookStock() {
  if (!loaded_) Load();
  return stock_;
}

std::optional<StockFigures> TStockDifference::ForRow(int row) {
  if (!balancos_.Active() || row < 0 || row >= balancos_.RecordCount()) return std::nullopt;
  // RecNo is 1-based, so the row being edited is RecNo()-1; its QDE comes from the edit buffer,
  // not the stored row.
  const bool edited = balancos_.State() == data::DataSetState::Edit && row == balancos_.RecNo() - 1;
  const data::Value &codeValue = balancos_.FieldValue(row, balancos_.FieldIndex(QStringLiteral("CODIGO")));
  const QString code = data::IsNull(codeValue) ? QString() : data::ValueToText(codeValue).trimmed();
  if (!BookStock().contains(code) && !reloadedSinceReset_) {
    reloadedSinceReset_ = true;
    Load();
  }
  StockFigures f;
  f.bookStock = stock_.value(code, 0);
  f.count = data::NumberOf(edited ? balancos_.FieldByName(QStringLiteral("QDE"))
                            : balancos_.FieldValue(row, balancos_.FieldIndex(QStringLiteral("QDE"))));
  // No count gives no difference; a count of 5 against a book stock of 8 gives -3.
  if (f.count) f.difference = *f.count - f.bookStock;
  return f;
}

QString TStockDifference::DifferenceText(int row) {
  const auto f = ForRow(row);
  return f && f->difference ? ShownNumber(*f->difference) : QString();
}
