// Leaving the program never drops what is typed: "Sair", closing the window, Esc, SIGTERM and SIGINT
// all post the row in editing first.
#include "WorkflowFixture.h"

#include "app/AppConfig.h"
#include "app/EntrySequence.h"
#include "app/Messages.h"
#include "app/TApplication.h"

#include <QTimer>

#include <csignal>
#include <functional>
#include <optional>
#include <ostream>
#include <unistd.h>

namespace {

const QString kStore = "11222333000144";

void Seed(const std::function<int(const QString &)> &exec) {
  exec("insert into USUARIOS (USUARIO, SENHA, ACESSO) values ('" + EncodeCredential("MARIA").replace("'", "''") +
       "', '" + EncodeCredential("SEGRED") + "', '1234567VXYZ')");
  exec("insert into ESTACOES (ESTACAO, USUARIO, CNPJ, BALANCOCORRENTE) values ('01', 'MARIA', '" + kStore +
       "', '03/05/24')");
  exec("insert into DATASBAL (DATABALANCO, LOJA) values ('03/05/24', '" + kStore + "')");
  for (const char *code : {"C1", "C2", "C3"}) {
    exec(QString("insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID) values ('%1', 'ITEM %1', 'MP', 'G')").arg(code));
    exec(QString("insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values ('03/05/24', '%1', 'G', '%2')")
             .arg(code, kStore));
  }
}

class LeavingTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    Seed([this](const QString &sql) { return Exec(sql); });
    Login("maria", "segred");
    ASSERT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  }
  QString Quantity(const QString &code) {
    return data::ValueToText(Query("select QDE from BALANCOS where CODIGO = '" + code + "'").rows[0][0]);
  }
};

struct LeaveCase {
  const char *name;
  std::function<void(TFormRelatAdministrativo &)> leave;
};

class LeaveWithARowInEditing : public LeavingTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveWithARowInEditing, PostsItFirst) {
  form->DBGrid1->setFocus();
  form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(1, 3));
  TypeText("8");  // still in the cell's editor
  GetParam().leave(*form);
  Settle();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Quantity("C2"), "8.000000");
  EXPECT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, LeaveWithARowInEditing,
                         ::testing::Values(LeaveCase{"Sair", [](auto &f) { f.BitBtn2->click(); }},
                                           LeaveCase{"CloseWindow", [](auto &f) { f.close(); }},
                                           LeaveCase{"EscFromTheSearchBox", [](auto &f) {
                                             PressKey(Qt::Key_Return);  // the cell takes the text
                                             f.EditPesqComBal->setFocus();
                                             PressKey(Qt::Key_Escape);  // "Sair"
                                           }}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LeavingTest, ARefusedTextAsksBeforeLeavingAndStaysOnVoltar) {
  form->DBGrid1->setFocus();
  form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(0, 3));
  TypeText("1x");
  boxes.SetAnswers({QMessageBox::Cancel});
  form->BitBtn2->click();
  Settle();
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text, "1 contagem não está salva no servidor.");
  EXPECT_TRUE(form->isVisible());
  boxes.SetAnswers({QMessageBox::Discard});
  form->BitBtn2->click();
  Settle();
  EXPECT_FALSE(form->isVisible());
}

// The real program, sent a termination signal with a count still in its cell's editor: the count is
// written and the run ends with 0. Also when a box is open at that moment: the box goes as its Esc
// would, then the window, instead of the window hiding under the box's own event loop.
struct SignalCase {
  int signal;
  bool underABox;
};
void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.signal << (c.underABox ? " under a box" : ""); }

class TerminationSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignal, WritesTheCountAndEndsWithZero) {
  testsupport::ResetDatabase();
  data::Connection db;
  db.Open(testsupport::Params());
  Seed([&db](const QString &sql) { return db.Execute(sql); });
  QTemporaryDir program, suite;
  QFile ini(program.filePath("VELTRANO.INI"));
  ini.open(QIODevice::WriteOnly);
  ini.write("IP DO SERVIDOR CENTRAL.........................: \r\n");
  ini.close();
  AppConfig() = TAppConfig{};
  SessionState() = TSessionState{};
  const SignalCase param = GetParam();
  // Boxes are answered by this test itself when it puts one up; any other is a failure.
  std::optional<BoxWatcher> boxes;
  if (!param.underABox) boxes.emplace();
  bool typed = false, boxShown = false, boxGone = false;
  QTimer driver;
  driver.setInterval(50);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    TFormRelatAdministrativo *form = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *f = dynamic_cast<TFormRelatAdministrativo *>(w); f && f->isVisible()) form = f;
    if (!form || typed || !form->EditNome->isVisible()) return;
    // Keys go to the active window's focused control: wait until the window is active.
    if (!form->isActiveWindow()) {
      form->activateWindow();
      return;
    }
    typed = true;
    form->EditNome->setFocus();
    form->EditNome->clear();
    TypeText("MARIA");
    PressKey(Qt::Key_Return);
    TypeText("SEGRED");
    PressKey(Qt::Key_Return);
    PressKey(Qt::Key_Return);
    form->DBGrid1->setFocus();
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(2, 3));
    TypeText("6");
    if (!param.underABox) {
      kill(getpid(), param.signal);
      return;
    }
    // The signal comes once the box is up; the box's loop runs until something closes it. Without a
    // window manager nothing is active and a box has no owner: it outlives the window it covers.
    QTimer::singleShot(0, [&] {
      QMessageBox box(QMessageBox::Information, ApplicationTitle(), QStringLiteral("Uma caixa aberta"),
                      QMessageBox::Ok);
      box.exec();
      boxGone = true;
    });
  });
  QTimer signaller;
  signaller.setInterval(20);
  QObject::connect(&signaller, &QTimer::timeout, [&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (boxShown || !box || !box->isVisible() || box->text() != QStringLiteral("Uma caixa aberta")) return;
    boxShown = true;
    kill(getpid(), param.signal);
  });
  driver.start();
  if (param.underABox) signaller.start();
  const int code = RunBalancos(*static_cast<TApplication *>(QApplication::instance()),
                               {program.path() + "/", suite.path() + "/", {}});
  driver.stop();
  signaller.stop();
  EXPECT_TRUE(typed);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(boxShown, param.underABox);
  EXPECT_EQ(boxGone, param.underABox);
  if (boxes) {
    EXPECT_TRUE(boxes->Seen().empty()) << boxes->Texts().join("|").toStdString();
  }
  EXPECT_EQ(data::ValueToText(db.Query("select QDE from BALANCOS where CODIGO = 'C3'").rows[0][0]), "6.000000");
}

INSTANTIATE_TEST_SUITE_P(Table, TerminationSignal,
                         ::testing::Values(SignalCase{SIGTERM, false}, SignalCase{SIGINT, false},
                                           SignalCase{SIGTERM, true}, SignalCase{SIGINT, true}),
                         [](const auto &info) {
                           return std::string(info.param.signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                                  (info.param.underABox ? "UnderABox" : "");
                         });

}  // namespace
