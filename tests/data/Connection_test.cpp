#include "tests/data/DataSetFixture.h"

#include <QFile>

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
