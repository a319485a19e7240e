// The counting aids through the real window on real Firebird: codes in the search box, the progress
// line, the filter of uncounted rows, the book stock and its difference.
#include "WorkflowFixture.h"
#include "app/BalancosGridModel.h"
#include "app/CodeLookup.h"
#include "app/CountingAids.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>

namespace {

// Store CNPJ and inventory day shared by the setup and the tests; kDay is written month/day/year,
// like the other SQL date literals here, so it is the same day as the QDate(2024, 3, 5) used
// below.
const QString kStore = "11222333000144";
const QString kDay = "03/05/24";
// The only code that is a 13-digit barcode; it is also the second item of the setup, so it sits on
// grid row 1.
const QString kEan = "7891000100103";

class CountingAidsTest : public WorkflowTest {
 protected:
  // Builds one user, one station of kStore on kDay, six components with their book stock and an
  // inventory of the first five, then logs in. It asserts that no box appeared and that the grid
  // shows five rows. trace is cleared last, so each test sees only its own statements.
  void SetUp() override {
    WorkflowTest::SetUp();
    AddUser("MARIA", "SEGRED");
    AddStation("01", "MARIA", kStore, kDay);
    // Code, name, book stock; the inventory takes the first five, the catalogue has all six.
    const struct {
      const char *code, *name;
      double stock;
    } items[] = {{"C1", "ACIDO BORICO", 3},   {"7891000100103", "BICARBONATO", 10}, {"C3", "CAFEINA", 0.5},
                 {"C4", "DIPIRONA", 250},     {"C5", "EXTRATO SECO", 0},          {"C6", "FENOL", 7}};
    QStringList codes;
    for (const auto &item : items) {
      AddComponent(item.code, item.name);
      // The book stock is set by a separate update after the component exists; arg of a double
      // gives "0.5" for 0.5 and "250" for 250.
      Exec(QString("update COMPONEN set QDEESTOQUE = %1 where CODIGO = '%2'").arg(item.stock).arg(item.code));
      codes << item.code;
    }
    // C6 is dropped here, so it stays in the catalogue but not in the inventory, which is the case
    // the out-of-inventory test scans.
    codes.removeLast();
    AddInventory(kDay, kStore, codes);
    Login("maria", "segred");
    ASSERT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
    ASSERT_EQ(GridRows(), 5);
    // Taken once after the login; the tests read its labels and toggle its checkboxes directly.
    aids = form->CountingAids();
    trace.clear();
  }

  // Selecting all first makes the typed text replace any earlier search. Settle then lets queued
  // events run before the test checks anything.
  void Scan(const QString &text) {
    form->EditPesqComBal->setFocus();
    form->EditPesqComBal->selectAll();
    TypeText(text);
    PressKey(Qt::Key_Return);
    Settle();
  }
  // Column 3 is the quantity column, the one a scan lands on in the first test. On the last row
  // Down has nowhere to go, so Up is pressed instead; leaving the row is what makes the count
  // reach the database.
  void CountAt(int row, const QString &text) {
    form->DBGrid1->setFocus();
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(row, 3));
    TypeText(text);
    PressKey(row + 1 < GridRows() ? Qt::Key_Down : Qt::Key_Up);
    Settle();
  }
  // The query is not limited to a store or day, which works because the fixture holds one
  // inventory. A missing row gives "absent"; otherwise the text form, where 42 reads "42.000000".
  QString Quantity(const QString &code) {
    const auto r = Query("select QDE from BALANCOS where CODIGO = '" + code + "'");
    return r.rows.empty() ? "absent" : data::ValueToText(r.rows[0][0]);
  }
  // The progress line as a count(*) of the database gives it.
  QString ProgressFromDatabase() {
    // count(QDE) skips null quantities while count(*) takes every row, so a quantity of zero
    // counts as counted.
    const auto r = Query("select count(QDE), count(*) from BALANCOS where LOJA = '" + kStore +
                         "' and DATABALANCO = '" + kDay + "'");
    const auto counted = std::get<std::int64_t>(r.rows[0][0]), total = std::get<std::int64_t>(r.rows[0][1]);
    // The percentage is an integer division: 1 of 5 gives 20 and 4 of 5 gives 80. A total of zero
    // gives 0 instead of dividing.
    return QString("Contados: %1 de %2 (%3 %)").arg(counted).arg(total).arg(total ? counted * 100 / total : 0);
  }
  // The filter hides rows rather than removing them, which is why the filter test still expects
  // GridRows() to be 5 while fewer rows are visible.
  QList<int> VisibleRows() const {
    QList<int> rows;
    for (int r = 0; r < GridRows(); ++r)
      if (!form->DBGrid1->isRowHidden(r)) rows << r;
    return rows;
  }
  // Drops every statement that starts with "select" in any case, so a test can assert that nothing
  // was written.
  QStringList Writes() const {
    QStringList out;
    for (const QString &sql : trace)
      if (!sql.startsWith("select", Qt::CaseInsensitive)) out << sql;
    return out;
  }

