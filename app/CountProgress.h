#pragma once
// How far the count is: rows of the open inventory with a quantity, of all its rows; read from the
// rows the grid already holds, so it follows every post and every reopen without a query of its own.
#include <QString>

namespace data {
class TClientDataSet;
}

struct CountTally {
  int counted = 0;  // rows whose QDE is not empty (zero counts as counted)
  int total = 0;
};

// The posted rows of the dataset (an edit not yet posted is not counted); an empty tally when closed.
CountTally TallyCounts(const data::TClientDataSet &balancos);

// "Contados: 312 de 420 (74 %)": the percentage rounded down, so 100 % means every row counted.
QString CountProgressText(const CountTally &tally);

// True when the row (0-based) of the dataset has a posted quantity.
bool RowCounted(const data::TClientDataSet &balancos, int row);
