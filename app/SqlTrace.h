#pragma once
// --sql-trace FILE: every statement the connection sends, with its parameters, one per line.
#include "data/Connection.h"

#include <QFile>
#include <QString>

#include <memory>

class TSqlTrace {
 public:
  // Opens (truncates) the file; throws EInOutError when it cannot be written.
  explicit TSqlTrace(const QString &path);
  // Installs itself as the connection's statement monitor. The trace must outlive the connection's use.
  void Attach(data::Connection &connection);
  void Write(const QString &sql, const std::vector<data::Value> &params);

  // "sql" or "sql [p1, p2]" with the values as the trace shows them (NULL for an empty value).
  static QString Line(const QString &sql, const std::vector<data::Value> &params);

 private:
  QFile file_;
};