  TCountingAids *aids = nullptr;
};

// Three kinds of code are tried: a barcode, a short code, and one that arrives with surrounding
// spaces. Each must put the focus in the grid on that row's quantity cell without a box. Typing 42
// and moving down must then give exactly two statements, the first carrying the trimmed code, and
// the row must hold 42.
TEST_F(CountingAidsTest, AScannedCodeGoesToItsQuantidadeAndTheNextDigitsCountThatRow) {
  // " c3 ".toUpper() is " C3 ", so the lookup has to ignore the spaces around the code.
  for (const QString &code : {kEan, QString("C4"), QString(" c3 ").toUpper()}) {
    const int row = RowOfCode(dm.Balancos, code);
    ASSERT_GE(row, 0) << code.toStdString();
    // Starting each round on row 0 makes the jump to the scanned row observable.
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 0));
    Scan(code);
    EXPECT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
    EXPECT_EQ(QApplication::focusWidget(), form->DBGrid1) << code.toStdString();
    EXPECT_EQ(form->DBGrid1->currentIndex().row(), row) << code.toStdString();
    EXPECT_EQ(form->DBGrid1->currentIndex().column(), 3) << code.toStdString();
    trace.clear();
    TypeText("42");
    PressKey(Qt::Key_Down);
    Settle();
    ASSERT_EQ(trace.size(), 2) << trace.join("\n").toStdString();
    // The trace prints parameters as "[quantity, date, code, store]", so ", C3, " matches only the
    // code parameter.
    EXPECT_TRUE(trace[0].contains(", " + code.trimmed() + ", ")) << trace[0].toStdString();
    EXPECT_EQ(Quantity(code.trimmed()), "42.000000") << code.toStdString();
  }
}

// Three misses: a code in the catalogue but not in the inventory, an unknown barcode-length code
// and a short unknown one. Each must raise exactly one box with its own text and title. The cursor
// must stay put, focus must return to the search box with the code selected for retyping, and
// nothing may be written.
TEST_F(CountingAidsTest, CodesOutsideTheInventoryAreToldAndNothingMoves) {
  const struct {
    QString code, message;
  } cases[] = {{"C6", CodeNotInInventoryText("C6")},
               {"7890000000000", UnknownCodeText("7890000000000")},
               {"123", UnknownCodeText("123")}};
  for (const auto &c : cases) {
    form->DBGrid1->setFocus();
    // Parks the cursor on row 3, column 2, so the test can show that a failed scan leaves it
    // there.
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(3, 2));
    Settle();
    trace.clear();
    const std::size_t seen = boxes.Seen().size();
    Scan(c.code);
    ASSERT_EQ(boxes.Seen().size(), seen + 1) << c.code.toStdString();
    EXPECT_EQ(boxes.Seen().back().text, c.message);
    EXPECT_EQ(boxes.Seen().back().title, "Contorle de Estoque");
    // RecNo is 1-based: grid row 3 is record 4.
    EXPECT_EQ(dm.Balancos.RecNo(), 4) << c.code.toStdString();
    EXPECT_EQ(form->DBGrid1->currentIndex().row(), 3) << c.code.toStdString();
    EXPECT_EQ(QApplication::focusWidget(), form->EditPesqComBal) << c.code.toStdString();
    EXPECT_EQ(form->EditPesqComBal->selectedText(), c.code);
    EXPECT_TRUE(Writes().isEmpty()) << Writes().join("\n").toStdString();
  }
  // After all three misses, no quantity exists anywhere and no row was created for C6.
  EXPECT_EQ(std::get<std::int64_t>(Query("select count(QDE) from BALANCOS").rows[0][0]), 0);
  EXPECT_EQ(Quantity("C6"), "absent");
}

// "CAF" matches no code, so Enter runs the name search. It lands on CAFEINA, the third record,
// moves focus to the grid and sends no statement at all.
TEST_F(CountingAidsTest, ANameWithEnterKeepsTheNameSearch) {
  Scan("CAF");
  EXPECT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  EXPECT_EQ(QApplication::focusWidget(), form->DBGrid1);
  EXPECT_EQ(dm.Balancos.RecNo(), 3);
  EXPECT_TRUE(trace.isEmpty()) << trace.join("\n").toStdString();
}

