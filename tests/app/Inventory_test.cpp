// Choosing, creating, deleting and compacting inventories through the real window.
#include "WorkflowFixture.h"
#include "app/BalancosGridModel.h"
#include "app/Gauge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

namespace {

// A second store, so the tests can show that choosing and deleting stay inside kStore.
const QString kStore = "11222333000144";
const QString kOther = "99888777000166";

class InventoryTest : public WorkflowTest {
 protected:
  // Dates are month/day/year: kStore holds inventories on 5 Jan, 20 Feb and 10 Mar 2024, and
  // kOther holds one on 1 Apr. Both stations of kStore point at 20 Feb. The fourth argument of
  // AddComponent takes "S", "N", "sim" and ""; the ControlledOnly case keeps A1 and C3, so "S" and
  // "sim" are the controlled ones.
  void SetUp() override {
    WorkflowTest::SetUp();
    AddUser("MARIA", "SEGRED");
    AddStation("01", "MARIA", kStore, "02/20/24");
    AddStation("02", "JOAO", kStore, "02/20/24");
    AddStation("09", "PEDRO", kOther, "01/05/24");
    AddComponent("A1", "ACIDO BORICO", "MP", "S");
    AddComponent("B2", "BICARBONATO", "MP", "N");
    AddComponent("C3", "CAFEINA", "MP", "sim");
    AddComponent("D4", "DIPIRONA", "MP", "");
    AddComponent("R5", "REVENDA XAROPE", "REV", "N");
    AddComponent("X9", "FORA DO GRUPO", "PA", "N");  // not group MP: not in the catalogue query
    AddInventory("01/05/24", kStore, {"A1"});
    AddInventory("02/20/24", kStore, {"A1", "B2"});
    AddInventory("03/10/24", kStore, {"C3"});
    AddInventory("04/01/24", kOther, {"A1"});
    Login("maria", "segred");
    ASSERT_TRUE(boxes.Seen().empty());
    trace.clear();
  }
  // Returns each station's BALANCOCORRENTE in station order, as ISO text such as "2024-03-10".
  QStringList StationDates(const QString &cnpj) {
    QStringList out;
    for (const auto &r : Query("select BALANCOCORRENTE from ESTACOES where CNPJ = '" + cnpj + "' order by ESTACAO").rows)
      out << data::ValueToText(r[0]);
    return out;
  }
  // Counts rows for "table where ...". It returns -1 when the value is not the variant's int64
  // alternative, which is index 1.
  int Count(const QString &where) {
    return Query("select count(*) from " + where).rows[0][0].index() == 1
               ? static_cast<int>(std::get<std::int64_t>(Query("select count(*) from " + where).rows[0][0]))
               : -1;
  }
};

// The chooser sends the station query and then the store's inventories query. It shows the panel
// at a fixed geometry with the dates oldest first, starts on the stations' 20 Feb and puts focus
// in the combo.
TEST_F(InventoryTest, ChooserListsTheStoresDatesOldestFirstOnTheStationsDate) {
  form->BitBtn5->click();
  Settle();
  EXPECT_EQ(trace, QStringList({data::EstacoesOfUserSql("MARIA"), data::InventoriesOfStoreSql(kStore)}));
  EXPECT_TRUE(form->PainelMostrar->isVisible());
  EXPECT_EQ(form->PainelMostrar->geometry(), QRect(214, 120, 235, 109));
  QStringList items;
  for (int i = 0; i < form->DBLookupComboBox1->count(); ++i) items << form->DBLookupComboBox1->itemText(i);
  EXPECT_EQ(items, QStringList({Shown("05/01/24"), Shown("20/02/24"), Shown("10/03/24")}));
  EXPECT_EQ(form->DBLookupComboBox1->currentText(), Shown("20/02/24"));
  EXPECT_EQ(QApplication::focusWidget(), form->DBLookupComboBox1);
}

// The chooser starts on the date stored in ESTACOES, while the session keeps the 20 Feb it read at
// login.
TEST_F(InventoryTest, ChooserStartsOnTheDateAnotherStationStored) {
  Exec("update ESTACOES set BALANCOCORRENTE = '03/10/24' where CNPJ = '" + kStore + "'");
  trace.clear();
  form->BitBtn5->click();
  EXPECT_EQ(form->DBLookupComboBox1->currentText(), Shown("10/03/24"));
  EXPECT_EQ(SessionState().CurrentInventoryDate, QDate(2024, 2, 20));
}

// The first Enter moves focus to Ok and the second presses it. One update moves every station of
// kStore to 10 Mar, then the rows are read again. kOther's station keeps 5 Jan, Estacoes ends
// closed and DatasBal stays open.
TEST_F(InventoryTest, OkMakesTheChosenDateCurrentForEveryStationOfTheStore) {
  form->BitBtn5->click();
  form->DBLookupComboBox1->setCurrentIndex(2);
  emit form->DBLookupComboBox1->activated(2);
  trace.clear();
  form->DBLookupComboBox1->setFocus();
  PressKey(Qt::Key_Return);  // Enter moves to "Ok"
  EXPECT_EQ(QApplication::focusWidget(), form->BitBtn13);
  PressKey(Qt::Key_Return);
  EXPECT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  EXPECT_EQ(trace, QStringList({"Update ESTACOES set BALANCOCORRENTE = '03/10/24' where CNPJ = '" + kStore + "'",
                                data::InventoryRowsSql(QDate(2024, 3, 10), kStore)}));
  EXPECT_EQ(StationDates(kStore), QStringList({"2024-03-10", "2024-03-10"}));
  EXPECT_EQ(StationDates(kOther), QStringList({"2024-01-05"}));
  EXPECT_TRUE(form->windowTitle().endsWith("Invent. corrente: " + Shown("10/03/24")));
  EXPECT_FALSE(form->PainelMostrar->isVisible());
  ASSERT_EQ(GridRows(), 1);
  EXPECT_EQ(Cell(0, 1), "C3");
  EXPECT_EQ(QApplication::focusWidget(), form->DBGrid1);
  EXPECT_FALSE(dm.Estacoes.Active());
  EXPECT_TRUE(dm.DatasBal.Active());
}

// An index of -1 leaves the combo text empty, which counts as an invalid date: one message, no
// SQL, and the panel stays open.
TEST_F(InventoryTest, EmptyListTextIsAnInvalidDateAndSendsNothing) {
  form->BitBtn5->click();
  form->DBLookupComboBox1->setCurrentIndex(-1);
  trace.clear();
  form->BitBtn13->click();
  EXPECT_EQ(boxes.Texts(), QStringList({"Data Inválida."}));
  EXPECT_TRUE(trace.isEmpty());
  EXPECT_TRUE(form->PainelMostrar->isVisible());
}

// If MARIA owns no station, one message appears. If kStore has no DATASBAL row, a different
// message appears. Estacoes is left closed in both cases.
TEST_F(InventoryTest, ChooserMessagesForNoStationAndNoInventory) {
  Exec("update ESTACOES set USUARIO = 'OUTRA' where ESTACAO = '01'");
  form->BitBtn5->click();
  EXPECT_EQ(boxes.Texts().value(0), "O usuário \"MARIA\" não está cadastrado na tabela de Estações.");
  EXPECT_FALSE(form->PainelMostrar->isVisible());
  EXPECT_FALSE(dm.Estacoes.Active());
  Exec("update ESTACOES set USUARIO = 'MARIA' where ESTACAO = '01'");
  Exec("delete from DATASBAL where LOJA = '" + kStore + "'");
  form->BitBtn5->click();
  EXPECT_EQ(boxes.Texts().value(1), "Nenhum inventário disponível ainda.");
  EXPECT_FALSE(dm.Estacoes.Active());
}

// Typing the date's digits without separators into the mask yields the formatted date, and Enter
// fires the default button. Group REV and PA components are left out, so four MP codes each get an
// existence select, a count and an insert, in that order. Then come a single re-read of the rows,
// the DATASBAL insert, a re-read of the dates and the station update. The gauge reaches 4 of 4.
TEST_F(InventoryTest, CreatingAddsTheMissingComponentsWithTheirStatementsInOrder) {
  form->BitBtn9->click();
  EXPECT_TRUE(form->PainelCriarBalanco->isVisible());
  EXPECT_TRUE(form->RB1->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), form->MaskEdit1);
  form->MaskEdit1->setCursorPosition(0);
  TypeText(Shown("15/06/24").remove(DateSeparator()));
  EXPECT_EQ(form->MaskEdit1->text(), Shown("15/06/24"));
  int maxSeen = 0;
  trace.clear();
  PressKey(Qt::Key_Return);  // the default button
  // Read after the run; by then the progress panel is hidden again.
  maxSeen = form->Termometro->MaxValue();
  EXPECT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  const QString date = "06/15/24";
  const QString exists = "Select DATABALANCO , CODIGO , LOJA from BALANCOS where LOJA = '" + kStore + "' and CODIGO = '%1' and DATABALANCO = '" + date + "'";
  QStringList expected = {"Update ESTACOES set BALANCOCORRENTE = '" + date + "' where CNPJ = '" + kStore + "'",
                          data::InventoryRowsSql(QDate(2024, 6, 15), kStore), data::InventoriesOfStoreSql(kStore),
                          data::kComponentesSql};
  for (const char *code : {"A1", "B2", "C3", "D4"}) {  // the group MP rows of the catalogue
    expected << exists.arg(code)
             << "select count(*) from BALANCOS where LOJA = '" + kStore + "' and CODIGO = '" + code + "' and DATABALANCO = '" + date + "'";
    expected << QString("insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values (?, ?, ?, ?) [2024-06-15, %1, G, %2]").arg(code, kStore);
  }
  // The inventory is read again once, after the last insert.
  expected << data::InventoryRowsSql(QDate(2024, 6, 15), kStore)
           << "insert into DATASBAL (DATABALANCO, LOJA) values (?, ?) [2024-06-15, " + kStore + "]"
           << data::InventoriesOfStoreSql(kStore)
           << "Update ESTACOES set BALANCOCORRENTE = '" + date + "' where CNPJ = '" + kStore + "'";
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(maxSeen, 4);
  EXPECT_EQ(form->Termometro->Progress(), 4);
  EXPECT_EQ(form->Label1->text(), "Carregando inventário");
  EXPECT_FALSE(form->PainelTermometro->isVisible());
  EXPECT_FALSE(form->PainelCriarBalanco->isVisible());
  EXPECT_EQ(GridRows(), 4);
  EXPECT_TRUE(form->windowTitle().endsWith("Invent. corrente: " + Shown("15/06/24")));
  EXPECT_EQ(StationDates(kStore), QStringList({"2024-06-15", "2024-06-15"}));
  EXPECT_FALSE(dm.DatasBal.Active());
  EXPECT_EQ(QApplication::focusWidget(), form->DBGrid1);
  EXPECT_TRUE(form->BitBtn5->isEnabled());

