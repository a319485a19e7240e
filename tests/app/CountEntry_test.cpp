// Counting in the grid and searching, through the real window and real Firebird.
#include "WorkflowFixture.h"
#include "app/BalancosGridModel.h"
#include "app/DBGrid.h"

#include <QHeaderView>
#include <QLocale>
#include <QRegularExpression>

namespace {

// kOther is not a known store until a test adds a station for it.
const QString kStore = "11222333000144";
const QString kOther = "99888777000166";

// The fixture has one user and one station at kStore dated 03/05/24, with six components in that
// inventory. After login the grid must show six rows and no box must have appeared. The trace is
// then cleared, so each test sees only its own statements.
class CountEntryTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    AddUser("MARIA", "SEGRED");
    AddStation("01", "MARIA", kStore, "03/05/24");
    // The names are in alphabetical order, so row i holds code C(i+1): C2 is row 1.
    const QStringList names = {"ACIDO BORICO", "BICARBONATO", "CAFEINA", "DIPIRONA", "EXTRATO SECO", "FENOL"};
    QStringList codes;
    for (int i = 0; i < names.size(); ++i) {
      codes << QString("C%1").arg(i + 1);
      AddComponent(codes.last(), names[i]);
    }
    AddInventory("03/05/24", kStore, codes);
    Login("maria", "segred");
    ASSERT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
    ASSERT_EQ(GridRows(), 6);
    trace.clear();
  }
  // The trace is cleared after the cell is chosen, so only what the typing and the keys that
  // follow cause gets recorded.
  void EditCell(int row, int column, const QString &text) {
    form->DBGrid1->setFocus();
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(row, column));
    Settle();
    trace.clear();
    TypeText(text);
  }
  // Reads QDE straight from the table. An empty quantity reads as "NULL", a set one with six
  // decimals, for example "12.500000".
  QString Quantity(const QString &code) {
    const auto r = Query("select QDE from BALANCOS where CODIGO = '" + code + "'");
    return r.rows.empty() ? "absent" : data::ValueToText(r.rows[0][0]);
  }
};

TEST_F(CountEntryTest, GridHasTheColumnsOfTheInventory) {
  const QStringList titles = {"CNPJ", "Código", "Componente / Produto", "Quantidade", "Unid."};
  const int widths[] = {100, 70, 387, 125, 43};
  auto *model = form->DBGrid1->model();
  ASSERT_EQ(model->columnCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), titles[i]);
    EXPECT_EQ(form->DBGrid1->columnWidth(i), widths[i]);
  }
  // Only CNPJ and Quantidade can be edited.
  const bool editable[] = {true, false, false, true, false};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(bool(model->flags(model->index(0, i)) & Qt::ItemIsEditable), editable[i]) << i;
  EXPECT_EQ(Cell(0, 0), kStore);
  EXPECT_EQ(Cell(2, 2), "CAFEINA");
  EXPECT_EQ(Cell(2, 4), "G");
  // An uncounted quantity shows as empty text.
  EXPECT_EQ(Cell(2, 3), "");
}

TEST_F(CountEntryTest, TypingACountAndMovingDownSendsOneUpdateThenTheReRead) {
  EditCell(1, 3, Num("12,5"));
  // Typing alone sends nothing. The write waits until the row is left.
  EXPECT_TRUE(trace.isEmpty());
  PressKey(Qt::Key_Down);
  Settle();
  EXPECT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  // The update is keyed on date, code and store, and is followed by a re-read of the inventory
  // rows. The station's 03/05/24 became the parameter 2024-03-05.
  EXPECT_EQ(trace, QStringList({"update BALANCOS set QDE = ? where DATABALANCO = ? and CODIGO = ? and LOJA = ? "
                                "[12.500000, 2024-03-05, C2, " + kStore + "]",
                                data::InventoryRowsSql(QDate(2024, 3, 5), kStore)}));
  EXPECT_EQ(Quantity("C2"), "12.500000");
  EXPECT_EQ(Cell(1, 3), Num("12,5"));
  EXPECT_EQ(form->DBGrid1->currentIndex().row(), 2);
  // RecNo is 1-based, so grid row 2 is record 3.
  EXPECT_EQ(dm.Balancos.RecNo(), 3);
}

