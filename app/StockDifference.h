#pragma once
// Counted quantity against the book stock the catalogue holds (COMPONEN.QDEESTOQUE), for the row the
// grid is on and, when asked for, as a "Diferença" column of the grid.
#include <QHash>
#include <QString>

#include <optional>

class TCatalogueReader;

namespace data {
class TClientDataSet;
}

struct StockFigures {
  double bookStock = 0;
  std::optional<double> count;  // none: not counted
  std::optional<double> difference;
};

class TStockDifference {
 public:
  TStockDifference(TCatalogueReader &reader, data::TClientDataSet &balancos);

  // The rows were read again: the book stock is read again when another inventory was opened, or when
  // a row's code has no figure yet (a row added elsewhere).
  void RowsReset();
  // Book stock of the open inventory's items by code.
  const QHash<QString, double> &BookStock();

  // Figures of a row (0-based); the count of the row being edited is the one typed so far.
  std::optional<StockFigures> ForRow(int row);
  // The difference as the grid shows it: decimal comma, empty for a row not counted.
  QString DifferenceText(int row);

 private:
  void Load();
  TCatalogueReader &reader_;
  data::TClientDataSet &balancos_;
  QHash<QString, double> stock_;
  QString loadedFor_;  // the inventory query the figures belong to
  bool loaded_ = false;
  bool reloadedSinceReset_ = false;
};
