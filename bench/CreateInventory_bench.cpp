// Creating an inventory ("Criar inventário") from catalogues of 1,000 and 5,000 items, through the real
// window, on the embedded engine and over the loopback server; beside it, isql-fb sending the same inserts
// committed one by one, the floor of a generation that commits every row.
#include "app/SessionState.h"
#include "app/TApplication.h"
#include "app/UMirlon.h"
#include "data/udm.h"
#include "tests/support/FirebirdSandbox.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Shared by both benchmarks and advanced on each iteration, so no two runs in a process reuse an
// inventory date: 2030-01-01 plus n for the window, 2040-01-01 plus n for isql-fb.
int gDay = 0;  // each run makes a new inventory date

// Replaces the 'K' items with exactly `items` new ones in one server-side block. Codes run
// K000000, K000001, ...; names carry lpad(mod(i * 7919, items)), so for 1,000 items i = 1 gives
// 000919.
void FillCatalogue(data::Connection &c, int items) {
  // Clears the 'K' items left by an earlier size, so a 1,000-item run does not keep the 5,000-item
  // run's rows.
  c.Execute("delete from COMPONEN where CODIGO starting with 'K'");
  c.Execute(QStringLiteral("execute block as declare i int = 0; begin while (i < %1) do begin "
                           "insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID, CONTROLADA) values "
                           "('K' || lpad(:i, 6, '0'), 'COMPONENTE ' || lpad(mod(:i * 7919, %1), 6, '0'), 'MP', 'G', 'N'); "
                           "i = i + 1; end end")
                .arg(items));
}

void BM_CreateInventory(benchmark::State &state) {
  const int items = static_cast<int>(state.range(0));
  testsupport::ConfDir();
  // Second argument 0 means the embedded engine (empty host); any other value means the loopback
  // server's host.
  const QString host = state.range(1) == 0 ? QString() : testsupport::ServerHost();
  QTemporaryDir folder;
  // The folder handed to the form holds this single INI line naming the server host, which is
  // empty for the embedded case.
  QFile ini(folder.filePath("VELTRANO.INI"));
  ini.open(QIODevice::WriteOnly);
  ini.write("IP DO SERVIDOR CENTRAL.........................: " + host.toUtf8() + "\r\n");
  ini.close();

  data::TDM dm;
  dm.DataModuleCreate({}, host);
  // Together with FillCatalogue this leaves only the 'K' items, so the generation should add
  // exactly `items` rows; the check after the click relies on that.
  dm.sqlcon1().Execute("delete from COMPONEN where CODIGO not starting with 'K'");
  FillCatalogue(dm.sqlcon1(), items);
  TFormRelatAdministrativo form(folder.path() + "/");
  form.SetDataModule(&dm);
  form.show();
  // Lets the window finish showing before anything is timed.
  QApplication::processEvents();

  // Time from one statement to the next is charged to the first: its execution, its fetch and the
  // program's work on its result.
  long statements = 0, rereads = 0;
  // Statement categories chosen by the text's prefix; the match is case-sensitive ("Select" versus
  // "select"), and anything unmatched is Other.
  enum Kind { Exists, Count, Insert, Reread, Other, Kinds };
  double spent[Kinds] = {};
  QElapsedTimer since;
  int last = -1;
  // Adds the time since the previous statement to that statement's category, then restarts the
  // clock. With last at -1 nothing is charged, so the time before the first statement of a click
  // is dropped.
  auto charge = [&] {
    if (last >= 0) spent[last] += since.nsecsElapsed() / 1e9;
    since.restart();
  };
  // Called with the text of every statement on this connection, including the deletes in the loop,
  // so statements and Other also count those.
  dm.sqlcon1().SetMonitor([&](const QString &sql, const std::vector<data::Value> &) {
    charge();
    ++statements;
    last = sql.startsWith(QLatin1String("Select DATABALANCO , CODIGO")) ? Exists
           : sql.startsWith(QLatin1String("select count(*)"))           ? Count
           : sql.startsWith(QLatin1String("insert into BALANCOS"))       ? Insert
           : sql.startsWith(QLatin1String("select BALANCOS."))           ? Reread
                                                                          : Other;
    // The comparison adds 1 for a reread and 0 otherwise.
    rereads += last == Reread;
  });
  double seconds = 0;
  for (auto _ : state) {
    // The store name carries the item count padded to nine digits: 1000 gives "BENCH000001000".
    const QString store = QStringLiteral("BENCH%1").arg(items, 9, 10, QLatin1Char('0'));
    // The store's rows from an earlier run are removed from both tables before the generation runs
    // again.
    dm.sqlcon1().Execute("delete from BALANCOS where LOJA = '" + store + "'");
    dm.sqlcon1().Execute("delete from DATASBAL where LOJA = '" + store + "'");
    // Resets the session to defaults before setting the store, so nothing from the previous
    // iteration carries over.
    SessionState() = TSessionState{};
    SessionState().SetStoreCnpj(store);
    const QDate day = QDate(2030, 1, 1).addDays(gDay++);
    // The date goes into the field as dd/MM/yy; 2030-01-03 is typed as "03/01/30".
    form.MaskEdit1->setText(day.toString("dd/MM/yy"));
    form.RB3->setChecked(true);
    QElapsedTimer t;
    t.start();
    since.start();
    // The click runs the whole generation and is the span that gets timed.
    form.BitBtn11Click();
    seconds = t.nsecsElapsed() / 1e9;
    // Charges the last statement up to the end of the click, then stops charging so the setup of
    // the next iteration is not added to any category.
    charge();
    last = -1;
    state.SetIterationTime(seconds);
    // The data module's row set must hold one row per catalogue item after the click.
    if (dm.Balancos.RecordCount() != items) state.SkipWithError("not every item was added");
  }
  state.counters["seconds"] = seconds;
  state.counters["ms_per_item"] = seconds * 1000 / items;
  // Totals are divided by the number of iterations to give per-run figures.
  state.counters["statements"] = static_cast<double>(statements) / state.iterations();
  state.counters["rereads"] = static_cast<double>(rereads) / state.iterations();
  const char *names[Kinds] = {"s_exists", "s_count", "s_insert", "s_reread", "s_other"};
  for (int k = 0; k < Kinds; ++k) state.counters[names[k]] = spent[k] / state.iterations();
  state.SetLabel(host.isEmpty() ? "embedded" : "server " + host.toStdString());
}
// Both catalogue sizes on both engines, one run each, timed by hand around the click.
BENCHMARK(BM_CreateInventory)
    ->Args({1000, 0})->Args({1000, 1})->Args({5000, 0})->Args({5000, 1})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// isql-fb sending the generation's inserts, each committed at once, less isql-fb sending nothing (its
