/*
 * Holds one SQL text against a Connection and runs it on Open, keeping the whole ResultSet.
 * Setting a new text closes first, and RecordCount runs its own count statement whether or not the
 * query is open.
 */
#include "data/SQLQuery.h"

#include <QRegularExpression>

namespace data {

void TSQLQuery::SetSQL(const QString &sql) {
  Close();
  sql_ = sql;
}

void TSQLQuery::Open() {
  if (active_) return;
  result_ = connection_.Query(sql_);
  active_ = true;
}

void TSQLQuery::Close() {
  active_ = false;
  result_ = {};
}

int TSQLQuery::RecordCount() {
  static const QRegularExpression head(QStringLiteral("^\\s*select\\s.*?\\sfrom\\s"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
  const auto m = head.match(sql_);
  if (!m.hasMatch()) throw EDatabaseError("Cannot count the rows of a statement that is not a query");
  // The lazy match ends at the first " from ", so "select a, b from T where x" is counted as
  // "select count(*) from T where x".
  const ResultSet rs = connection_.Query(QStringLiteral("select count(*) from ") + sql_.mid(m.capturedEnd()));
  return static_cast<int>(std::get<std::int64_t>(rs.rows.at(0).at(0)));
}

}  // namespace data
