// The server stopped in the middle of a count and started again: the counts typed meanwhile are all
// written once it is back, in order and once each, and the window answers all along.
#include "WorkflowFixture.h"

#include <QElapsedTimer>
#include <QProcess>

namespace {

const QString kStore = "11222333000144";

QString Server(const QString &command, const QString &state) {
  QProcess p;
  p.start(PROJECT_SOURCE_DIR "/scripts/fbserver", {command, state});
  p.waitForFinished(120000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class ServerOutageTest : public WorkflowTest {
 protected:
  void SetUp() override {
    host = Server("start", state.path());
    ASSERT_FALSE(host.isEmpty());
    Start(dm, host);
    AddUser("MARIA", "SEGRED");
    AddStation("01", "MARIA", kStore, "03/05/24");
    QStringList codes;
    for (int i = 1; i <= 6; ++i) {
      codes << QString("C%1").arg(i);
      AddComponent(codes.last(), QString("ITEM %1").arg(i));
    }
    AddInventory("03/05/24", kStore, codes);
    Login("maria", "segred");
    ASSERT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  }
  void TearDown() override {
    WorkflowTest::TearDown();
    Server("stop", state.path());
  }
  // Types a count into a row's quantity and moves down; returns how long the window was busy.
  qint64 Count(int row, const QString &digits) {
    form->DBGrid1->setFocus();
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(row, 3));
    QElapsedTimer busy;
    busy.start();
    TypeText(digits);
    PressKey(Qt::Key_Down);
    return busy.elapsed();
  }

  QTemporaryDir state;
  QString host;
};

TEST_F(ServerOutageTest, CountsTypedWhileTheServerIsAwayAreWrittenWhenItComesBack) {
  Count(0, "1");
  ASSERT_FALSE(form->Offline());

  Server("stop", state.path());
  qint64 longest = 0;
  for (int row = 1; row <= 4; ++row) longest = std::max(longest, Count(row, QString::number(row + 1)));
  EXPECT_TRUE(form->Offline());
  EXPECT_TRUE(form->windowTitle().contains("sem conexão")) << form->windowTitle().toStdString();
  EXPECT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  EXPECT_EQ(dm.Balancos.ChangeCount(), 4);
  // Every count stays on screen where it was typed.
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(Cell(row, 3), QString::number(row + 1));
  // Well inside the attach bound: a stopped server refuses at once.
  EXPECT_LT(longest, data::kConnectTimeoutSeconds * 1000);

  ASSERT_EQ(Server("start", state.path()), host);
  QElapsedTimer waited;
  waited.start();
  while ((form->Offline() || dm.Balancos.ChangeCount() > 0) && waited.elapsed() < 60000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_FALSE(form->Offline());
  EXPECT_FALSE(form->windowTitle().contains("sem conexão"));
  EXPECT_EQ(dm.Balancos.ChangeCount(), 0);
  const auto rows = Query("select CODIGO, QDE, LOJA from BALANCOS order by CODIGO").rows;
  ASSERT_EQ(rows.size(), 6u);  // none twice, none lost
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(data::ValueToText(rows[i][1]), QString("%1.000000").arg(i + 1)) << i;
    EXPECT_EQ(rows[i][2], data::Value(kStore));
  }
  EXPECT_TRUE(data::IsNull(rows[5][1]));
  EXPECT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
}

}  // namespace
