/*
 * Checks the data module against a live database through the fixture's SQL trace. It covers the
 * SQL text builders, the connection, and the inventory dataset, whose Post sends the change as a
 * keyed statement and then re-runs the inventory query. Most expectations compare the whole trace,
 * so the order of statements is part of what is tested. BalancosTest seeds three components and
 * one inventory row for each on kDay and kStore, opens them and clears the trace, so each test
 * sees only its own statements.
 */
#include "tests/data/DataSetFixture.h"

#include <QLocale>

using namespace data;

namespace {
const QString kStore = QStringLiteral("11222333000144");
// SqlDate renders this day as '03/05/24', the same literal the seed rows use, so a dataset opened
// with kDay finds them.
const QDate kDay(2024, 3, 5);

class BalancosTest : public DataModuleTest {
 protected:
  void SetUp() override {
    Connect();
    Exec("insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID) values ('A1', 'ACIDO ASCORBICO', 'MP', 'G')");
    Exec("insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID) values ('B2', 'BICARBONATO', 'MP', 'KG')");
    Exec("insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID) values ('C3', 'CAFEINA', 'MP', 'G')");
    // Every inventory row gets unit G, so B2 has KG on its component and G on its row, and the
    // unit test below tells the two apart.
    for (const char *code : {"A1", "B2", "C3"})
      Exec(QStringLiteral("insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values ('03/05/24', '%1', 'G', '%2')")
               .arg(QLatin1String(code), kStore));
    dm.OpenInventoryRows(kDay, kStore);
    trace.clear();
  }
};
}  // namespace

// SqlDate writes month, day and a two-digit year, and the builders double each quote, so the
// injected text stays one literal.
TEST(SqlTexts, DatesAreMonthFirstAndQuotesAreDoubled) {
  EXPECT_EQ(SqlDate(QDate(2023, 12, 31)), "12/31/23");
  EXPECT_EQ(SqlDate(QDate(2024, 3, 5)), "03/05/24");
  EXPECT_EQ(InventoryRowsSql(QDate(2024, 3, 5), "123"),
            kBalancosSql + " and BALANCOS.DATABALANCO = '03/05/24' and BALANCOS.LOJA = '123' order by COMPONEN.COMPONENTE");
  // right(33) keeps just the where clause, which is exactly 33 characters long.
  EXPECT_EQ(EstacoesOfUserSql("d'ávila").right(33), "where upper(USUARIO) = 'D''áVILA'");  // a to z only
  EXPECT_EQ(InventoriesOfStoreSql("1' or '1'='1"),
            "Select DATABALANCO, LOJA from DATASBAL where LOJA = '1'' or ''1''=''1' order by DATABALANCO");
}

TEST_F(DataModuleTest, ConnectsWithTheFixedParameters) {
  Connect();
  const auto &p = dm.Params();
  ASSERT_EQ(p.size(), 14);
  EXPECT_EQ(p[1].first, "Database");
  EXPECT_EQ(p[1].second, ":C:\\veltrano\\dados\\veltrano.bd");
  EXPECT_TRUE(dm.sqlcon1().Connected());
  // A quote in a pasted value stays inside the value.
  Exec("insert into ESTACOES (ESTACAO, USUARIO, CNPJ) values ('01', 'D''ÁVILA', '1')");
  // The stored name matches because the lookup upper-cases only a to z: 'd' and 'vila' become
  // upper case, and the Á is already upper case.
  dm.OpenStationsOfUser(QStringLiteral("d'Ávila"));
  ASSERT_EQ(dm.Estacoes.RecordCount(), 1);
  EXPECT_EQ(std::get<QString>(dm.Estacoes.FieldByName("USUARIO")), QStringLiteral("D'ÁVILA"));
}

TEST_F(BalancosTest, OpensTheInventoryInComponentOrderWithBothUnits) {
  // Rows come ordered by component name, ACIDO (A1), BICARBONATO (B2), CAFEINA (C3), so record 2
  // is B2.
  ASSERT_EQ(dm.Balancos.RecordCount(), 3);
  EXPECT_EQ(std::get<QString>(dm.Balancos.FieldByName("COMPONENTE")), "ACIDO ASCORBICO");
  dm.Balancos.Next();
  EXPECT_EQ(std::get<QString>(dm.Balancos.FieldByName("UNID")), "KG");
  // Both tables have a UNID column; the component's KG comes as UNID and the inventory row's G as
  // UNID_1.
  EXPECT_EQ(std::get<QString>(dm.Balancos.FieldByName("UNID_1")), "G");
  EXPECT_EQ(std::get<QDate>(dm.Balancos.FieldByName("DATABALANCO")), kDay);
}

