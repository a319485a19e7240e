/*
 * Tests the login workflow against a seeded database. SetUp adds the user MARIA, two stations of
 * one store and one of another store, two components and an inventory of that date, then clears
 * the statement trace so each test sees only what its own login runs. The successful login is
 * checked through the exact statement order, the session, the window title, the panel and the
 * grid. Failures are table-driven by message and focused control. Further tests cover a user at no
 * station, quotes in names, repeated attempts and the access rule alone.
 */
#include "WorkflowFixture.h"
#include "app/Login.h"

namespace {

const QString kStore = "11222333000144";

class LoginTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    AddUser("MARIA", "SEGRED");
    // Stored in lower case; the station query compares upper(USUARIO), so MARIA still finds
    // station 01.
    AddStation("01", "maria", kStore, "03/10/24");
    AddStation("02", "JOAO", kStore, "01/05/24");
    AddStation("09", "PEDRO", "99888777000166", "01/05/24");
    AddComponent("A1", "ACIDO BORICO");
    AddComponent("C3", "CAFEINA");
    AddInventory("03/10/24", kStore, {"A1", "C3"});
    // Without this the seeding statements would sit in front of every expected trace.
    trace.clear();
  }
};

TEST_F(LoginTest, SuccessfulLoginFillsTheSessionAndShowsTheInventory) {
  Login("maria", "segred");
  EXPECT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  // Order: user lookup, the user's stations, the date written back store-wide, then that
  // inventory's rows. "03/10/24" is read as month/day/year, so 10 March 2024.
  const QStringList expected = {
      data::kUsuariosSql,
      data::EstacoesOfUserSql("MARIA"),
      "Update ESTACOES set BALANCOCORRENTE = '03/10/24' where CNPJ = '11222333000144'",
      data::InventoryRowsSql(QDate(2024, 3, 10), kStore),
  };
  EXPECT_EQ(trace, expected);
  const TSessionState &s = SessionState();
  EXPECT_EQ(s.UserName, "MARIA");
  EXPECT_EQ(s.StationCode, "01");
  EXPECT_EQ(s.StoreCnpj, kStore);
  EXPECT_EQ(s.CurrentInventoryDate, QDate(2024, 3, 10));
  EXPECT_EQ(form->windowTitle(),
            "  INVENTÁRIOS  CNPJ: 11222333000144  Usuário: \"MARIA\" (01)  Invent. corrente: " + Shown("10/03/24"));
  EXPECT_FALSE(form->PainelLogin->isVisible());
  EXPECT_TRUE(form->EditNome->text().isEmpty());
  EXPECT_TRUE(form->EditSenhaU->text().isEmpty());
  EXPECT_EQ(form->CancelButton(), form->BitBtn2);
  EXPECT_EQ(QApplication::focusWidget(), form->EditPesqComBal);
  ASSERT_EQ(GridRows(), 2);
  EXPECT_EQ(Cell(0, 2), "ACIDO BORICO");
  EXPECT_EQ(Cell(1, 1), "C3");
  // Every station of the store now carries the date.
  const auto r = Query("select count(*) from ESTACOES where CNPJ = '11222333000144' and BALANCOCORRENTE = '03/10/24'");
  // Stations 01 and 02 share the store, hence 2; station 09 belongs to another CNPJ and is left
  // alone.
  EXPECT_EQ(data::ValueToText(r.rows[0][0]), "2");
}

TEST_F(LoginTest, NameBoxIsUpperCasedOnLeaving) {
  form->EditNome->setFocus();
  form->EditNome->setText("maria é");
  PressKey(Qt::Key_Return);
  EXPECT_EQ(form->EditNome->text(), "MARIA é");
}

struct FailureCase {
  const char *name;
  QString user, password;
  QString message;
  const char *focus;
};

