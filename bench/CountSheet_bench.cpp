// The count sheet of an inventory of 5,000 rows, read from the embedded database as the window holds
// it: book stock from the catalogue, then the PDF and the CSV written. Goal: both under 2 s together.
#include "app/CatalogueReader.h"
#include "app/CountSheet.h"
#include "data/udm.h"
#include "tests/support/FirebirdSandbox.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

using namespace data;

namespace {
// Number of count rows the benchmarks read; Fill also compares the store's row count against it to
// decide whether the data must be rebuilt.
constexpr int kRows = 5000;
// Every BALANCOS row written here carries this LOJA, and Fill counts and deletes only rows with
// it, so other stores' rows in the same tables are left alone.
const QString kStore = QStringLiteral("BENCH000000002");
const QDate kDay(2025, 6, 30);

// Rebuilds the store's inventory only when its row count differs from kRows; a count that already
// matches is taken as the data being in place, and its contents are not checked.
void Fill(Connection &c) {
  if (std::get<std::int64_t>(c.Query("select count(*) from BALANCOS where LOJA = '" + kStore + "'").rows[0][0]) == kRows)
    return;
  // Rows from an earlier partial or different fill are removed before the inserts, so the count
  // ends at exactly kRows.
  c.Execute("delete from BALANCOS where LOJA = '" + kStore + "'");
  c.StartTransaction();
  for (int i = 0; i < kRows; ++i) {
    // Codes run from S000000 to S004999; i = 42 gives "S000042".
    const QString code = QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0'));
    // The upsert matches on CODIGO, so a rebuild updates the existing catalogue items instead of
    // adding duplicates. Book stock is i * 0.75, e.g. 3.0 for i = 4. The name's number is (i *
    // 7919) % 5000, 2919 for i = 1; 7919 and 5000 share no factor, so each number from 0 to 4999
    // appears once, and names are unique but sort in a different order from codes.
    c.Execute("update or insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID, QDEESTOQUE) values (?, ?, 'MP', 'G', ?) "
              "matching (CODIGO)",
              {code, QStringLiteral("COMPONENTE DE CONTAGEM %1 ÁCIDO").arg((i * 7919) % kRows, 5, 10, QLatin1Char('0')),
               i * 0.75});
    // Every fourth row (i = 0, 4, 8, ...) keeps the default Value as its quantity; the others get
    // i * 500000 with 6 as the second field.
    Value qde;
    if (i % 4 != 0) qde = Decimal{static_cast<std::int64_t>(i) * 500000, 6};
    c.Execute("insert into BALANCOS (DATABALANCO, CODIGO, UNID, QDE, LOJA) values (?, ?, 'G', ?, ?)", {kDay, code, qde, kStore});
  }
  // All kRows inserts are committed together in the one transaction started above.
  c.Commit();
}

// Fill and OpenInventoryRows run before the timed loop; each iteration queries book stock, builds
// the lines and writes both files, all of which count toward the goal.
void BM_CountSheetPdfAndCsv(benchmark::State &state) {
  testsupport::ConfDir();
  TDM dm;
  dm.DataModuleCreate({}, QString());
  Fill(dm.sqlcon1());
  dm.OpenInventoryRows(kDay, kStore);
  TCatalogueReader reader(dm);
  QTemporaryDir dir;
  qint64 pdfBytes = 0;
  // Each iteration writes to the same two paths, overwriting the previous files.
  for (auto _ : state) {
    CountSheet sheet;
    sheet.storeCnpj = kStore;
    sheet.stationCode = QStringLiteral("01");
    sheet.userName = QStringLiteral("MARIA");
    sheet.inventoryDate = kDay;
    sheet.issuedAt = QDateTime::currentDateTime();
    sheet.lines = CountSheetLines(dm.Balancos, reader.BookStock(kDay, kStore));
    WriteCountSheetPdf(sheet, dir.filePath(QStringLiteral("sheet.pdf")));
    WriteCountSheetCsv(sheet, dir.filePath(QStringLiteral("sheet.csv")));
    // Only the last iteration's PDF size is reported.
    pdfBytes = QFileInfo(dir.filePath(QStringLiteral("sheet.pdf"))).size();
  }
  state.counters["rows"] = kRows;
  // Bytes divided by 1024.
  state.counters["pdf_kB"] = pdfBytes / 1024.0;
}
// A fixed five iterations, timed by the wall clock so the file writing is included.
BENCHMARK(BM_CountSheetPdfAndCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The two writers apart, on the same lines.
void BM_CountSheetWriter(benchmark::State &state) {
  // Everything up to the loop is setup; only the chosen writer is timed. The sheet here has just
  // the date and the lines, with the other fields left at their defaults.
  testsupport::ConfDir();
  TDM dm;
  dm.DataModuleCreate({}, QString());
  Fill(dm.sqlcon1());
  dm.OpenInventoryRows(kDay, kStore);
  TCatalogueReader reader(dm);
  CountSheet sheet;
  sheet.inventoryDate = kDay;
  sheet.lines = CountSheetLines(dm.Balancos, reader.BookStock(kDay, kStore));
  QTemporaryDir dir;
  // Argument 0 times the PDF writer, argument 1 the CSV writer.
  const bool pdf = state.range(0) == 0;
  for (auto _ : state) {
    if (pdf)
      WriteCountSheetPdf(sheet, dir.filePath(QStringLiteral("sheet.pdf")));
    else
      WriteCountSheetCsv(sheet, dir.filePath(QStringLiteral("sheet.csv")));
  }
  state.SetLabel(pdf ? "pdf" : "csv");
}
BENCHMARK(BM_CountSheetWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
}  // namespace

int main(int argc, char **argv) {
  // Falls back to the offscreen platform when neither a platform nor a display is set, so the
  // benchmark runs without a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts for the PDF
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
