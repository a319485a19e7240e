#include "tests/data/DataSetFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

using namespace data;

// Each way of failing to connect reaches the caller as an error object with its own class and message.
TEST(ConnectFailure, NamesTheClassAndTheReason) {
  testsupport::ConfDir();
  struct Case {
    const char *what;
    std::function<void(TDM &)> connect;
    const char *className;
    const char *messagePart;
  } cases[] = {
      {"unreachable host", [](TDM &dm) { dm.DataModuleCreate({}, "127.0.0.1/1"); }, "EDatabaseError",
       "Unable to complete network request"},
      {"library folder without the client",
       [](TDM &dm) { dm.DataModuleCreate(QStringLiteral(PROJECT_SOURCE_DIR "/docs/libfbclient.so.2"), ""); },
       "ELibraryLoadError", "Unable to load the client library"},
      {"missing database",
       [](TDM &dm) {
         QFile::remove(testsupport::DatabaseFile());
         dm.DataModuleCreate({}, "");
       },
       "EDatabaseError", "I/O error"},
      {"wrong password",
       [](TDM &) {
         const QString host = testsupport::ServerHost();
         Connection c;
         auto p = testsupport::Params(host);
         p.password = "wrong";
         c.Open(p);
       },
       "EDatabaseError", "user name and password are not defined"},
  };
  for (const auto &c : cases) {
    TDM dm;
    try {
      c.connect(dm);
      ADD_FAILURE() << c.what << ": connected";
    } catch (const Exception &e) {
      EXPECT_EQ(e.ClassName(), c.className) << c.what;
      EXPECT_TRUE(QString::fromStdString(e.Message()).contains(QLatin1String(c.messagePart)))
          << c.what << ": " << e.Message();
    }
    EXPECT_FALSE(dm.sqlcon1().Connected());
  }
}

// Values of every column type the suite's tables use go in as parameters and come back unchanged.
TEST_F(DataModuleTest, TypedValuesRoundTrip) {
  Connect();
  Exec("create table T (S varchar(40), D date, N numeric(15,6), F double precision, I integer, TS timestamp, B blob)");
  const std::vector<Value> values = {QStringLiteral("ação ÇÃO € œ"), QDate(1999, 12, 31), Decimal{-1234567, 6}, 2.5,
                                     std::int64_t{-42}, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 120)),
                                     QByteArray("\x00\x01\xff", 3)};
  EXPECT_EQ(dm.sqlcon1().Execute("insert into T values (?, ?, ?, ?, ?, ?, ?)", values), 1);
  EXPECT_EQ(dm.sqlcon1().Execute("insert into T (S) values (?)", {Null{}}), 1);
  EXPECT_EQ(dm.sqlcon1().Execute("insert into T (S, D) values (?, ?)", {QString(), QDate(2000, 1, 1)}), 1);
  EXPECT_EQ(Query("select count(*) from T where S = ''").rows[0][0], Value(std::int64_t{1}));
  const auto rs = Query("select S, D, N, F, I, TS, B from T order by char_length(S) desc nulls last");
  ASSERT_EQ(rs.rows.size(), 3u);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(rs.rows[0][i], values[i]) << i;
  EXPECT_TRUE(IsNull(rs.rows[2][0]));
  EXPECT_EQ(rs.columns[2].scale, 6);
}

