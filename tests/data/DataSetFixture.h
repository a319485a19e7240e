/*
 * Gives each data-module test a connected TDM and a trace of the SQL it sends. Connect resets the
 * embedded database when no host is given, creates the module, and then hooks its connection's
 * monitor, so only statements sent after Connect are recorded.
 */
#pragma once
#include "data/udm.h"
#include "tests/support/FirebirdSandbox.h"

#include <gtest/gtest.h>

#include <QStringList>

// A data module connected to a fresh embedded database (or to the test server), recording every
// statement it sends.
class DataModuleTest : public ::testing::Test {
 protected:
  void Connect(const QString &host = QString()) {
    if (host.isEmpty()) testsupport::ResetDatabase();
    dm.DataModuleCreate(QString(), host);
    dm.sqlcon1().SetMonitor([this](const QString &sql, const std::vector<data::Value> &params) {
      QStringList p;
      for (const auto &v : params) p << data::ValueToText(v);
      // A statement with parameters is recorded as its text followed by the values in brackets,
      // such as "update ... [12.500000, 2024-03-05, B2, ...]"; one without parameters is recorded
      // bare.
      trace << (params.empty() ? sql : sql + QStringLiteral(" [") + p.join(QStringLiteral(", ")) + QLatin1Char(']'));
    });
  }
  int Exec(const QString &sql) { return dm.sqlcon1().Execute(sql); }
  data::ResultSet Query(const QString &sql) { return dm.sqlcon1().Query(sql); }

  data::TDM dm;
  QStringList trace;
};

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << l.join(QStringLiteral("\n    ")).toStdString(); }
QT_END_NAMESPACE
namespace data {
inline void PrintTo(const Value &v, std::ostream *os) { *os << ValueToText(v).toStdString(); }
}