class LoginFailure : public LoginTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoginFailure, ShowsItsMessageAndFocus) {
  AddUser("JOSE", "X", "1234567");  // seven characters: never authorised
  AddUser("ANA", "", "ABCDEFGZ");   // 'Z' - 9 = 'Q': not 'A'
  trace.clear();
  const FailureCase &c = GetParam();
  Login(c.user, c.password);
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].title, "Contorle de Estoque");
  EXPECT_EQ(boxes.Seen()[0].text, c.message);
  // The focused control is identified by its object name, as given in the case table.
  EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focus);
  EXPECT_TRUE(form->PainelLogin->isVisible());
  // Every failure ends after the user lookup: no station, update or inventory statement runs.
  for (const QString &sql : trace) EXPECT_TRUE(sql.startsWith("select USUARIO")) << sql.toStdString();
  EXPECT_TRUE(SessionState().StoreCnpj.isEmpty());
  // The title stays as it was before login, because no session was filled.
  EXPECT_EQ(form->windowTitle(), "Balanços");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoginFailure,
    ::testing::Values(FailureCase{"EmptyName", "", "x", "Não foi informado o Nome do Usuário.", "EditNome"},
                      FailureCase{"UnknownName", "fulano", "x", "Usuário FULANO não autorizado", "EditNome"},
                      FailureCase{"WrongPassword", "maria", "errada", "Senha incorreta. Tente novamente.", "EditSenhaU"},
                      FailureCase{"SevenCharacterAccess", "jose", "x", "Usuário JOSE não autorizado", "EditNome"},
                      FailureCase{"AccessForAnotherLetter", "ana", "", "Usuário ANA não autorizado", "EditNome"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoginTest, UserAtNoStationLogsInWithoutWritingTheDateBack) {
  AddUser("LUCAS", "1");
  Exec("update ESTACOES set BALANCOCORRENTE = null where CNPJ = '99888777000166'");
  AddStation("07", "OUTRO", "", "01/05/24");
  trace.clear();
  Login("lucas", "1");
  EXPECT_TRUE(boxes.Seen().empty());
  // User lookup, station lookup and inventory query, with no update between them, since no store
  // was found.
  ASSERT_EQ(trace.size(), 3) << trace.join("\n").toStdString();
  EXPECT_EQ(trace[1], data::EstacoesOfUserSql("LUCAS"));
  EXPECT_TRUE(trace[2].startsWith(data::kBalancosSql));
  EXPECT_EQ(form->windowTitle(), "  INVENTÁRIOS  CNPJ:   Usuário: \"LUCAS\" ()  Nenhum inventário selecionado");
  EXPECT_EQ(GridRows(), 0);
  // The station without a store kept its date.
  const auto r = Query("select BALANCOCORRENTE from ESTACOES where ESTACAO = '07'");
  // The date comes back in ISO form, which shows it was never rewritten.
  EXPECT_EQ(data::ValueToText(r.rows[0][0]), "2024-01-05");
}

TEST_F(LoginTest, QuoteInTheNameNeverChangesAStatement) {
  AddUser("D'AVILA", "Q");
  AddStation("05", "d'avila", kStore, "03/10/24");
  trace.clear();
  // The quote is doubled inside the literal, so the name is compared as typed, upper-cased.
  Login("d'avila", "q");
  EXPECT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();
  ASSERT_GE(trace.size(), 2);
  EXPECT_TRUE(trace[1].endsWith("where upper(USUARIO) = 'D''AVILA'")) << trace[1].toStdString();
  EXPECT_EQ(SessionState().StationCode, "05");
  EXPECT_EQ(SessionState().UserName, "D'AVILA");
  // A name made to break out of its quotes is just a name that is not there.
  form->PainelLogin->show();
  // The injected text is treated as a whole name; the message shows it upper-cased as an unknown
  // user.
  Login("x' or '1'='1", "q");
  EXPECT_EQ(boxes.Texts().value(0), "Usuário X' OR '1'='1 não autorizado");
}

// The failed attempt leaves its access string in the session; the next login must replace it, not
// reuse it.
TEST_F(LoginTest, SecondAttemptIsJudgedOnItsOwnAccessString) {
  AddUser("JOSE", "X", "1234567");
  Login("jose", "x");
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(SessionState().AccessString, "1234567");
  Login("maria", "segred");
  EXPECT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(SessionState().StoreCnpj, kStore);
  EXPECT_EQ(SessionState().AccessString, "1234567VXYZ");
}

// 'S' is 83; 83 - 9 = 74 = 'J'. 'T' gives 'K', and a seven-character string has no eighth
// character. In the last case 0x08 - 9 wraps to 0xFF.
TEST(AccessRule, EighthCharacterMinusNineIsTheFirstLetter) {
  EXPECT_TRUE(AccessRuleAllows("xxxxxxxS", "JOAO"));
  EXPECT_TRUE(AccessRuleAllows("xxxxxxxSmore", "J"));
  EXPECT_FALSE(AccessRuleAllows("xxxxxxS", "JOAO"));
  EXPECT_FALSE(AccessRuleAllows("xxxxxxxT", "JOAO"));
  EXPECT_TRUE(AccessRuleAllows(QString("xxxxxxx") + QChar(0x08), QString(QChar(0xFF))));  // wraps modulo 256
}

}  // namespace