// The label is checked against the database counts after each post of this station.
TEST_F(CountingAidsTest, ProgressLineFollowsThisAndAnotherStationsCounts) {
  EXPECT_EQ(aids->LabelProgresso->text(), "Contados: 0 de 5 (0 %)");
  CountAt(0, "3");
  EXPECT_EQ(aids->LabelProgresso->text(), ProgressFromDatabase());
  EXPECT_EQ(aids->LabelProgresso->text(), "Contados: 1 de 5 (20 %)");

  // Another station counts two items (one of them zero, which is a count) on its own attachment.
  data::Connection other;
  other.Open(testsupport::Params());
  other.Execute("update BALANCOS set QDE = 0 where CODIGO = 'C4'");
  other.Execute("update BALANCOS set QDE = 1.5 where CODIGO = 'C5'");
  EXPECT_EQ(aids->LabelProgresso->text(), "Contados: 1 de 5 (20 %)");  // seen after this station's next post
  // Posting C3 brings in the other station's rows too: C1, C3, C4 at zero and C5 at 1.5 make 4 of
  // 5, which is 80 %.
  CountAt(2, "8");
  EXPECT_EQ(aids->LabelProgresso->text(), ProgressFromDatabase());
  EXPECT_EQ(aids->LabelProgresso->text(), "Contados: 4 de 5 (80 %)");

  // A reopen reads the rows again; so does the line.
  other.Execute("update BALANCOS set QDE = 2 where CODIGO = '" + kEan + "'");
  other.Close();
  dm.OpenInventoryRows(QDate(2024, 3, 5), kStore);
  EXPECT_EQ(aids->LabelProgresso->text(), "Contados: 5 de 5 (100 %)");
  // With the dataset closed, the progress line is empty rather than a stale count.
  dm.Balancos.Close();
  EXPECT_EQ(aids->LabelProgresso->text(), "");
}

// C1 and C4 (rows 0 and 3) are counted, and the rows are reopened so the dataset holds these
// quantities. The filter then leaves rows 1, 2 and 4.
TEST_F(CountingAidsTest, OnlyUncountedRowsShowWhileTheFilterIsOn) {
  Exec("update BALANCOS set QDE = 4 where CODIGO in ('C1', 'C4')");
  dm.OpenInventoryRows(QDate(2024, 3, 5), kStore);
  form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(2, 3));
  EXPECT_EQ(VisibleRows(), QList<int>({0, 1, 2, 3, 4}));
  aids->ChkNaoContados->setChecked(true);
  EXPECT_EQ(VisibleRows(), QList<int>({1, 2, 4}));
  // Counting row 1 and moving down posts it; the refresh hides that row, and the cursor ends on
  // row 2.
  CountAt(1, "5");  // counted: it leaves the view after the refresh
  EXPECT_EQ(Quantity(kEan), "5.000000");
  EXPECT_EQ(GridRows(), 5);  // still rows of the inventory
  EXPECT_EQ(VisibleRows(), QList<int>({2, 4}));
  EXPECT_EQ(form->DBGrid1->currentIndex().row(), 2);

  // A counted item looked up by its code comes into view to be counted again, and leaves after.
  Scan("C4");
  EXPECT_EQ(form->DBGrid1->currentIndex().row(), 3);
  EXPECT_EQ(VisibleRows(), QList<int>({2, 3, 4}));
  TypeText("6");
  PressKey(Qt::Key_Down);
  Settle();
  EXPECT_EQ(Quantity("C4"), "6.000000");
  EXPECT_EQ(form->DBGrid1->currentIndex().row(), 4);
  EXPECT_EQ(VisibleRows(), QList<int>({2, 4}));

  aids->ChkNaoContados->setChecked(false);
  EXPECT_EQ(VisibleRows(), QList<int>({0, 1, 2, 3, 4}));
}

