// Two stations of one store count the same inventory on the test server, each in its own window on
// its own connection.
#include <gtest/gtest.h>

#include "BoxWatcher.h"
#include "Keys.h"
#include "QtPrint.h"
#include "app/DBGrid.h"
#include "app/SessionState.h"
#include "app/UChKProt.h"
#include "app/UMirlon.h"
#include "data/udm.h"
#include "tests/support/FirebirdSandbox.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

// One station: its own program folder with a VELTRANO.INI, its own data module and connection, its
// own window, its saved copy of the session, and the SQL text sent through its connection.
struct Station {
  QTemporaryDir folder;
  data::TDM dm;
  std::unique_ptr<TFormRelatAdministrativo> form;
  TSessionState session;  // this station's copy of the process-wide record
  QStringList trace;

  // The INI is written before the window is built, because the window reads it from the folder
  // when it is created.
  void Start(const QString &host) {
    QFile ini(folder.filePath("VELTRANO.INI"));
    ini.open(QIODevice::WriteOnly);
    ini.write("IP DO SERVIDOR CENTRAL.........................: " + host.toUtf8() + "\r\n");
    ini.close();
    dm.DataModuleCreate(QString(), host);
    // Only the SQL text is kept and parameters are ignored; it is used below to count update
    // statements.
    dm.sqlcon1().SetMonitor([this](const QString &sql, const std::vector<data::Value> &) { trace << sql; });
    form = std::make_unique<TFormRelatAdministrativo>(folder.path() + "/");
    form->SetDataModule(&dm);
  }
  // Makes this station the one in front; the session record is the process's, so it travels along.
  void Activate(Station *previous) {
    // The previous station's live record, which its login may have changed, is saved before this
    // station's record replaces it.
    if (previous) previous->session = SessionState();
    SessionState() = session;
    form->show();
    form->raise();
    form->activateWindow();
    Settle();
  }
  void Count(int row, const QString &text) {
    form->DBGrid1->setFocus();
    form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(row, 3));
    TypeText(text);
    // Leaving the row posts the count; on the last row there is no row below, so it leaves upward.
    PressKey(row + 1 < form->DBGrid1->model()->rowCount() ? Qt::Key_Down : Qt::Key_Up);
    Settle();
  }
  QString Cell(int row) const { return form->DBGrid1->model()->index(row, 3).data().toString(); }
};