// A count written and read back changes its row only: the view is not rebuilt (its scroll position,
// current cell and any open editor elsewhere stay).
TEST_F(CountEntryTest, APostChangesItsRowWithoutRebuildingTheView) {
  auto *model = form->DBGrid1->model();
  bool reset = false;
  QList<int> changedRows;
  QObject::connect(model, &QAbstractItemModel::modelReset, [&] { reset = true; });
  QObject::connect(model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex &from, const QModelIndex &) { changedRows << from.row(); });
  EditCell(1, 3, "4");
  PressKey(Qt::Key_Down);
  Settle();
  EXPECT_EQ(Quantity("C2"), "4.000000");
  EXPECT_FALSE(reset);
  ASSERT_FALSE(changedRows.isEmpty());
  // Every dataChanged signal starts at row 1, the edited row.
  for (int row : changedRows) EXPECT_EQ(row, 1);
  EXPECT_EQ(form->DBGrid1->currentIndex(), model->index(2, 3));
}

TEST_F(CountEntryTest, ClearingAQuantityWritesAnEmptyOne) {
  Exec("update BALANCOS set QDE = 4 where CODIGO = 'C1'");
  // QDE is changed behind the window, then the rows are reopened so the grid shows 4.
  dm.OpenInventoryRows(QDate(2024, 3, 5), kStore);
  form->DBGrid1->setFocus();
  form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 3));
  trace.clear();
  PressKey(Qt::Key_F2);
  // F2 opened the editor. Its text is emptied through the text property of the focused widget.
  QApplication::focusWidget()->setProperty("text", QString());
  PressKey(Qt::Key_Down);
  // Exactly two statements: the update and the re-read.
  ASSERT_EQ(trace.size(), 2) << trace.join("\n").toStdString();
  EXPECT_TRUE(trace[0].startsWith("update BALANCOS set QDE = ? where")) << trace[0].toStdString();
  // The emptied text is written as SQL NULL, not zero.
  EXPECT_EQ(Quantity("C1"), "NULL");
}

TEST_F(CountEntryTest, EscCancelsTheRowEditAndSendsNothing) {
  EditCell(0, 3, "7");
  PressKey(Qt::Key_Escape);  // cancels the row, not the window
  PressKey(Qt::Key_Down);
  EXPECT_TRUE(trace.isEmpty()) << trace.join("\n").toStdString();
  EXPECT_EQ(Quantity("C1"), "NULL");
  EXPECT_TRUE(form->isVisible());  // Esc in an edit never reached "Sair"
}

