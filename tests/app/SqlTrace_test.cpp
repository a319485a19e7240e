/*
 * Checks that a TSqlTrace attached to a connection writes each statement it runs to a file, one
 * per line. Parameterised statements get their values appended in brackets, and a trace on a path
 * that cannot be opened fails at construction with EInOutError.
 */
#include <gtest/gtest.h>

#include "QtPrint.h"
#include "app/SqlTrace.h"
#include "data/udm.h"
#include "platform/Exception.h"
#include "tests/support/FirebirdSandbox.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(SqlTrace, WritesEveryStatementWithItsParametersInOrder) {
  testsupport::ResetDatabase();
  QTemporaryDir dir;
  const QString path = dir.filePath("trace.sql");
  {
    // The trace and the data module exist only inside this block, and the file is read after both
    // are gone.
    TSqlTrace trace(path);
    data::TDM dm;
    // The trace is attached before DataModuleCreate, so anything creation ran would also be
    // written. The count of three lines below therefore also shows that creation sent nothing
    // through it.
    trace.Attach(dm.sqlcon1());
    dm.DataModuleCreate(QString(), QString());
    dm.sqlcon1().Execute("insert into DATASBAL (DATABALANCO, LOJA) values (?, ?)",
                         {data::Value(QDate(2024, 3, 5)), data::Value(QStringLiteral("11"))});
    // WriteBackCurrentDate puts its values into the SQL text itself, so its line has no bracket
    // list and shows the date as '03/05/24'.
    dm.WriteBackCurrentDate(QDate(2024, 3, 5), QStringLiteral("11"));
    // A default data::Value is traced as NULL.
    dm.sqlcon1().Execute("update BALANCOS set QDE = ? where LOJA = ?", {data::Value(), data::Value(QStringLiteral("x"))});
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith("insert into DATASBAL (DATABALANCO, LOJA) values (?, ?) [")) << lines[0].toStdString();
  // The date parameter's text form is not pinned here, so only the statement prefix and the last
  // value are checked.
  EXPECT_TRUE(lines[0].endsWith(", 11]"));
  EXPECT_EQ(lines[1], "Update ESTACOES set BALANCOCORRENTE = '03/05/24' where CNPJ = '11'");
  EXPECT_EQ(lines[2], "update BALANCOS set QDE = ? where LOJA = ? [NULL, x]");
}

TEST(SqlTrace, UnwritableFileIsAnInOutError) {
  EXPECT_THROW(TSqlTrace("/nonexistent-folder/trace.sql"), EInOutError);
}

}  // namespace
