#pragma once
// A second attachment to the suite's database for what the counting aids read from the catalogue
// (book stock, whether a code exists). Kept apart from the data module's connection so that these
// reads never interleave with the statements of the inventory workflows.
#include "data/Connection.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <optional>

namespace data {
class TDM;
}

class TCatalogueReader {
 public:
  // Attaches on first use, with what the data module's connection was opened with.
  explicit TCatalogueReader(const data::TDM &dm);
  ~TCatalogueReader();

  // COMPONEN.QDEESTOQUE of every component of the store's inventory of that date, by code; a
  // component without a stock figure reads as zero.
  QHash<QString, double> BookStock(const QDate &inventoryDate, const QString &storeCnpj);
  // True when the code is in the component catalogue.
  bool InCatalogue(const QString &code);

  data::Connection &Reader();

 private:
  const data::TDM &dm_;
  data::Connection connection_;
};