// The row indicator marks the dataset's current row, and how it stands: an arrow while browsed, an
// I-beam while edited, a star on a new row. Checked on the painted header: ink in the marked row's
// section, none in the others, and a different glyph for each state.
TEST_F(CountEntryTest, RowIndicatorMarksTheCurrentRowAndHowItStands) {
  QHeaderView *header = form->DBGrid1->verticalHeader();
  auto painted = [&] {
    Settle();
    return header->grab().toImage();
  };
  // The dark pixels of a row's section, as a set of offsets inside it.
  auto ink = [&](const QImage &image, int row) {
    QList<QPoint> dots;
    // The first and last pixel rows and the outer columns are skipped so borders are not counted.
    // A pixel with a gray value below 80 counts as ink.
    const int top = header->sectionViewportPosition(row), height = header->sectionSize(row);
    for (int y = top + 1; y < top + height - 1; ++y)
      for (int x = 1; x < image.width() - 1; ++x)
        if (qGray(image.pixel(x, y)) < 80) dots << QPoint(x, y - top);
    return dots;
  };
  using Mark = TDBGrid::RowMark;
  // Choosing the cell with empty text leaves the row browsed, so its mark is Current.
  EditCell(2, 3, "");
  EXPECT_EQ(form->DBGrid1->IndicatedRow(), std::make_pair(2, Mark::Current));
  QImage image = painted();
  const auto arrow = ink(image, 2);
  // More than five dark pixels counts as a glyph.
  EXPECT_GT(arrow.size(), 5);
  for (int other : {0, 1, 3, 5}) EXPECT_TRUE(ink(image, other).isEmpty()) << other;

  // One typed character puts the row into editing.
  TypeText("7");
  EXPECT_EQ(form->DBGrid1->IndicatedRow(), std::make_pair(2, Mark::Editing));
  const auto beam = ink(painted(), 2);
  EXPECT_GT(beam.size(), 5);
  EXPECT_NE(beam, arrow);

  PressKey(Qt::Key_Escape);  // cancels the row's edit
  EXPECT_EQ(form->DBGrid1->IndicatedRow(), std::make_pair(2, Mark::Current));
  EXPECT_EQ(ink(painted(), 2), arrow);

  // Insert appends a seventh row, and the mark moves to it: row 2 loses its ink.
  PressKey(Qt::Key_Insert);
  ASSERT_EQ(GridRows(), 7);
  EXPECT_EQ(form->DBGrid1->IndicatedRow(), std::make_pair(6, Mark::Inserting));
  image = painted();
  const auto star = ink(image, 6);
  EXPECT_GT(star.size(), 5);
  EXPECT_NE(star, arrow);
  EXPECT_NE(star, beam);
  EXPECT_TRUE(ink(image, 2).isEmpty());
  PressKey(Qt::Key_Escape);
}

TEST_F(CountEntryTest, ChangingTheCnpjToAKnownStoreMovesTheRow) {
  // This station makes kOther a known store.
  AddStation("02", "JOAO", kOther);
  EditCell(0, 0, kOther);
  PressKey(Qt::Key_Down);
  EXPECT_TRUE(trace.contains("update BALANCOS set LOJA = ? where DATABALANCO = ? and CODIGO = ? and LOJA = ? [" +
                             kOther + ", 2024-03-05, C1, " + kStore + "]"))
      << trace.join("\n").toStdString();
  // The re-read for kStore no longer has C1, so BICARBONATO moves up to row 0.
  EXPECT_EQ(GridRows(), 5);
  EXPECT_EQ(Cell(0, 2), "BICARBONATO");
}

// What a cell does not take is refused by its editor: a message in Portuguese, the editor stays open
// on the text (the row stays in editing), nothing is written and no bug report is made.
struct RefusedCase {
  // Suffix of the instantiated test's name.
  const char *name;
  int column;
  const char *typed;     // '#' stands for the decimal separator
  const char *message;   // start of the message
};

class RefusedEntry : public CountEntryTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedEntry, StaysInTheEditorWithAMessage) {
  // The locale's separator replaces '#', so the cases fail on their digits, not on the separator.
  const QString typed = QString::fromUtf8(GetParam().typed).replace(u'#', QLocale().decimalPoint());
  // All three leaving keys are tried in turn. Each must add exactly one box, and Escape cancels
  // the edit before the next round.
  for (int key : {Qt::Key_Down, Qt::Key_Return, Qt::Key_Tab}) {
    EditCell(0, GetParam().column, typed);
    const size_t before = boxes.Seen().size();
    PressKey(key);
    Settle();
    ASSERT_EQ(boxes.Seen().size(), before + 1) << key;
    EXPECT_TRUE(boxes.Seen().back().text.startsWith(QString::fromUtf8(GetParam().message)))
        << boxes.Seen().back().text.toStdString();
    EXPECT_EQ(boxes.Seen().back().icon, QMessageBox::Information);
    // WantsEscape means the grid still holds an edit that Esc would cancel.
    EXPECT_TRUE(form->DBGrid1->WantsEscape());
    EXPECT_TRUE(form->DBGrid1->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(form->DBGrid1->currentIndex(), form->DBGrid1->model()->index(0, GetParam().column));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), typed);
    PressKey(Qt::Key_Escape);
  }
  // After all rounds no update was sent, QDE is still NULL, and LOJA is still kStore.
  EXPECT_FALSE(trace.contains(QRegularExpression("^update"))) << trace.join("\n").toStdString();
  EXPECT_EQ(Quantity("C1"), "NULL");
  EXPECT_EQ(Query("select LOJA from BALANCOS where CODIGO = 'C1'").rows[0][0], data::Value(kStore));
}

