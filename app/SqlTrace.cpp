/*
 * Writes each statement the attached connection reports, with its parameters, to a UTF-8 text
 * file. The file is truncated at construction, and each statement is one line, flushed at once.
 */
#include "app/SqlTrace.h"

#include "platform/Exception.h"

#include <QStringList>

TSqlTrace::TSqlTrace(const QString &path) : file_(path) {
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
    throw EInOutError(("I/O error: " + path + ": " + file_.errorString()).toStdString());
}

void TSqlTrace::Attach(data::Connection &connection) {
  // The monitor holds a raw this, so the trace must stay alive while the connection can still send
  // statements.
  connection.SetMonitor([this](const QString &sql, const std::vector<data::Value> &params) { Write(sql, params); });
}

QString TSqlTrace::Line(const QString &sql, const std::vector<data::Value> &params) {
  // With no parameters the statement stands alone, without empty brackets.
  if (params.empty()) return sql;
  QStringList values;
  for (const auto &v : params) values << (data::IsNull(v) ? QStringLiteral("NULL") : data::ValueToText(v));
  return sql + QStringLiteral(" [") + values.join(QStringLiteral(", ")) + QStringLiteral("]");
}

void TSqlTrace::Write(const QString &sql, const std::vector<data::Value> &params) {
  // Flushed at once: the trace is most useful exactly when the program is about to fail.
  file_.write((Line(sql, params) + QLatin1Char('\n')).toUtf8());
  file_.flush();
}