// The labels describe the current row: book stock, count, and count minus stock. For the barcode
// row, 12.5 − 10 = 2.5. For an uncounted row the count and the difference show an em dash.
TEST_F(CountingAidsTest, BookStockCountAndDifferenceOfTheCurrentRowAndTheOptionalColumn) {
  // Five columns while the difference is off. Turning it on adds a sixth, read-only column headed
  // "Diferença" that stays empty for uncounted rows.
  EXPECT_EQ(form->DBGrid1->model()->columnCount(), 5);  // the column is off by default
  EXPECT_FALSE(aids->ChkDiferenca->isChecked());
  CountAt(1, Num("12,5"));
  form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(1, 3));
  Settle();
  EXPECT_EQ(aids->LabelEstoque->text(), "Estoque: 10");
  EXPECT_EQ(aids->LabelContado->text(), "Contado: " + Num("12,5"));
  EXPECT_EQ(aids->LabelDiferenca->text(), "Diferença: " + Num("2,5"));
  form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(2, 3));
  Settle();
  EXPECT_EQ(aids->LabelEstoque->text(), "Estoque: " + Num("0,5"));
  EXPECT_EQ(aids->LabelContado->text(), "Contado: —");
  EXPECT_EQ(aids->LabelDiferenca->text(), "Diferença: —");

  aids->ChkDiferenca->setChecked(true);
  auto *model = form->DBGrid1->model();
  ASSERT_EQ(model->columnCount(), 6);
  EXPECT_EQ(model->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "Diferença");
  EXPECT_FALSE(model->flags(model->index(1, 5)) & Qt::ItemIsEditable);
  EXPECT_EQ(Cell(1, 5), Num("2,5"));
  EXPECT_EQ(Cell(2, 5), "");
  // 200 counted against 250 in the book gives 200 − 250 = -50.
  CountAt(3, "200");  // 250 in the book
  EXPECT_EQ(Cell(3, 5), "-50");
  // Room taken from the name: the grid still shows every column at once.
  int widths = 0;
  // With the difference on, the six widths add up to 725, of which the new column takes 80. When
  // it is turned off, column 2 (the name) reads 387 again.
  for (int c = 0; c < 6; ++c) widths += form->DBGrid1->columnWidth(c);
  EXPECT_EQ(widths, 725);
  EXPECT_EQ(form->DBGrid1->columnWidth(5), 80);
  aids->ChkDiferenca->setChecked(false);
  EXPECT_EQ(model->columnCount(), 5);
  EXPECT_EQ(form->DBGrid1->columnWidth(2), 387);
}

// For each file type, a 10 ms timer answers the modal file dialog that the button opens. It picks
// the filter, types a name without an extension and accepts. The written file must carry the
// filter's extension and start with the expected bytes, and one box must give its path.
TEST_F(CountingAidsTest, ImprimirExportarWritesTheKindChosenInTheFileDialog) {
  const struct {
    QString filter, name, written;
    QByteArray start;
  } cases[] = {{"Folha de contagem em PDF (*.pdf)", "folha", "folha.pdf", "%PDF-"},
               {"Planilha CSV (*.csv)", "planilha", "planilha.csv", "\xEF\xBB\xBF" "Código;Componente"}};
  for (const auto &c : cases) {
    QTimer answer;
    answer.setInterval(10);
    // c is captured by reference; this is valid because the timer is destroyed at the end of the
    // same loop round.
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
      // The "answered" property stops the repeating timer from answering the same dialog twice
      // while it closes.
      if (!dialog || dialog->property("answered").toBool()) return;
      dialog->setProperty("answered", true);
      dialog->selectNameFilter(c.filter);
      // Typed into the name box, as the user does.
      dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(folder.filePath(c.name));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    answer.start();
    const std::size_t seen = boxes.Seen().size();
    aids->BtnImprimir->click();
    Settle();
    QFile file(folder.filePath(c.written));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.written.toStdString();
    EXPECT_TRUE(file.read(c.start.size()) == c.start) << c.written.toStdString();
    ASSERT_EQ(boxes.Seen().size(), seen + 1);
    EXPECT_EQ(boxes.Seen().back().text, "Arquivo gravado: " + folder.filePath(c.written));
  }
  // With no inventory open, the button only shows a message.
  dm.Balancos.Close();
  aids->BtnImprimir->click();
  EXPECT_EQ(boxes.Seen().back().text, "Nenhum inventário aberto.");
}

// The aids read on their own attachment: a count sends the described update and re-read, nothing else.
TEST_F(CountingAidsTest, CountingWithEveryAidOnSendsOnlyTheDescribedStatements) {
  aids->ChkDiferenca->setChecked(true);
  aids->ChkNaoContados->setChecked(true);
  Scan("C3");
  trace.clear();
  TypeText(Num("12,5"));
  PressKey(Qt::Key_Down);
  Settle();
  // The update is traced with its parameters in brackets, in the order of its placeholders.
  EXPECT_EQ(trace, QStringList({"update BALANCOS set QDE = ? where DATABALANCO = ? and CODIGO = ? and LOJA = ? "
                                "[12.500000, 2024-03-05, C3, " + kStore + "]",
                                data::InventoryRowsSql(QDate(2024, 3, 5), kStore)}));
  EXPECT_EQ(Cell(2, 5), "12");
}

}  // namespace