// Quantities take at most 9 digits and 6 decimals, so sixteen digits and seven decimals are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedEntry,
    ::testing::Values(RefusedCase{"Letters", 3, "12a", "Quantidade inválida: \"12a\" não é um número."},
                      RefusedCase{"SixteenDigits", 3, "1234567890123456", "Quantidade inválida: \"1234567890123456\" tem mais de 9 dígitos"},
                      RefusedCase{"SevenDecimals", 3, "1#1234567", "Quantidade inválida:"},
                      RefusedCase{"TwoSeparators", 3, "1#2#3", "Quantidade inválida:"},
                      RefusedCase{"UnknownStore", 0, "99888777000166", "CNPJ \"99888777000166\" não é de nenhuma loja"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CountEntryTest, ARefusedCountCorrectedInPlaceIsWritten) {
  EditCell(1, 3, "7a");
  PressKey(Qt::Key_Down);
  Settle();
  ASSERT_EQ(boxes.Seen().size(), 1u);
  // The editor holds the refused text selected: typing replaces it.
  TypeText("7");
  PressKey(Qt::Key_Down);
  Settle();
  // Still one box: the corrected text is written without another message.
  EXPECT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(Quantity("C2"), "7.000000");
  EXPECT_EQ(form->DBGrid1->currentIndex().row(), 2);
}

TEST_F(CountEntryTest, CtrlDeleteAsksAndDeletesTheRow) {
  form->DBGrid1->setFocus();
  form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(2, 2));
  // The watcher answers the first Ctrl+Delete with Cancel and the second with Ok.
  boxes.SetAnswers({QMessageBox::Cancel, QMessageBox::Ok});
  PressKey(Qt::Key_Delete, Qt::ControlModifier);
  // Cancel keeps the row and sends nothing.
  EXPECT_TRUE(trace.isEmpty());
  PressKey(Qt::Key_Delete, Qt::ControlModifier);
  ASSERT_EQ(boxes.Seen().size(), 2u);
  EXPECT_EQ(boxes.Seen()[1].title, "Confirm");
  EXPECT_EQ(boxes.Seen()[1].text, "Delete record?");
  EXPECT_EQ(boxes.Seen()[1].buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(trace, QStringList({"delete from BALANCOS where DATABALANCO = ? and CODIGO = ? and LOJA = ? [2024-03-05, C3, " +
                                    kStore + "]",
                                data::InventoryRowsSql(QDate(2024, 3, 5), kStore)}));
  EXPECT_EQ(Quantity("C3"), "absent");
  EXPECT_EQ(GridRows(), 5);
}

TEST_F(CountEntryTest, NewRowsCannotBePosted) {
  form->DBGrid1->setFocus();
  form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(5, 3));
  // Down from the last row appends an empty row. Up leaves it untouched, which drops it without a
  // message.
  PressKey(Qt::Key_Down);  // a new empty row
  EXPECT_EQ(GridRows(), 7);
  PressKey(Qt::Key_Up);  // left untouched: dropped
  EXPECT_EQ(GridRows(), 6);
  EXPECT_TRUE(boxes.Seen().empty());
  form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 3));
  // Insert adds a row. Typing 5 and leaving tries to post it, which fails on the empty DATABALANCO
  // before any SQL is sent: one box and an empty trace.
  PressKey(Qt::Key_Insert);
  EXPECT_EQ(GridRows(), 7);
  TypeText("5");
  PressKey(Qt::Key_Up);
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text, "EDatabaseError: Field 'DATABALANCO' must have a value");
  EXPECT_TRUE(trace.isEmpty()) << trace.join("\n").toStdString();
}

