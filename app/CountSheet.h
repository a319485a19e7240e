#pragma once
// The count sheet of an inventory: what the pharmacist signs off. One line per item (code, name, unit,
// count, book stock, difference) with totals, written as a paged PDF or as a CSV for spreadsheets.
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace data {
class TClientDataSet;
}

struct CountSheetLine {
  QString code, name, unit;
  std::optional<double> count;  // none: not counted
  double bookStock = 0;         // COMPONEN.QDEESTOQUE
  // Count less book stock; none for an item not counted.
  std::optional<double> Difference() const;
};

struct CountSheetTotals {
  int items = 0, counted = 0, differing = 0;
  double countSum = 0, bookStockSum = 0, differenceSum = 0;  // the difference of counted items only
};

struct CountSheet {
  QString storeCnpj, stationCode, userName;
  QDate inventoryDate;
  QDateTime issuedAt;
  std::vector<CountSheetLine> lines;
  CountSheetTotals Totals() const;
};

// The posted rows of the open inventory, in the grid's order, with their book stock (zero when the
// code has none in the map).
std::vector<CountSheetLine> CountSheetLines(const data::TClientDataSet &balancos, const QHash<QString, double> &stock);

// Called every so many lines with the lines done and the total; returning false stops the writing,
// which then throws EAbort and leaves no file behind.
using ExportProgress = std::function<bool(int done, int total)>;

// A4 pages with a heading (store, station, date, user, time of issue), the column titles, the lines,
// the totals and a place to sign on the last page, and "Página N de M" under each. Throws EInOutError
// when the file cannot be written.
void WriteCountSheetPdf(const CountSheet &sheet, const QString &path, const ExportProgress &progress = {});
// UTF-8 with a byte-order mark (spreadsheets take the file as UTF-8 then), a header row, ';' between
// fields, decimal comma, CRLF line ends; fields with ';', '"' or line breaks quoted.
void WriteCountSheetCsv(const CountSheet &sheet, const QString &path, const ExportProgress &progress = {});

// A number with a decimal comma, without grouping and without trailing zeros (at most 6 decimals).
QString DecimalComma(double value);
// The same digits with the system's decimal separator, as the grid shows quantities.
QString ShownNumber(double value);