  // The same date again adds nothing and registers nothing.
  trace.clear();
  form->BitBtn9->click();
  form->MaskEdit1->setText(FormatShortDate(QDate(2024, 6, 15)));
  form->BitBtn11->click();
  EXPECT_EQ(form->Termometro->Progress(), 0);
  for (const QString &sql : trace) EXPECT_FALSE(sql.startsWith("insert")) << sql.toStdString();
  EXPECT_FALSE(trace.contains(data::kComponentesSql));  // fetched once per run
  EXPECT_EQ(Count("DATASBAL where LOJA = '" + kStore + "' and DATABALANCO = '" + date + "'"), 1);
}

// The generation at the data level as it always ran: every insert applied and the whole inventory read
// again at once (the datasets' own after-post rule), "&Tudo" and no filter.
void GenerateReadingAgainAfterEachInsert(data::TDM &dm, const QDate &day, const QString &store) {
  dm.OpenInventoryRows(day, store);
  dm.Componentes.Close();
  dm.Componentes.Open();
  for (int row = 0; row < dm.Componentes.RecordCount(); ++row) {
    // Codes are cut to 13 characters, so "ABCDEFGHIJKLMNOP" is stored as "ABCDEFGHIJKLM".
    const QString code = data::ValueToText(dm.Componentes.FieldValue(row, dm.Componentes.FieldIndex("CODIGO"))).left(13);
    if (dm.CountInventoryItem(store, code, day) != 0) continue;
    try {
      dm.Balancos.Append();
      dm.Balancos.SetFieldByName("DATABALANCO", day);
      dm.Balancos.SetFieldByName("CODIGO", code);
      dm.Balancos.SetFieldByName("UNID", dm.Componentes.FieldValue(row, dm.Componentes.FieldIndex("UNID")));
      dm.Balancos.SetFieldByName("LOJA", store);
      dm.Balancos.Post();
    } catch (...) {
      // Cancel is called only when the dataset is still editing or inserting.
      if (dm.Balancos.State() != data::DataSetState::Browse) dm.Balancos.Cancel();
    }
  }
  dm.OpenInventoriesOfStore(store);
  if (!dm.DatasBal.FindKey(day)) {
    dm.DatasBal.Append();
    dm.DatasBal.SetFieldByName("DATABALANCO", day);
    dm.DatasBal.SetFieldByName("LOJA", store);
    dm.DatasBal.Post();
  }
}