TEST_F(BalancosTest, CountIsOneUpdateKeyedByOldValuesThenTheReRead) {
  dm.Balancos.SetRecNo(2);
  dm.Balancos.Edit();
  // 12500000 at scale 6 is 12.5, traced as 12.500000; after the re-read it compares equal to 125
  // at scale 1.
  dm.Balancos.SetFieldByName("QDE", Decimal{12500000, 6});
  dm.Balancos.Post();
  const QStringList expected = {
      "update BALANCOS set QDE = ? where DATABALANCO = ? and CODIGO = ? and LOJA = ? [12.500000, 2024-03-05, B2, " + kStore + "]",
      InventoryRowsSql(kDay, kStore)};
  // The where clause carries the row's old key values, and the re-read follows as the second
  // statement; the position stays on record 2 and nothing stays pending.
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(dm.Balancos.RecNo(), 2);
  EXPECT_EQ(std::get<Decimal>(dm.Balancos.FieldByName("QDE")), (Decimal{125, 1}));
  EXPECT_EQ(dm.Balancos.ChangeCount(), 0);
}

// The set clause follows field order, QDE before LOJA, not the order of assignment, and the where
// clause keeps the old LOJA. The re-read filters on kStore, so the moved row drops out and 2 rows
// remain.
TEST_F(BalancosTest, ChangingQdeAndLojaSetsBothInFieldOrderAndTheRowLeavesTheStore) {
  dm.Balancos.Edit();
  dm.Balancos.SetFieldByName("LOJA", QStringLiteral("99"));
  dm.Balancos.SetFieldByName("QDE", 3.0);
  dm.Balancos.Post();
  EXPECT_EQ(trace.value(0), "update BALANCOS set QDE = ?, LOJA = ? where DATABALANCO = ? and CODIGO = ? and LOJA = ? [3.000000, 99, 2024-03-05, A1, " + kStore + "]");
  EXPECT_EQ(dm.Balancos.RecordCount(), 2);
}

TEST_F(BalancosTest, InsertNamesOnlyAssignedFieldsAndDeleteIsKeyed) {
  Exec("insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID) values ('D4', 'DIPIRONA', 'MP', 'G')");
  trace.clear();
  dm.Balancos.Append();
  dm.Balancos.SetFieldByName("DATABALANCO", kDay);
  dm.Balancos.SetFieldByName("CODIGO", QStringLiteral("D4"));
  dm.Balancos.SetFieldByName("UNID", QStringLiteral("G"));
  dm.Balancos.SetFieldByName("LOJA", kStore);
  dm.Balancos.Post();
  // Only the four assigned fields are named; QDE was never assigned and is absent from the insert.
  EXPECT_EQ(trace.value(0), "insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values (?, ?, ?, ?) [2024-03-05, D4, G, " + kStore + "]");
  EXPECT_EQ(dm.Balancos.RecordCount(), 4);

  trace.clear();
  ASSERT_TRUE(dm.Balancos.Locate("CODIGO", QStringLiteral("A1")));
  dm.Balancos.Delete();
  EXPECT_EQ(trace, QStringList({"delete from BALANCOS where DATABALANCO = ? and CODIGO = ? and LOJA = ? [2024-03-05, A1, " + kStore + "]",
                                InventoryRowsSql(kDay, kStore)}));
  // The three seed rows plus D4, less A1, leave three rows in the table.
  EXPECT_EQ(Query("select count(*) from BALANCOS").rows[0][0], Value(std::int64_t{3}));
}

// Another connection deletes C3 first, so the update for C3 affects no row. Post records the
// error, keeps the change pending and then refuses the re-read by throwing.
TEST_F(BalancosTest, RowDeletedByAnotherStationStaysPendingAndRefreshIsRefused) {
  Connection other;
  other.Open(testsupport::Params());
  other.Execute("delete from BALANCOS where CODIGO = 'C3'");

  dm.Balancos.Last();
  dm.Balancos.Edit();
  dm.Balancos.SetFieldByName("QDE", 7.0);
  try {
    dm.Balancos.Post();
    FAIL() << "refresh must be refused";
  } catch (const EDatabaseError &e) {
    EXPECT_EQ(e.Message(), "Must apply updates before refreshing data");
    EXPECT_EQ(e.ClassName(), "EDatabaseError");
  }
  EXPECT_EQ(dm.Balancos.ChangeCount(), 1);
  EXPECT_EQ(dm.Balancos.LastApplyErrors(), QStringList{"Record not found or changed by another user"});

  // The other station puts the row back: the next post sends both changes, and both are written.
  other.Execute("insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values ('03/05/24', 'C3', 'G', '" + kStore + "')");
  trace.clear();
  dm.Balancos.First();
  dm.Balancos.Edit();
  dm.Balancos.SetFieldByName("QDE", 1.0);
  // Post first applies the still pending C3 change, then the new A1 change, then re-reads, giving
  // three statements. QDE sums to 7 + 1 = 8, read back as 8000000 at scale 6.
  dm.Balancos.Post();
  ASSERT_EQ(trace.size(), 3);
  EXPECT_TRUE(trace[0].contains(", C3, ")) << trace[0].toStdString();
  EXPECT_TRUE(trace[1].contains(", A1, ")) << trace[1].toStdString();
  EXPECT_EQ(Query("select sum(QDE) from BALANCOS").rows[0][0], Value(Decimal{8000000, 6}));
}

