// One ApplyAndRefresh cycle (post one QDE, re-read the inventory) on an inventory of 5,000 rows, on the
// embedded engine and over the loopback server, beside isql-fb fetching the same query.
#include "data/udm.h"
#include "tests/support/FirebirdSandbox.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

using namespace data;

namespace {
// Row count of the benchmark inventory. Fill reseeds unless the store has exactly this many rows,
// and the fetch rate counts this many rows per iteration.
constexpr int kRows = 5000;
const QString kStore = QStringLiteral("BENCH000000001");
const QDate kDay(2025, 6, 30);

// Seeds only when needed. A store with exactly kRows rows is left alone; any other count deletes
// that store's rows and inserts kRows fresh ones in one transaction.
void Fill(Connection &c) {
  if (std::get<std::int64_t>(c.Query("select count(*) from BALANCOS where LOJA = '" + kStore + "'").rows[0][0]) == kRows)
    return;
  c.Execute("delete from BALANCOS where LOJA = '" + kStore + "'");
  c.StartTransaction();
  for (int i = 0; i < kRows; ++i) {
    // Codes are B plus six zero-padded digits; for example, i = 42 gives B000042.
    const QString code = QStringLiteral("B%1").arg(i, 6, 10, QLatin1Char('0'));
    // The product (i * 7919) % kRows scatters the description numbers, so names do not sort in
    // code order; for example, i = 1 gives 02919.
    c.Execute("update or insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID) values (?, ?, 'MP', 'G') matching (CODIGO)",
              {code, QStringLiteral("COMPONENTE DE TESTE %1").arg((i * 7919) % kRows, 5, 10, QLatin1Char('0'))});
    c.Execute("insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values (?, ?, 'G', ?)", {kDay, code, kStore});
  }
  c.Commit();
}

// Argument 0 selects the embedded engine through an empty host; any other value selects the
// sandbox server. ConfDir runs first in both cases.
QString Host(int which) {
  testsupport::ConfDir();
  return which == 0 ? QString() : testsupport::ServerHost();
}

void BM_ApplyAndRefresh(benchmark::State &state) {
  const QString host = Host(static_cast<int>(state.range(0)));
  TDM dm;
  dm.DataModuleCreate({}, host);
  Fill(dm.sqlcon1());
  dm.OpenInventoryRows(kDay, kStore);
  double q = 0;
  for (auto _ : state) {
    // Every iteration edits the same middle row, raising QDE by one each time so each Post carries
    // a changed value.
    dm.Balancos.SetRecNo(2500);
    dm.Balancos.Edit();
    dm.Balancos.SetFieldByName("QDE", q += 1);
    dm.Balancos.Post();  // update, then the whole inventory again
  }
  state.counters["rows_fetched_per_s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
  state.SetLabel(host.isEmpty() ? "embedded" : "server " + host.toStdString());
}
BENCHMARK(BM_ApplyAndRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// isql-fb running the same query, less isql-fb running an empty one (start and attach).
void BM_IsqlFetch(benchmark::State &state) {
  const QString host = Host(static_cast<int>(state.range(0)));
  {
    TDM dm;
    dm.DataModuleCreate({}, host);
    Fill(dm.sqlcon1());
  }
  // The embedded engine takes the bare database path; the server form is host:path.
  const QString db = (host.isEmpty() ? QString() : host + ":") + kDatabasePath;
  auto run = [&](const QString &sql) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start("isql-fb", {"-q", "-user", "sysdba", "-password", "tarnwisp7", db});
    p.write((sql + ";\n").toUtf8());
    p.closeWriteChannel();
    QElapsedTimer t;
    t.start();
    // Timing starts only after the SQL is written and input is closed, so it measures the wait for
    // isql-fb to finish, with no time limit.
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e9;
  };
  const QString query = InventoryRowsSql(kDay, kStore);
  for (auto _ : state) {
    const double full = run(query), empty = run("select 1 from rdb$database");
    // Subtracting the trivial query removes process start and attach time. The 1-microsecond floor
    // keeps a zero or negative difference away from the manual timer.
    state.SetIterationTime(std::max(full - empty, 1e-6));
  }
  state.SetLabel(host.isEmpty() ? "embedded" : "server");
}
// Ten fixed iterations, each launching isql-fb twice.
BENCHMARK(BM_IsqlFetch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
}  // namespace

BENCHMARK_MAIN();