// Completing each posted row in memory and reading the inventory once at the end ends on the grid and the
// rows that reading it again after every insert gave: names, both units, ties of names, a long code that
// joins no component, a row another station wrote, the current row, and a refused insert.
TEST_F(InventoryTest, CreatingEndsOnTheGridAndRowsOfAReReadAfterEveryInsert) {
  AddComponent("Z1", "ZINCO", "MP", "N", "MG");
  AddComponent("Z2", "ZINCO", "MP", "N", "KG");
  AddComponent("ABCDEFGHIJKLMNOP", "MAGNESIO QUELATO");
  AddComponent("E5", "ETANOL", "MP", "N", "L");
  struct Case {
    const char *name;
    const char *setUp;  // SQL before both runs, or nothing
    bool otherStationRow;  // the inventory holds another station's row before the generation
  };
  int day = 0;
  for (const Case c : {Case{"every insert written", nullptr, true},
                       Case{"starting from no row", nullptr, false},
                       Case{"one insert refused", "alter table BALANCOS add constraint CK_NOT_D4 check (CODIGO <> 'D4')", true}}) {
    if (c.setUp) Exec(c.setUp);
    struct Outcome {
      QStringList grid, rows;
      int current = -1, datasBal = 0;
      std::pair<int, int> cell;  // the grid's current cell: where the clerk's typing goes
    };
    auto outcome = [&](const QDate &d) {
      Outcome o;
      for (int r = 0; r < GridRows(); ++r) {
        QStringList cells;
        for (int col = 0; col < form->DBGrid1->model()->columnCount(); ++col) cells << Cell(r, col);
        o.grid << cells.join('|');
      }
      o.current = dm.Balancos.RecNo();
      o.cell = {form->DBGrid1->currentIndex().row(), form->DBGrid1->currentIndex().column()};
      const QString sqlDay = data::SqlDate(d);
      for (const auto &r : Query("select CODIGO, UNID, QDE, LOJA from BALANCOS where DATABALANCO = '" + sqlDay + "' order by CODIGO").rows) {
        QStringList v;
        for (const auto &x : r) v << data::ValueToText(x);
        o.rows << v.join('|');
      }
      o.datasBal = Count("DATASBAL where DATABALANCO = '" + sqlDay + "'");
      return o;
    };
    const QDate ours = QDate(2024, 9, 1).addDays(day++), before = QDate(2024, 9, 1).addDays(day++);
    // Both days get the same C3 row from another station, so both runs start from equal data.
    for (const QDate &d : {ours, before})  // another station's row, already there
      if (c.otherStationRow) Exec("insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values ('" + data::SqlDate(d) + "', 'C3', 'G', '" + kStore + "')");

    form->BitBtn9->click();
    form->MaskEdit1->setText(FormatShortDate(ours));
    form->RB3->setChecked(true);
    const size_t boxesBefore = boxes.Seen().size();
    form->BitBtn11->click();
    const Outcome generated = outcome(ours);
    // What stayed pending is said once.
    EXPECT_EQ(boxes.Seen().size() - boxesBefore, c.setUp ? 1u : 0u) << c.name;

    GenerateReadingAgainAfterEachInsert(dm, before, kStore);
    const Outcome expected = outcome(before);
    EXPECT_EQ(generated.grid, expected.grid) << c.name;
    EXPECT_EQ(generated.current, expected.current) << c.name;
    // RecNo is 1-based, so record n is grid row n − 1.
    EXPECT_EQ(generated.cell, std::make_pair(generated.current - 1, TBalancosGridModel::QuantityColumn())) << c.name;
    EXPECT_EQ(generated.rows, expected.rows) << c.name;
    EXPECT_EQ(generated.datasBal, 1) << c.name;
    EXPECT_EQ(expected.datasBal, 1) << c.name;
    EXPECT_TRUE(generated.grid.join(QLatin1Char('\n')).contains("ACIDO BORICO")) << c.name;
  }
}

