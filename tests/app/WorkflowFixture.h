#pragma once
// The real window on a real data module (embedded Firebird, or the test server), with every statement
// recorded and every message box answered and kept.
#include <gtest/gtest.h>

#include "BoxWatcher.h"
#include "Keys.h"
#include "QtPrint.h"
#include "app/DBGrid.h"
#include "app/DateText.h"
#include "app/SessionState.h"
#include "app/UChKProt.h"
#include "app/UMirlon.h"
#include "data/udm.h"
#include "tests/support/FirebirdSandbox.h"

#include <QFile>
#include <QLocale>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

// A date written dd/mm/yy, as this run's locale shows it (the tests run in several).
inline QString Shown(const char *ddmmyy) {
  return FormatShortDate(QDate::fromString(QString::fromLatin1(ddmmyy), QStringLiteral("dd/MM/yy")).addYears(100));
}
// A number written with a decimal comma, with this run's decimal separator.
inline QString Num(const char *withComma) { return QString::fromLatin1(withComma).replace(u',', QLocale().decimalPoint()); }

class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetDatabase();
    Start(dm, QString());
  }
  void TearDown() override {
    form.reset();
    Settle();
  }

  // Connects a data module and shows the window on it.
  void Start(data::TDM &module, const QString &host) {
    QFile ini(folder.filePath("VELTRANO.INI"));
    ini.open(QIODevice::WriteOnly);
    ini.write("IP DO SERVIDOR CENTRAL.........................: " + host.toUtf8() + "\r\n");
    ini.close();
    module.DataModuleCreate(QString(), host);
    SessionState() = TSessionState{};
    form = std::make_unique<TFormRelatAdministrativo>(folder.path() + "/");
    form->SetDataModule(&module);
    module.sqlcon1().SetMonitor([this](const QString &sql, const std::vector<data::Value> &params) {
      QStringList p;
      for (const auto &v : params) p << data::ValueToText(v);
      trace << (params.empty() ? sql : sql + " [" + p.join(", ") + "]");
    });
    form->show();
    form->activateWindow();
    Settle();
  }

  int Exec(const QString &sql) { return dm.sqlcon1().Execute(sql); }
  data::ResultSet Query(const QString &sql) { return dm.sqlcon1().Query(sql); }

  // An account whose access string lets it use this program.
  void AddUser(const QString &name, const QString &password, QString access = QString()) {
    if (access.isNull()) access = QString("1234567") + QChar(name.at(0).unicode() + 9) + "XYZ";
    Exec("insert into USUARIOS (USUARIO, SENHA, ACESSO) values ('" + EncodeCredential(name).replace("'", "''") +
         "', '" + EncodeCredential(password) + "', '" + access + "')");
  }
  void AddStation(const QString &code, const QString &user, const QString &cnpj, const QString &date = QString()) {
    Exec("insert into ESTACOES (ESTACAO, USUARIO, CNPJ, BALANCOCORRENTE) values ('" + code + "', '" +
         QString(user).replace("'", "''") + "', '" +
         cnpj + "', " + (date.isEmpty() ? QString("null") : "'" + date + "'") + ")");
  }
  void AddComponent(const QString &code, const QString &name, const QString &group = "MP",
                    const QString &controlled = "N", const QString &unit = "G") {
    Exec("insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID, CONTROLADA) values ('" + code + "', '" + name +
         "', '" + group + "', '" + unit + "', '" + controlled + "')");
  }
  void AddInventory(const QString &date, const QString &cnpj, const QStringList &codes) {
    Exec("insert into DATASBAL (DATABALANCO, LOJA) values ('" + date + "', '" + cnpj + "')");
    for (const QString &c : codes)
      Exec("insert into BALANCOS (DATABALANCO, CODIGO, UNID, LOJA) values ('" + date + "', '" + c + "', 'G', '" +
           cnpj + "')");
  }

  // Types name and password and presses Enter three times, as the user does.
  void Login(const QString &name, const QString &password) {
    form->EditNome->setFocus();
    form->EditNome->clear();
    TypeText(name);
    PressKey(Qt::Key_Return);
    form->EditSenhaU->clear();
    TypeText(password);
    PressKey(Qt::Key_Return);
    PressKey(Qt::Key_Return);
    Settle();
  }

  QString Cell(int row, int column) const { return form->DBGrid1->model()->index(row, column).data().toString(); }
  int GridRows() const { return form->DBGrid1->model() ? form->DBGrid1->model()->rowCount() : 0; }

  QTemporaryDir folder;
  data::TDM dm;
  std::unique_ptr<TFormRelatAdministrativo> form;
  QStringList trace;
  BoxWatcher boxes;
};
