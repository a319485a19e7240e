#pragma once
// The scratch query: runs a text without cache or provider; its row count comes from a second
// statement, "select count(*) from" the same table and where clause.
#include "data/Connection.h"

namespace data {

class TSQLQuery {
 public:
  explicit TSQLQuery(Connection &connection) : connection_(connection) {}
  void SetSQL(const QString &sql);
  const QString &SQL() const { return sql_; }
  void Open();
  void Close();
  bool Active() const { return active_; }
  int RecordCount();
  const ResultSet &Result() const { return result_; }

 private:
  Connection &connection_;
  QString sql_;
  bool active_ = false;
  ResultSet result_;
};

}  // namespace data
