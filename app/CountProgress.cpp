/*
 * Measures how far the count has gone from the rows the dataset already holds. A row counts when
 * its QDE is not null, read from stored values only, so an edit not yet posted does not count.
 * CountProgressText turns a tally into the clerk's text.
 */
#include "app/CountProgress.h"

#include "data/ClientDataSet.h"

bool RowCounted(const data::TClientDataSet &balancos, int row) {
  return !data::IsNull(balancos.FieldValue(row, balancos.FieldIndex(QStringLiteral("QDE"))));
}

CountTally TallyCounts(const data::TClientDataSet &balancos) {
  CountTally tally;
  if (!balancos.Active()) return tally;
  const int qde = balancos.FieldIndex(QStringLiteral("QDE"));
  tally.total = balancos.RecordCount();
  // The bool adds as 0 or 1.
  for (int row = 0; row < tally.total; ++row) tally.counted += !data::IsNull(balancos.FieldValue(row, qde));
  return tally;
}

QString CountProgressText(const CountTally &tally) {
  // The product is computed in 64 bits so a large count cannot overflow; 312 of 420 gives
  // 31200/420 = 74, and a total of 0 gives 0.
  const int percent = tally.total > 0 ? static_cast<int>(static_cast<long long>(tally.counted) * 100 / tally.total) : 0;
  return QStringLiteral("Contados: %1 de %2 (%3 %)").arg(tally.counted).arg(tally.total).arg(percent);
}