struct SelectionCase {
  const char *name;
  // 1, 2 and 3 pick RB1, RB2 and RB3.
  int radio;  // 1, 2, 3
  bool onlyControlled;
  QStringList codes;
};

class CreateSelection : public InventoryTest, public ::testing::WithParamInterface<SelectionCase> {};

// Creates 1 July 2024 with the case's radio button and controlled flag, then compares the sorted
// codes written. A DATASBAL row must exist even when no code qualifies.
TEST_P(CreateSelection, AddsTheRowsThatPassTheFilters) {
  const SelectionCase &c = GetParam();
  form->BitBtn9->click();
  form->MaskEdit1->setText(Shown("01/07/24"));
  (c.radio == 1 ? form->RB1 : c.radio == 2 ? form->RB2 : form->RB3)->setChecked(true);
  form->chk_Controladas->setChecked(c.onlyControlled);
  form->BitBtn11->click();
  QStringList codes;
  for (const auto &r : Query("select CODIGO from BALANCOS where DATABALANCO = '07/01/24' order by CODIGO").rows)
    codes << data::ValueToText(r[0]);
  EXPECT_EQ(codes, c.codes);
  EXPECT_EQ(Count("DATASBAL where DATABALANCO = '07/01/24'"), 1);
}

// RB2 finds nothing in this catalogue. With only controlled items, B2 ("N") and D4 ("") drop out.
INSTANTIATE_TEST_SUITE_P(
    Table, CreateSelection,
    ::testing::Values(SelectionCase{"Components", 1, false, {"A1", "B2", "C3", "D4"}},
                      SelectionCase{"ReadyProductsNoneInTheCatalogue", 2, false, {}},
                      SelectionCase{"Everything", 3, false, {"A1", "B2", "C3", "D4"}},
                      SelectionCase{"ControlledOnly", 3, true, {"A1", "C3"}}),
    [](const auto &info) { return std::string(info.param.name); });