TEST_F(CountEntryTest, SearchMovesToTheNearestNameCaseSensitively) {
  struct {
    QString text;
    int row;
  } cases[] = {{"CAF", 2}, {"D", 3}, {"", 0}, {"caf", 5}, {"ZZZ", 5}, {"EXTRATO SECO", 4}};
  for (const auto &c : cases) {
    form->EditPesqComBal->setFocus();
    form->EditPesqComBal->setText(c.text);
    EXPECT_EQ(dm.Balancos.RecNo(), c.row + 1) << c.text.toStdString();
    EXPECT_EQ(form->DBGrid1->currentIndex().row(), c.row) << c.text.toStdString();
  }
  // Searching moves the cursor only and sends no SQL.
  EXPECT_TRUE(trace.isEmpty());
  form->EditPesqComBal->setFocus();
  // Return in the search field hands focus to the grid.
  PressKey(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), form->DBGrid1);
}

TEST_F(CountEntryTest, SearchingWithNoInventoryOpenIsReported) {
  dm.Balancos.Close();
  form->EditPesqComBal->setText("A");
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_TRUE(boxes.Seen()[0].text.endsWith("Cannot perform this operation on a closed dataset")) << boxes.Seen()[0].text.toStdString();
}

// RecNo is 1-based, so even records are grid rows 1, 3 and 5. Those rows get grey 247, or 235 with
// the tooltip text colour when selected. Odd records keep the default background.
TEST(RowColours, EvenRowsAreLightGreyAndTheirCurrentCellDarker) {
  const QColor base = QStyleOptionViewItem().backgroundBrush.color();
  for (int recNo = 1; recNo <= 6; ++recNo) {
    for (bool selected : {false, true}) {
      QStyleOptionViewItem option;
      TDBGridDelegate::DBGrid1DrawColumnCell(recNo, selected, option);
      if (recNo % 2 == 1) {
        EXPECT_EQ(option.backgroundBrush.color(), base) << recNo;
      } else {
        EXPECT_EQ(option.backgroundBrush.color(), selected ? QColor(235, 235, 235) : QColor(247, 247, 247)) << recNo;
        if (selected) {
          EXPECT_EQ(option.palette.color(QPalette::Text), QApplication::palette().color(QPalette::ToolTipText));
        }
      }
    }
  }
}

TEST(Quantity, TextAndParsingFollowTheSystemsSeparator) {
  // A Decimal is a mantissa with six decimal places: 12500000 is 12.5, and -3000000 is -3, shown
  // with no decimal part.
  EXPECT_EQ(TBalancosGridModel::QuantityText(data::Decimal{12500000, 6}), Num("12,5"));
  EXPECT_EQ(TBalancosGridModel::QuantityText(data::Decimal{-3000000, 6}), "-3");
  EXPECT_EQ(TBalancosGridModel::QuantityText(data::Value()), "");
  EXPECT_EQ(std::get<data::Decimal>(TBalancosGridModel::ParseQuantity(Num("12,5"))), (data::Decimal{12500000, 6}));
  // 0,000001 is the smallest step, mantissa 1.
  EXPECT_EQ(std::get<data::Decimal>(TBalancosGridModel::ParseQuantity(Num("0,000001"))), (data::Decimal{1, 6}));
  EXPECT_TRUE(data::IsNull(TBalancosGridModel::ParseQuantity("")));
  // These are refused: two separators, letters, seven decimals, a lone separator and ten digits.
  for (const char *bad : {"1,2,3", "abc", "1,0000001", ",", "1234567890"})
    EXPECT_THROW(TBalancosGridModel::ParseQuantity(Num(bad)), EConvertError) << bad;
  // The other separator is no separator.
  const QString other = QLocale().decimalPoint() == "," ? "12.5" : "12,5";
  EXPECT_THROW(TBalancosGridModel::ParseQuantity(other), EConvertError);
}

}  // namespace