// NOKEY has no key in the database; ID is named as the dataset's key while two rows share ID 2, so
// the second update matches two rows.
TEST_F(DataModuleTest, UpdateOfMoreThanOneRowIsRolledBackAndStaysPending) {
  Connect();
  Exec("create table NOKEY (ID integer, NAME varchar(10))");
  Exec("insert into NOKEY values (1, 'a')");
  Exec("insert into NOKEY values (2, 'b')");
  Exec("insert into NOKEY values (2, 'c')");
  TClientDataSet ds("Nokey", dm.sqlcon1(), {{"ID", FieldType::Integer, 0, 0, true}, {"NAME", FieldType::String, 10}}, "ID");
  ds.SetCommandText("select ID, NAME from NOKEY order by ID");
  ds.Open();
  ds.Edit();
  ds.SetFieldByName("NAME", QStringLiteral("x"));
  ds.Post();  // row 1: one row, fine so far
  ds.Next();
  ds.Edit();
  ds.SetFieldByName("NAME", QStringLiteral("y"));
  ds.Post();
  EXPECT_EQ(ds.ApplyUpdates(), 2);
  EXPECT_EQ(ds.LastApplyErrors(), QStringList{"Update affected more than 1 record."});
  // The failed apply rolls back the whole transaction, the first row's update with it, as the next
  // query shows.
  EXPECT_FALSE(dm.sqlcon1().InTransaction());
  const auto rs = Query("select NAME from NOKEY order by ID, NAME");
  EXPECT_EQ(rs.rows[0][0], Value(QStringLiteral("a")));  // the first update went back too
  // Refresh is refused while changes are pending; Close drops them, leaving a count of 0.
  EXPECT_THROW(ds.Refresh(), EDatabaseError);
  ds.Close();
  EXPECT_EQ(ds.ChangeCount(), 0);
}

// FindNearest compares case-sensitively and moves to the first row not below the text. 'BZ' passes
// BICARBONATO and lands on CAFEINA (3). 'a' sorts after every upper-case name, so like 'ZZZ' it
// stops at the last row. The empty text lands on record 1.
TEST_F(BalancosTest, NearestLookupIsCaseSensitiveAndStopsAtTheLastRow) {
  struct Case {
    const char *text;
    int recNo;
  } cases[] = {{"B", 2}, {"BICARBONATO", 2}, {"BZ", 3}, {"a", 3}, {"ZZZ", 3}, {"", 1}};
  for (const auto &c : cases) {
    dm.Balancos.FindNearest(QString::fromLatin1(c.text));
    EXPECT_EQ(dm.Balancos.RecNo(), c.recNo) << c.text;
  }
}

// WriteBackCurrentDate sends its statement with the literals inline and returns 2 for the two S1
// stations. CountInventoryItem sends a select and then a count.
TEST_F(DataModuleTest, DirectStatementsAndTheExistenceQuery) {
  Connect();
  Exec("insert into ESTACOES (ESTACAO, CNPJ) values ('01', 'S1')");
  Exec("insert into ESTACOES (ESTACAO, CNPJ) values ('02', 'S1')");
  Exec("insert into ESTACOES (ESTACAO, CNPJ) values ('03', 'S2')");
  EXPECT_EQ(dm.WriteBackCurrentDate(QDate(2023, 12, 31), "S1"), 2);
  EXPECT_EQ(trace.last(), "Update ESTACOES set BALANCOCORRENTE = '12/31/23' where CNPJ = 'S1'");
  Exec("insert into BALANCOS (DATABALANCO, CODIGO, QDE, LOJA) values ('12/31/23', 'X', 0, 'S1')");
  Exec("insert into BALANCOS (DATABALANCO, CODIGO, QDE, LOJA) values ('12/31/23', 'Y', 2, 'S1')");
  Exec("insert into BALANCOS (DATABALANCO, CODIGO, LOJA) values ('12/31/23', 'Z', 'S1')");
  trace.clear();
  EXPECT_EQ(dm.CountInventoryItem("S1", "Y", QDate(2023, 12, 31)), 1);
  EXPECT_EQ(trace, QStringList({"Select DATABALANCO , CODIGO , LOJA from BALANCOS where LOJA = 'S1' and CODIGO = 'Y' and DATABALANCO = '12/31/23'",
                                "select count(*) from BALANCOS where LOJA = 'S1' and CODIGO = 'Y' and DATABALANCO = '12/31/23'"}));
  // CompactInventory removes two of the three S1 rows, so DeleteInventoryRows finds one left;
  // DeleteInventory returns 0 because no DATASBAL row was seeded.
  EXPECT_EQ(dm.CompactInventory(QDate(2023, 12, 31), "S1"), 2);
  EXPECT_EQ(dm.DeleteInventoryRows(QDate(2023, 12, 31), "S1"), 1);
  EXPECT_EQ(dm.DeleteInventory(QDate(2023, 12, 31), "S1"), 0);
}