// The zero-delay shot runs once the generation lets events through. It checks that the chooser
// button is disabled and then closes the window. Afterwards all three datasets must be closed, no
// DATASBAL row may exist and at most one BALANCOS row may have been written.
TEST_F(InventoryTest, ClosingTheWindowDuringAGenerationStopsItWritingNothingMore) {
  form->BitBtn9->click();
  form->MaskEdit1->setText(Shown("01/10/24"));
  QTimer::singleShot(0, form.get(), [this] {
    EXPECT_FALSE(form->BitBtn5->isEnabled());  // the other commands wait for the generation
    form->BitBtn2->click();
  });
  form->BitBtn11->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(dm.Balancos.Active());
  EXPECT_FALSE(dm.DatasBal.Active());
  EXPECT_FALSE(dm.Estacoes.Active());
  EXPECT_EQ(Count("DATASBAL where DATABALANCO = '10/01/24'"), 0);
  EXPECT_LE(Count("BALANCOS where DATABALANCO = '10/01/24'"), 1);
}

// An empty text and 31 Feb are both refused with "Data Inválida.", send no SQL and leave the panel
// open.
TEST_F(InventoryTest, InvalidDatesAreRefusedAndNothingIsSent) {
  for (const QString &text : {QString(), QString("31/02/24")}) {
    form->BitBtn9->click();
    form->MaskEdit1->setText(text);
    trace.clear();
    form->BitBtn11->click();
    EXPECT_TRUE(trace.isEmpty()) << text.toStdString();
    EXPECT_TRUE(form->PainelCriarBalanco->isVisible());
  }
  EXPECT_EQ(boxes.Texts(), QStringList({"Data Inválida.", "Data Inválida."}));
}

// Cancel hides the panel, clears the default button and returns focus to the grid.
TEST_F(InventoryTest, CancelHidesThePanel) {
  form->BitBtn9->click();
  form->BitBtn10->click();
  EXPECT_FALSE(form->PainelCriarBalanco->isVisible());
  EXPECT_EQ(form->DefaultButton(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), form->DBGrid1);
}

