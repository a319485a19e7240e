// Where a count typed after each workflow lands: search, Enter, digits, Down must write QDE of the
// found row and leave its store (LOJA) alone, whatever the window did before.
#include "WorkflowFixture.h"
#include "app/BalancosGridModel.h"

#include <QComboBox>
#include <QLocale>

#include <functional>

namespace {

const QString kStore = "11222333000144";

class CountLandingTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    AddUser("MARIA", "SEGRED");
    AddStation("01", "MARIA", kStore, "03/05/24");
    const QStringList names = {"ACIDO BORICO", "BICARBONATO", "CAFEINA", "DIPIRONA"};
    QStringList codes;
    for (int i = 0; i < names.size(); ++i) {
      codes << QString("C%1").arg(i + 1);
      AddComponent(codes.last(), names[i]);
    }
    // The store gets two inventory dates, so the window has more than one to choose from.
    AddInventory("01/02/24", kStore, codes);
    AddInventory("03/05/24", kStore, codes);
    Login("maria", "segred");
    ASSERT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  }
};

// A named step run on the window before the count is typed.
struct Workflow {
  const char *name;
  std::function<void()> run;
};

TEST_F(CountLandingTest, SearchEnterDigitsDownWritesTheQuantityAfterEveryWorkflow) {
  const std::vector<Workflow> workflows = {
      {"login", [] {}},
      {"choosing", [this] {
         auto &f = *form;
         f.BitBtn5->click();
         f.DBLookupComboBox1->setCurrentIndex(0);
         f.BitBtn13->click();
       }},
      {"creating", [this] {
         auto &f = *form;
         f.BitBtn9->click();
         f.MaskEdit1->setText(FormatShortDate(QDate(2024, 7, 1)));
         f.BitBtn11->click();
       }},
      {"compacting", [this] {
         auto &f = *form;
         // Every quantity is set before BitBtn3 is clicked.
         Exec("update BALANCOS set QDE = 1");
         f.BitBtn3->click();
       }},
      {"deleting", [this] { form->BitBtn1->click(); }},
      {"escape", [this] {
         auto &f = *form;
         f.DBGrid1->setFocus();
         f.DBGrid1->setCurrentIndex(f.DBGrid1->model()->index(0, 3));
         // A digit typed into the quantity, then cancelled.
         TypeText("9");
         PressKey(Qt::Key_Escape);
       }},
      {"error box", [this] {
         auto &f = *form;
         f.DBGrid1->setFocus();
         f.DBGrid1->setCurrentIndex(f.DBGrid1->model()->index(0, 3));
         // A refused letter raises a box that the watcher answers. Escape then cancels the edit.
         TypeText("x");
         PressKey(Qt::Key_Down);
         PressKey(Qt::Key_Escape);
       }},
  };
  // Counts start at 11 and rise by one per workflow, so each write differs from the one before it.
  int count = 10;
  for (const auto &w : workflows) {
    SCOPED_TRACE(w.name);
    w.run();
    Settle();
    ASSERT_TRUE(form->isVisible());
    // The date is read after the step, since the step may change which inventory is open.
    const QDate date = SessionState().CurrentInventoryDate;
    ASSERT_GT(GridRows(), 2);
    form->EditPesqComBal->setFocus();
    form->EditPesqComBal->clear();
    TypeText("CAF");
    PressKey(Qt::Key_Return);
    // After Return the cursor must stand on the quantity column, so the digits go there.
    EXPECT_EQ(form->DBGrid1->currentIndex().column(), TBalancosGridModel::QuantityColumn());
    TypeText(QString::number(++count));
    PressKey(Qt::Key_Down);
    Settle();
    const auto rows = Query("select QDE, LOJA from BALANCOS where CODIGO = 'C3' and DATABALANCO = '" +
                            date.toString("MM/dd/yy") + "'").rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(data::ValueToText(rows[0][0]), QString::number(count) + ".000000");
    EXPECT_EQ(rows[0][1], data::Value(kStore));
    // No row at all may have moved to another store.
    EXPECT_EQ(Query("select count(*) from BALANCOS where LOJA <> '" + kStore + "'").rows[0][0], data::Value(std::int64_t(0)));
  }
}

}  // namespace