// start and attachment). With a third argument of 1, every insert is preceded by the generation's two
// queries of the item (its existence and that query's row count, texts carrying the values as the
// program's do): the floor of the whole statement sequence, not of the inserts alone.
void BM_IsqlInsertsCommittedOneByOne(benchmark::State &state) {
  const int items = static_cast<int>(state.range(0));
  const bool withQueries = state.range(2) != 0;
  testsupport::ConfDir();
  const QString host = state.range(1) == 0 ? QString() : testsupport::ServerHost();
  // The store name carries the item count padded to ten digits: 1000 gives "ISQL0000001000".
  const QString store = QStringLiteral("ISQL%1").arg(items, 10, 10, QLatin1Char('0'));
  {
    // The data module exists only for setup and is destroyed at the closing brace, before any
    // isql-fb process starts.
    data::TDM dm;
    dm.DataModuleCreate({}, host);
    FillCatalogue(dm.sqlcon1(), items);
    dm.sqlcon1().Execute("delete from BALANCOS where LOJA = '" + store + "'");
  }
  // "host:path" for the server; the bare path for the embedded engine.
  const QString db = (host.isEmpty() ? QString() : host + ":") + data::kDatabasePath;
  // Starts isql-fb on the database, feeds the script on standard input, and closes it so isql-fb
  // reaches the end and exits; waits with no limit and discards the output. The timer starts after
  // the process is launched.
  auto run = [&](const QByteArray &script) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start("isql-fb", {"-q", "-user", "sysdba", "-password", "tarnwisp7", db});
    QElapsedTimer t;
    t.start();
    p.write(script);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e9;
  };
  double seconds = 0;
  for (auto _ : state) {
    const QDate day = QDate(2040, 1, 1).addDays(gDay++);
    QByteArray script;
    for (int i = 0; i < items; ++i) {
      // The values are written into the text itself, as the program's queries carry them.
      const QString where = QStringLiteral("from BALANCOS where LOJA = '%1' and CODIGO = 'K%2' and DATABALANCO = '%3';\n")
                                .arg(store)
                                .arg(i, 6, 10, QLatin1Char('0'))
                                .arg(data::SqlDate(day));
      if (withQueries)
        script += (QStringLiteral("Select DATABALANCO , CODIGO , LOJA ") + where + QStringLiteral("select count(*) ") + where)
                      .toLatin1();
      // Each insert is followed by its own commit, so the script commits once per item.
      script += QStringLiteral("insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values ('%1', 'K%2', 'G', '%3'); commit;\n")
                    .arg(data::SqlDate(day))
                    .arg(i, 6, 10, QLatin1Char('0'))
                    .arg(store)
                    .toLatin1();
    }
    // The second run executes a single trivial query, measuring isql-fb's start and attachment,
    // which is then subtracted.
    const double full = run(script), empty = run("select 1 from rdb$database;\n");
    // The floor keeps the reported time positive when the empty run takes as long as the full one.
    seconds = std::max(full - empty, 1e-6);
    state.SetIterationTime(seconds);
  }
  state.counters["seconds"] = seconds;
  state.counters["ms_per_item"] = seconds * 1000 / items;
  state.SetLabel((host.isEmpty() ? "embedded" : "server " + host.toStdString()) +
                 (withQueries ? ", with the queries" : ""));
}
// Every combination of 1,000 or 5,000 items, embedded or server, and with or without the two
// queries per item.
BENCHMARK(BM_IsqlInsertsCommittedOneByOne)
    ->Args({1000, 0, 0})->Args({1000, 1, 0})->Args({5000, 0, 0})->Args({5000, 1, 0})
    ->Args({1000, 0, 1})->Args({1000, 1, 1})->Args({5000, 0, 1})->Args({5000, 1, 1})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Set before the application is created, so locales built afterwards default to Brazilian
  // Portuguese.
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  TApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