// The 16-character code is stored cut to 13. A second run for the same day finds it in that form,
// so it inserts nothing and shows no box.
TEST_F(InventoryTest, LongCodesAreFoundInTheirCutFormAndNotInsertedAgain) {
  AddComponent("ABCDEFGHIJKLMNOP", "ZINCO QUELATO");
  form->BitBtn9->click();
  form->MaskEdit1->setText(Shown("01/08/24"));
  form->BitBtn11->click();
  EXPECT_EQ(Count("BALANCOS where CODIGO = 'ABCDEFGHIJKLM' and DATABALANCO = '08/01/24'"), 1);
  trace.clear();
  form->BitBtn9->click();
  form->MaskEdit1->setText(Shown("01/08/24"));
  form->BitBtn11->click();
  for (const QString &sql : trace) EXPECT_FALSE(sql.startsWith("insert")) << sql.toStdString();
  EXPECT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
}

TEST_F(InventoryTest, RowsThatCouldNotBeAddedAreReported) {
  // A second connection deletes every row the generation writes: each insert itself succeeds, so
  // make one fail instead with a unit longer than the column.
  Exec("update COMPONEN set UNID = 'G' where CODIGO = 'B2'");
  // The check constraint refuses B2, so the report counts 1 item, and A1, C3 and D4 are the three
  // rows written.
  Exec("alter table BALANCOS add constraint CK_NOT_B2 check (CODIGO <> 'B2')");
  form->BitBtn9->click();
  form->MaskEdit1->setText(Shown("01/09/24"));
  form->BitBtn11->click();
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_TRUE(boxes.Seen()[0].text.startsWith("1 item(ns) não puderam ser incluídos no inventário.")) << boxes.Seen()[0].text.toStdString();
  EXPECT_EQ(Count("BALANCOS where DATABALANCO = '09/01/24'"), 3);
}

