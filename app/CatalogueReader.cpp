/*
 * Runs catalogue reads on a connection of its own. Each read goes through Reader(), which opens
 * connection_ with whatever dm_ reports from ConnectedWith whenever it is not connected. The first
 * call therefore opens it, and later calls reuse it.
 */
#include "app/CatalogueReader.h"

#include "data/udm.h"

TCatalogueReader::TCatalogueReader(const data::TDM &dm) : dm_(dm) {}

TCatalogueReader::~TCatalogueReader() = default;

data::Connection &TCatalogueReader::Reader() {
  if (!connection_.Connected()) connection_.Open(dm_.ConnectedWith());
  return connection_;
}

QHash<QString, double> TCatalogueReader::BookStock(const QDate &inventoryDate, const QString &storeCnpj) {
  const data::ResultSet rs = Reader().Query(
      QStringLiteral("select C.CODIGO, C.QDEESTOQUE from BALANCOS B join COMPONEN C on C.CODIGO = B.CODIGO "
                     "where B.DATABALANCO = ? and B.LOJA = ?"),
      {inventoryDate, storeCnpj});
  QHash<QString, double> stock;
  stock.reserve(static_cast<qsizetype>(rs.rows.size()));
  // Keys are the code as text; a null or non-numeric QDEESTOQUE is stored as 0, and a repeated
  // code keeps the figure of its last row.
  for (const auto &row : rs.rows) stock.insert(data::ValueToText(row[0]), data::NumberOf(row[1]).value_or(0));
  return stock;
}

bool TCatalogueReader::InCatalogue(const QString &code) {
  return !Reader().Query(QStringLiteral("select 1 from COMPONEN where CODIGO = ?"), {code}).rows.empty();
}