TEST(TwoStations, EachSeesTheOthersCountsAndNothingIsLost) {
  const QString host = testsupport::ServerHost();
  // "7" plus the milliseconds since the epoch modulo 10^13, zero-padded to 13 digits, gives a
  // 14-character store code that is new on each run. For example, 1717600000123 gives
  // "71717600000123".
  const QString store = QString("7%1").arg(QDateTime::currentMSecsSinceEpoch() % 10000000000000LL, 13, 10, QChar('0'));
  Station a, b;
  a.Start(host);
  b.Start(host);
  auto exec = [&](const QString &sql) { return a.dm.sqlcon1().Execute(sql); };
  // The last four digits make user names, station codes and item codes unique to this run on the
  // shared server.
  const QString tag = store.right(4);
  for (const QString &user : {"ANA" + tag, "BIA" + tag}) {
    // The access string is "1234567" plus the user's first letter moved up by 9: 'A' gives 'J' and
    // 'B' gives 'K'.
    exec("insert into USUARIOS (USUARIO, SENHA, ACESSO) values ('" + EncodeCredential(user) + "', '" +
         EncodeCredential("1") + "', '1234567" + QChar(user.at(0).unicode() + 9) + "')");
  }
  exec("insert into ESTACOES (ESTACAO, USUARIO, CNPJ, BALANCOCORRENTE) values ('A" + tag.right(2) + "', 'ANA" + tag + "', '" + store + "', '05/06/24')");
  exec("insert into ESTACOES (ESTACAO, USUARIO, CNPJ, BALANCOCORRENTE) values ('B" + tag.right(2) + "', 'BIA" + tag + "', '" + store + "', '05/06/24')");
  QStringList codes;
  for (int i = 0; i < 4; ++i) {
    codes << QString("T%1%2").arg(tag).arg(i);
    exec("insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID) values ('" + codes.last() + "', 'ITEM " + tag +
         QString(" %1', 'MP', 'G')").arg(i));
    exec("insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values ('05/06/24', '" + codes.last() + "', 'G', '" + store + "')");
  }
  exec("insert into DATASBAL (DATABALANCO, LOJA) values ('05/06/24', '" + store + "')");

  BoxWatcher boxes;
  auto login = [&](Station &s, Station *previous, const QString &name) {
    s.Activate(previous);
    s.form->EditNome->setText(name);
    s.form->EditSenhaU->setText("1");
    s.form->BotOkSenha->click();
    Settle();
    ASSERT_EQ(s.form->DBGrid1->model()->rowCount(), 4) << name.toStdString();
  };
  // The process record and both saved copies start blank, so each login fills in its own.
  SessionState() = TSessionState{};
  a.session = b.session = TSessionState{};
  login(a, nullptr, "ana" + tag);
  // Passing &a stores A's logged-in session before B's login overwrites the shared record.
  login(b, &a, "bia" + tag);
  ASSERT_TRUE(boxes.Seen().empty()) << boxes.Texts().join("|").toStdString();

  a.Activate(&b);
  a.Count(0, "5");
  EXPECT_EQ(a.Cell(0), "5");
  b.Activate(&a);
  // B's grid was loaded at its login, before A's count, so it shows nothing until it reads again.
  EXPECT_EQ(b.Cell(0), "");  // not read again yet
  b.Count(1, "7");
  EXPECT_EQ(b.Cell(0), "5");  // its post re-read the inventory
  EXPECT_EQ(b.Cell(1), "7");
  a.Activate(&b);
  a.Count(2, "3");
  EXPECT_EQ(a.Cell(1), "7");

  // B deletes the fourth row; A's count for it cannot be written and stays pending.
  b.Activate(&a);
  // One OK is queued for the confirmation box of the delete.
  boxes.SetAnswers({QMessageBox::Ok});
  b.form->DBGrid1->setFocus();
  b.form->DBGrid1->setCurrentIndex(b.form->DBGrid1->model()->index(3, 2));
  // The cell is in column 2, not the quantity column, so Ctrl+Delete acts on the row rather than
  // on an edit.
  PressKey(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(b.form->DBGrid1->model()->rowCount(), 3);
  a.Activate(&b);
  // A still shows four rows. Its update of the deleted row fails, so the second box is that error,
  // one change stays in A's change log and the apply error is recorded.
  a.Count(3, "9");
  ASSERT_EQ(boxes.Seen().size(), 2u) << boxes.Texts().join("|").toStdString();
  EXPECT_EQ(boxes.Seen()[1].text, "EDatabaseError: Must apply updates before refreshing data");
  EXPECT_EQ(a.dm.Balancos.ChangeCount(), 1);
  EXPECT_TRUE(a.dm.Balancos.LastApplyErrors().value(0).contains("Record not found or changed by another user"));
  // The next post sends it again, with the new count.
  a.trace.clear();
  a.Count(1, "8");
  int updates = 0;
  for (const QString &sql : a.trace) updates += sql.startsWith("update BALANCOS set QDE");
  // Two updates: the pending change sent again and the new count for row 1.
  EXPECT_EQ(updates, 2) << a.trace.join("\n").toStdString();

  // In the database: every count that could be written is there.
  const auto rows = a.dm.sqlcon1().Query("select CODIGO, QDE from BALANCOS where LOJA = '" + store + "' order by CODIGO");
  QStringList got;
  for (const auto &r : rows.rows) got << data::ValueToText(r[0]) + "=" + data::ValueToText(r[1]);
  // The deleted item is gone, and row 1 holds A's 8 over B's 7, so the later post wins. Quantities
  // read back with six decimals.
  EXPECT_EQ(got, QStringList({codes[0] + "=5.000000", codes[1] + "=8.000000", codes[2] + "=3.000000"}));
  // The windows are destroyed while the box watcher still exists; it was declared after the
  // stations and would otherwise be destroyed first.
  a.form.reset();
  b.form.reset();
}

}  // namespace
