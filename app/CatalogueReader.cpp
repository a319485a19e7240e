#include "app/CatalogueReader.h"

#include "data/udm.h"

TCatalogueReader::TCatalogueReader(const data::TDM &dm) : dm_(dm) {}

TCatalogueReader::~TCatalogueReader() = default;

data::Connection &TCatalogueReader::Reader() {
  if (!connection_.Connected()) connection_.Open(dm_.ConnectedWith());
  return connection_;
}

namespace {
double Number(const data::Value &v) {
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto d = std::get_if<data::Decimal>(&v)) return d->ToDouble();
  if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return 0;
}
}  // namespace

QHash<QString, double> TCatalogueReader::BookStock(const QDate &inventoryDate, const QString &storeCnpj) {
  const data::ResultSet rs = Reader().Query(
      QStringLiteral("select C.CODIGO, C.QDEESTOQUE from BALANCOS B join COMPONEN C on C.CODIGO = B.CODIGO "
                     "where B.DATABALANCO = ? and B.LOJA = ?"),
      {inventoryDate, storeCnpj});
  QHash<QString, double> stock;
  stock.reserve(static_cast<qsizetype>(rs.rows.size()));
  for (const auto &row : rs.rows) stock.insert(data::ValueToText(row[0]), Number(row[1]));
  return stock;
}

bool TCatalogueReader::InCatalogue(const QString &code) {
  return !Reader().Query(QStringLiteral("select 1 from COMPONEN where CODIGO = ?"), {code}).rows.empty();
}
