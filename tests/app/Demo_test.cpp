// The demo end to end: the demo database builder's accounts and catalogue, driven through the window.
#include "WorkflowFixture.h"

#include <QComboBox>
#include <QProcess>
#include <QRadioButton>

namespace {

// Runs the demo database builder from the build tree. It waits up to 300000 ms (five minutes) and
// fails with the builder's error output unless the exit code is 0.
class DemoTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    QProcess builder;
    builder.start(PROJECT_BINARY_DIR "/tools/mkdemodb/mkdemodb", {});
    ASSERT_TRUE(builder.waitForFinished(300000));
    ASSERT_EQ(builder.exitCode(), 0) << builder.readAllStandardError().toStdString();
    trace.clear();
  }
};

// Walks the demo data through the window in one session: log in, create an inventory, count,
// search, compact, choose the old inventory, then delete it. Each step relies on the state the
// step before left.
TEST_F(DemoTest, LoginCreateCountSearchCompactChooseDelete) {
  Login("maria", "1234");
  ASSERT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  const QString store = SessionState().StoreCnpj;
  EXPECT_EQ(store, "12345678000190");
  const QDate before = SessionState().CurrentInventoryDate;

  // Create 15/07/25 from the whole catalogue.
  form->BitBtn9->click();
  form->MaskEdit1->setText(Shown("15/07/25"));
  form->RB3->setChecked(true);
  form->BitBtn11->click();
  ASSERT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  // The grid must hold one row per component of group MP, and the demo has at least 300 of them.
  const int catalogue = static_cast<int>(std::get<std::int64_t>(Query("select count(*) from COMPONEN where GRUPO = 'MP'").rows[0][0]));
  EXPECT_GE(catalogue, 300);
  EXPECT_EQ(GridRows(), catalogue);
  EXPECT_TRUE(form->windowTitle().endsWith("Invent. corrente: " + Shown("15/07/25")));

  // Count two items.
  for (int row : {0, 1}) {
    form->DBGrid1->setFocus();
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(row, 3));
    TypeText(row == 0 ? Num("2,5") : "3");
    PressKey(Qt::Key_Down);
  }
  EXPECT_EQ(Cell(0, 3), Num("2,5"));
  EXPECT_EQ(Cell(1, 3), "3");

  // Search.
  form->EditPesqComBal->setFocus();
  TypeText("CAF");
  const int at = form->DBGrid1->currentIndex().row();
  EXPECT_TRUE(Cell(at, 2).startsWith("CAF")) << Cell(at, 2).toStdString();
  // The row above the hit sorts before "CAF", so the search lands on the first name that starts
  // with it.
  EXPECT_LT(Cell(at - 1, 2), QString("CAF"));

  // Compact: the two counted rows stay.
  form->BitBtn3->click();
  EXPECT_EQ(GridRows(), 2);

  // Choose the inventory that was current before.
  form->BitBtn5->click();
  const int index = form->DBLookupComboBox1->findText(FormatShortDate(before));
  ASSERT_GE(index, 0);
  form->DBLookupComboBox1->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, so the signal is emitted by hand, as a user's pick
  // would do.
  emit form->DBLookupComboBox1->activated(index);
  form->BitBtn13->click();
  EXPECT_EQ(SessionState().CurrentInventoryDate, before);

  // Delete it: the latest remaining one of the store becomes current.
  boxes.SetAnswers({QMessageBox::Yes});
  form->BitBtn1->click();
  const auto latest = Query("select max(DATABALANCO) from DATASBAL where LOJA = '" + store + "'").rows[0][0];
  ASSERT_TRUE(std::holds_alternative<QDate>(latest));
  EXPECT_EQ(SessionState().CurrentInventoryDate, std::get<QDate>(latest));
  EXPECT_NE(std::get<QDate>(latest), before);
  EXPECT_EQ(GridRows(), static_cast<int>(std::get<std::int64_t>(
                            Query("select count(*) from BALANCOS where LOJA = '" + store + "' and DATABALANCO = '" +
                                  data::SqlDate(std::get<QDate>(latest)) + "'").rows[0][0])));
  ASSERT_EQ(boxes.Seen().size(), 1u) << boxes.Texts().join("|").toStdString();
  EXPECT_TRUE(boxes.Seen()[0].text.startsWith("ATENÇÃO: Todo o inventário de "));
}

}  // namespace