// Two stations on the server: a count posted at one is in the other's grid after its next post.
TEST_F(DataModuleTest, StationsOnTheServerSeeEachOthersCounts) {
  const QString host = testsupport::ServerHost();
  Connect(host);
  const QString store = QStringLiteral("S%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
  Exec("update or insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID) values ('K1', 'KETOCONAZOL', 'MP', 'G') matching (CODIGO)");
  Exec("update or insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID) values ('L2', 'LACTOSE', 'MP', 'KG') matching (CODIGO)");
  for (const char *code : {"K1", "L2"})
    Exec(QStringLiteral("insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values ('01/02/25', '%1', 'G', '%2')")
             .arg(QLatin1String(code), store));
  TDM other;
  other.DataModuleCreate({}, host);
  dm.OpenInventoryRows(QDate(2025, 1, 2), store);
  other.OpenInventoryRows(QDate(2025, 1, 2), store);

  dm.Balancos.Edit();
  dm.Balancos.SetFieldByName("QDE", 4.25);
  dm.Balancos.Post();
  other.Balancos.Last();
  other.Balancos.Edit();
  other.Balancos.SetFieldByName("QDE", 1.0);
  other.Balancos.Post();
  other.Balancos.First();
  EXPECT_EQ(other.Balancos.FieldByName("QDE"), Value(Decimal{4250000, 6}));
  EXPECT_EQ(other.Balancos.RecNo(), 1);
}

// Plain selects run read-only; anything else sent as a query still writes.
TEST_F(DataModuleTest, QueriesThatWriteAreNotReadOnly) {
  Connect();
  Exec("create table W (ID integer)");
  Query("insert into W values (7) returning ID");
  EXPECT_EQ(Query("select count(*) from W").rows[0][0], Value(std::int64_t{1}));
  // A read-only transaction would refuse the lock.
  EXPECT_EQ(Query("select ID from W with lock").rows.size(), 1u);
}

// Shared reads see what others commit meanwhile, as separate read-committed queries do; writes in
// between still commit at once, and a select that writes still runs on its own.
TEST_F(DataModuleTest, SharedReadsSeeEveryCommitAndWritesCommitAtOnce) {
  Connect();
  Exec("create table W (ID integer)");
  Connection other;
  other.Open(testsupport::Params());
  auto count = [](Connection &c) { return c.Query("select count(*) from W").rows[0][0]; };
  dm.sqlcon1().BeginSharedReads();
  EXPECT_EQ(count(dm.sqlcon1()), Value(std::int64_t{0}));
  other.Execute("insert into W values (1)");
  EXPECT_EQ(count(dm.sqlcon1()), Value(std::int64_t{1}));
  Exec("insert into W values (2)");
  EXPECT_EQ(count(other), Value(std::int64_t{2}));
  EXPECT_EQ(Query("select ID from W where ID = 2 with lock").rows.size(), 1u);
  dm.sqlcon1().EndSharedReads();
  EXPECT_EQ(count(dm.sqlcon1()), Value(std::int64_t{2}));
}

namespace {
QString Fbserver(const QString &command, const QString &state) {
  QProcess p;
  p.start(PROJECT_SOURCE_DIR "/scripts/fbserver", {command, state});
  p.waitForFinished(120000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
}  // namespace

// A server that goes away takes the attachment with it: the failure says so (ENetworkError), every
// statement after it fails at once without waiting on the dead link, and Reopen attaches again once
// the server is back.
TEST(LostServer, IsANetworkErrorUntilReopened) {
  QTemporaryDir state;
  const QString host = Fbserver("start", state.path());
  ASSERT_FALSE(host.isEmpty());
  Connection c;
  c.Open(testsupport::Params(host));
  int lost = 0;
  c.SetLostHandler([&] { ++lost; });
  EXPECT_EQ(c.Query("select 1 from rdb$database").rows.size(), 1u);
  Fbserver("stop", state.path());
  EXPECT_THROW(c.Query("select 1 from rdb$database"), ENetworkError);
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(c.Connected());
  EXPECT_THROW(c.Execute("update rdb$database set rdb$description = null"), ENetworkError);
  EXPECT_THROW(c.StartTransaction(), ENetworkError);
  EXPECT_THROW(c.Reopen(), EDatabaseError);  // still away
  EXPECT_THROW(c.Query("select 1 from rdb$database"), ENetworkError);
  ASSERT_EQ(Fbserver("start", state.path()), host);
  c.Reopen();
  EXPECT_EQ(c.Query("select 1 from rdb$database").rows.size(), 1u);
  c.Close();
  Fbserver("stop", state.path());
}

// Counts posted while the link is down stay pending in the order typed; nothing of them is lost and
// the apply after Reopen writes each once.
TEST(LostServer, PendingChangesSurviveAndGoOnceInOrder) {
  QTemporaryDir state;
  const QString host = Fbserver("start", state.path());
  ASSERT_FALSE(host.isEmpty());
  Connection c;
  c.Open(testsupport::Params(host));
  c.Execute("insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values ('01/02/24', 'A', 'G', 'L')");
  c.Execute("insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values ('01/02/24', 'B', 'G', 'L')");
  TClientDataSet ds("Balancos", c,
                    {{"DATABALANCO", FieldType::Date, 0, 0, true, true}, {"CODIGO", FieldType::String, 13, 0, true, true},
                     {"QDE", FieldType::Decimal, 15, 6}, {"LOJA", FieldType::String, 14, 0, true, true}},
                    "CODIGO");
  ds.SetCommandText("select DATABALANCO, CODIGO, QDE, LOJA from BALANCOS order by CODIGO");
  ds.Open();
  QStringList sent;
  Fbserver("stop", state.path());
  for (int row : {1, 2}) {
    ds.SetRecNo(row);
    ds.SetFieldByName("QDE", Decimal{row * 1000000, 6});
    ds.Post();
    EXPECT_THROW(ds.ApplyUpdates(), ENetworkError);
  }
  EXPECT_EQ(ds.ChangeCount(), 2);
  ASSERT_EQ(Fbserver("start", state.path()), host);
  c.Reopen();
  c.SetMonitor([&](const QString &sql, const std::vector<Value> &) { sent << sql; });
  EXPECT_EQ(ds.ApplyUpdates(), 0);
  EXPECT_EQ(sent.size(), 2);
  const auto rows = c.Query("select CODIGO, QDE from BALANCOS order by CODIGO").rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(ValueToText(rows[0][1]), "1.000000");
  EXPECT_EQ(ValueToText(rows[1][1]), "2.000000");
  c.Close();
  Fbserver("stop", state.path());
}

// A server that takes the connection and never answers: the attach gives up after the connect timeout
// instead of the client's three minutes, with the connect failure's error class.
TEST(SilentServer, AttachEndsWithinTheConnectTimeout) {
  QProcess listener;
  listener.start("python3", {"-c",
                             "import socket\n"
                             "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(5)\n"
                             "print(s.getsockname()[1], flush=True)\n"
                             "held = []\n"
                             "while True: held.append(s.accept()[0])\n"});
  ASSERT_TRUE(listener.waitForReadyRead(30000));
  const QString port = QString::fromLatin1(listener.readLine()).trimmed();
  auto p = testsupport::Params("127.0.0.1/" + port);
  p.connectTimeoutSeconds = 2;
  Connection c;
  QElapsedTimer waited;
  waited.start();
  EXPECT_THROW(c.Open(p), EDatabaseError);
  // Far below the client's own 180 s: the bound set here ended it.
  EXPECT_LT(waited.elapsed(), 60000);
  EXPECT_GE(waited.elapsed(), 1500);
  EXPECT_FALSE(c.Connected());
  listener.kill();
  listener.waitForFinished();
}

// A server that keeps the connection and stops answering in the middle of the work: the call ends
// within the statement bound as a lost link, and the attachment comes back once the server answers.
TEST(SilentServer, StatementEndsWithinTheStatementTimeout) {
  QTemporaryDir state;
  const QString host = Fbserver("start", state.path());
  ASSERT_FALSE(host.isEmpty());
  QFile pidFile(state.filePath("pid"));
  ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
  const pid_t server = pidFile.readAll().trimmed().toInt();
  ASSERT_GT(server, 0);
  auto p = testsupport::Params(host);
  p.statementTimeoutSeconds = 2;
  Connection c;
  c.Open(p);
  int lost = 0;
  c.SetLostHandler([&] { ++lost; });
  EXPECT_EQ(c.Query("select 1 from rdb$database").rows.size(), 1u);
  // Longer than the bound, in many calls that each answer: nothing is cut.
  for (int i = 0; i < 30; ++i) {
    c.Query("select count(*) from rdb$relations a, rdb$relations b");
    QThread::msleep(100);
  }
  EXPECT_EQ(lost, 0);
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  QElapsedTimer waited;
  waited.start();
  EXPECT_THROW(c.Query("select 1 from rdb$database"), ENetworkError);
  const qint64 took = waited.elapsed();
  kill(server, SIGCONT);
  EXPECT_GE(took, 1500);
  EXPECT_LT(took, 30000);
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(c.Connected());
  c.Reopen();
  EXPECT_EQ(c.Query("select 1 from rdb$database").rows.size(), 1u);
  c.Close();
  Fbserver("stop", state.path());
}