// Deleting 10 Mar asks a Yes/No "Confirm" first. Both deletes are limited to kStore. The dates are
// then read again, and the stations move to the latest remaining date, 20 Feb, whose two rows fill
// the grid. kOther's 1 Apr row stays.
TEST_F(InventoryTest, DeletingMakesTheLatestRemainingInventoryCurrent) {
  SessionState().CurrentInventoryDate = QDate(2024, 3, 10);
  trace.clear();
  boxes.SetAnswers({QMessageBox::Yes});
  form->BitBtn1->click();
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].title, "Confirm");
  EXPECT_EQ(boxes.Seen()[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(boxes.Seen()[0].text, QString("ATENÇÃO: Todo o inventário de " + Shown("10/03/24") + " será apagado. Continua?"));
  EXPECT_EQ(trace, QStringList({"Delete from BALANCOS where DATABALANCO = '03/10/24' and LOJA = '" + kStore + "'",
                                "Delete from DATASBAL where DATABALANCO = '03/10/24' and LOJA = '" + kStore + "'",
                                data::InventoriesOfStoreSql(kStore),
                                "Update ESTACOES set BALANCOCORRENTE = '02/20/24' where CNPJ = '" + kStore + "'",
                                data::InventoryRowsSql(QDate(2024, 2, 20), kStore)}));
  EXPECT_EQ(SessionState().CurrentInventoryDate, QDate(2024, 2, 20));
  EXPECT_TRUE(form->windowTitle().endsWith("Invent. corrente: " + Shown("20/02/24")));
  EXPECT_EQ(GridRows(), 2);
  EXPECT_EQ(Count("BALANCOS where DATABALANCO = '03/10/24'"), 0);
  EXPECT_EQ(Count("BALANCOS where DATABALANCO = '04/01/24'"), 1);  // the other store's
}

// Right after login the current date is 20 Feb. Deleting it leaves 5 Jan and 10 Mar, and 10 Mar
// becomes current.
TEST_F(InventoryTest, DeletingRightAfterLoginStaysWithinTheStore) {
  // The other store's 01/04/24 is the latest date of all; it must not become this store's.
  boxes.SetAnswers({QMessageBox::Yes});
  form->BitBtn1->click();
  EXPECT_EQ(SessionState().CurrentInventoryDate, QDate(2024, 3, 10));
  EXPECT_EQ(StationDates(kOther), QStringList({"2024-01-05"}));
}

// With 20 Feb the only inventory left, deleting it shows a second message and keeps the caption
// and the session date, while the grid is emptied.
TEST_F(InventoryTest, DeletingTheLastInventoryLeavesTheMessageAndTheOldCaption) {
  Exec("delete from DATASBAL where LOJA = '" + kStore + "' and DATABALANCO <> '02/20/24'");
  const QString caption = form->windowTitle();
  boxes.SetAnswers({QMessageBox::Yes});
  form->BitBtn1->click();
  EXPECT_EQ(boxes.Texts(), QStringList({"ATENÇÃO: Todo o inventário de " + Shown("20/02/24") + " será apagado. Continua?",
                                        "Não há mais nenhum inventário cadastrado."}));
  EXPECT_EQ(form->windowTitle(), caption);
  EXPECT_EQ(GridRows(), 0);
  EXPECT_EQ(SessionState().CurrentInventoryDate, QDate(2024, 2, 20));
}

// No sends nothing and keeps both rows.
TEST_F(InventoryTest, AnsweringNoSendsNothing) {
  boxes.SetAnswers({QMessageBox::No});
  form->BitBtn1->click();
  EXPECT_TRUE(trace.isEmpty());
  EXPECT_EQ(GridRows(), 2);
}

// For 20 Feb, A1 = 3, B2 = 0, C3 = -1 and D4 is null, so only A1 survives. A second compact leaves
// that row and shows no box.
TEST_F(InventoryTest, CompactingKeepsOnlyPositiveCounts) {
  AddComponent("E5", "EXTRATO");
  Exec("insert into BALANCOS (DATABALANCO, CODIGO, LOJA) values ('02/20/24', 'C3', '" + kStore + "')");
  Exec("insert into BALANCOS (DATABALANCO, CODIGO, LOJA) values ('02/20/24', 'D4', '" + kStore + "')");
  Exec("update BALANCOS set QDE = 3 where CODIGO = 'A1' and DATABALANCO = '02/20/24'");
  Exec("update BALANCOS set QDE = 0 where CODIGO = 'B2' and DATABALANCO = '02/20/24'");
  Exec("update BALANCOS set QDE = -1 where CODIGO = 'C3' and DATABALANCO = '02/20/24'");
  trace.clear();
  form->BitBtn3->click();
  EXPECT_EQ(trace, QStringList({"Delete from BALANCOS where LOJA = '" + kStore +
                                    "' and DATABALANCO = '02/20/24' and (QDE IS NULL or QDE <= 0)",
                                data::InventoryRowsSql(QDate(2024, 2, 20), kStore)}));
  ASSERT_EQ(GridRows(), 1);
  EXPECT_EQ(Cell(0, 1), "A1");
  EXPECT_EQ(Cell(0, 3), "3");
  form->BitBtn3->click();
  EXPECT_EQ(GridRows(), 1);
  EXPECT_TRUE(boxes.Seen().empty());
}

// A generation into an inventory with no row yet, long enough that rows move under the view while they
// are added, ends with the grid on the dataset's current row in "Quantidade", and the count the clerk
// types next goes there.
TEST_F(InventoryTest, AGenerationIntoAnEmptyInventoryEndsOnTheQuantityOfTheCurrentRow) {
  // The 60 codes M000 to M059 get names NOME of (i × 37) mod 60, for example i = 1 gives "NOME
  // 037". Since 37 and 60 share no factor, each name appears once but in a different order from
  // the codes. With the four MP components of the setup, the grid has 64 rows.
  for (int i = 0; i < 60; ++i)
    AddComponent(QString("M%1").arg(i, 3, 10, QChar('0')), QString("NOME %1").arg((i * 37) % 60, 3, 10, QChar('0')));
  form->BitBtn9->click();
  form->MaskEdit1->setText(FormatShortDate(QDate(2024, 7, 1)));
  form->RB3->setChecked(true);
  form->BitBtn11->click();
  Settle();
  ASSERT_EQ(GridRows(), 64);
  const int row = dm.Balancos.RecNo() - 1;
  ASSERT_GE(row, 0);
  // The grid cell, the indicator and the dataset must all agree on row RecNo − 1, and typing 7
  // must start editing that same row; Escape then drops the edit.
  EXPECT_EQ(form->DBGrid1->currentIndex(), form->DBGrid1->model()->index(row, TBalancosGridModel::QuantityColumn()));
  EXPECT_EQ(form->DBGrid1->IndicatedRow().first, row);
  form->DBGrid1->setFocus();
  TypeText("7");
  EXPECT_TRUE(form->DBGrid1->WantsEscape());  // the row is in editing
  EXPECT_EQ(dm.Balancos.RecNo() - 1, row);
  EXPECT_EQ(form->DBGrid1->currentIndex().row(), row);
  PressKey(Qt::Key_Escape);
}

}  // namespace
