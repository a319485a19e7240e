/*
 * Implements TClientDataSet. Open and Refresh fetch every row with Connection::Query, coerce each
 * value to its field's type, and keep the rows sorted on the index field. The cursor, the edit
 * buffer and state_ drive editing. Post and Delete change rows in memory and log at most one
 * Change per row id. ApplyUpdates turns each logged change into a parameterised statement through
 * Generate, runs them all in one transaction, and keeps only the changes that did not hit exactly
 * one row. Views follow along through OnRows, with each About* event sent before its change and
 * its pair after.
 */
#include "data/ClientDataSet.h"

#include "data/Connection.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace data {

namespace {
// FieldByName returns this by reference when there is no current row, so it needs static storage.
const Value kNull{};

enum class ChangeKind { Modify, Insert, Delete };

// The id comes from nextId and stays the same when the row moves, so a logged change finds its row
// after sorting, inserting or refreshing.
struct Row {
  std::uint64_t id = 0;
  std::vector<Value> values;    // as shown, with posted but not yet applied changes
  std::vector<Value> original;  // as last read from the database (key conditions)
};

// original supplies the key values for the where clause. written picks the columns for the set
// list or the insert column list.
struct Change {
  ChangeKind kind;
  std::uint64_t rowId;
  std::vector<Value> original;
  std::vector<Value> values;
  std::vector<bool> written;  // fields set by an update, or named by an insert
};

// Nulls pass unchanged. A Decimal of another scale is rebuilt through double, so 1.5 at scale 1
// becomes FromDouble(1.5, 2) in a scale-2 field. A date field takes only the date of a QDateTime.
// A string longer than a positive size is cut, so size 3 turns "abcd" into "abc". Any other
// combination, mismatched types included, is returned as it is.
Value Coerce(const FieldDef &f, const Value &v) {
  if (IsNull(v)) return v;
  switch (f.type) {
    case FieldType::Decimal:
      if (auto p = std::get_if<Decimal>(&v)) {
        if (p->scale == f.scale) return v;
        return Decimal::FromDouble(p->ToDouble(), f.scale);
      }
      if (auto p = std::get_if<double>(&v)) return Decimal::FromDouble(*p, f.scale);
      if (auto p = std::get_if<std::int64_t>(&v)) return Decimal::FromDouble(static_cast<double>(*p), f.scale);
      break;
    case FieldType::Double:
      if (auto p = std::get_if<Decimal>(&v)) return p->ToDouble();
      if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
      break;
    case FieldType::Date:
      if (auto p = std::get_if<QDateTime>(&v)) return p->date();
      break;
    case FieldType::String:
      if (auto p = std::get_if<QString>(&v); p && f.size > 0 && p->size() > f.size) return p->left(f.size);
      break;
    default:
      break;
  }
  return v;
}

// Takes the first identifier after the word "from", in any case: "select a from orders o join ..."
// gives "orders". No match gives an empty string.
QString WriteTable(const QString &sql) {
  static const QRegularExpression from(QStringLiteral("\\bfrom\\s+([A-Za-z_][A-Za-z0-9_$]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
  const auto m = from.match(sql);
  return m.hasMatch() ? m.captured(1) : QString();
}
}  // namespace

// rows stay in index order when an index field exists. cur is -1 when there is no current row.
// changes holds at most one entry per row id, in the order made. editRow is -1 while a new row is
// being inserted.
struct TClientDataSet::Impl {
  std::vector<Row> rows;
  int cur = -1;
  std::uint64_t nextId = 1;
  std::vector<Change> changes;
  QStringList lastErrors;
  // Edit buffer
  std::vector<Value> buffer;
  std::vector<bool> assigned;
  int editRow = -1;
};

TClientDataSet::TClientDataSet(QString name, Connection &connection, std::vector<FieldDef> fields,
                               QString indexField)
    : name_(std::move(name)),
      connection_(connection),
      fields_(std::move(fields)),
      indexField_(std::move(indexField)),
      impl_(std::make_unique<Impl>()) {}

TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::SetCommandText(const QString &sql) {
  if (Active()) throw EDatabaseError((name_ + QStringLiteral(": Cannot perform this operation on an open dataset")).toStdString());
  commandText_ = sql;
}

void TClientDataSet::SetIndexField(const QString &field) { indexField_ = field; }

// With no declared fields, one String field is made per column: columns ID, NAME, ID become ID,
// NAME, ID_1, and ID_2 if ID_1 is taken. Each cell is coerced in place, copied to values and moved
// into original, so the two start equal. The column check throws before any row is read.
static std::vector<Row> FetchRows(Connection &connection, const QString &sql, std::vector<FieldDef> &fields,
                                  std::uint64_t &nextId) {
  ResultSet rs = connection.Query(sql);
  if (fields.empty()) {
    // Undeclared fields: one per column, a repeated name gets _1, _2, ...
    for (const auto &c : rs.columns) {
      QString name = c.name;
      for (int n = 1; std::any_of(fields.begin(), fields.end(), [&](auto &f) { return f.name == name; }); ++n)
        name = c.name + QStringLiteral("_%1").arg(n);
      fields.push_back({name, FieldType::String, c.length, c.scale});
    }
  }
  if (rs.columns.size() != fields.size())
    throw EDatabaseError(QStringLiteral("Query returns %1 columns, the dataset declares %2 fields")
                             .arg(rs.columns.size())
                             .arg(fields.size())
                             .toStdString());
  std::vector<Row> rows;
  rows.reserve(rs.rows.size());
  for (auto &r : rs.rows) {
    for (size_t i = 0; i < r.size(); ++i) r[i] = Coerce(fields[i], r[i]);
    Row row{nextId++, r, {}};
    row.original = std::move(r);
    rows.push_back(std::move(row));
  }
  return rows;
}

// With no index field, rows keep the order they were read in. The stable sort keeps equal keys in
// server order.
void TClientDataSet::SortRows() {
  const int key = FieldIndex(indexField_);
  if (key < 0) return;
  const auto less = [key](const Row &a, const Row &b) { return CompareValues(a.values[key], b.values[key]) < 0; };
  // The server's ORDER BY almost always gives the index order already.
  if (std::is_sorted(impl_->rows.begin(), impl_->rows.end(), less)) return;
  std::stable_sort(impl_->rows.begin(), impl_->rows.end(), less);
}

// Rows are fetched before AboutToReset, so a failing query leaves the dataset and its views
// untouched. Pending changes are dropped.
void TClientDataSet::Open() {
  if (Active()) return;
  auto rows = FetchRows(connection_, commandText_, fields_, impl_->nextId);
  Notify(RowEvent::AboutToReset);
  impl_->rows = std::move(rows);
  SortRows();
  impl_->changes.clear();
  impl_->cur = impl_->rows.empty() ? -1 : 0;
  state_ = DataSetState::Browse;
  Notify(RowEvent::Reset);
  if (AfterScroll) AfterScroll(*this);
}

void TClientDataSet::Close() {
  if (!Active()) return;
  Notify(RowEvent::AboutToReset);
  impl_->rows.clear();
  impl_->changes.clear();
  impl_->buffer.clear();
  impl_->cur = -1;
  state_ = DataSetState::Inactive;
  Notify(RowEvent::Reset);
}

void TClientDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError((name_ + QStringLiteral(": Cannot perform this operation on a closed dataset")).toStdString());
}

int TClientDataSet::RecordCount() const { return Active() ? static_cast<int>(impl_->rows.size()) : 0; }
int TClientDataSet::RecNo() const { return impl_->cur + 1; }

// Moving posts any edit first, so leaving a row commits it, and a required-field error surfaces
// here. The index is clamped, so 9 with 5 rows goes to 4. AfterScroll fires only when the row
// actually changes.
void TClientDataSet::Scroll(int index) {
  CheckActive();
  if (state_ != DataSetState::Browse) Post();
  if (impl_->rows.empty()) return;
  index = std::clamp(index, 0, static_cast<int>(impl_->rows.size()) - 1);
  eof_ = bof_ = false;
  if (index == impl_->cur) return;
  impl_->cur = index;
  if (AfterScroll) AfterScroll(*this);
}

void TClientDataSet::SetRecNo(int recNo) { Scroll(recNo - 1); }
// bof is set after Scroll resets the flags, so Bof stays true until the next move.
void TClientDataSet::First() {
  Scroll(0);
  bof_ = true;
}
void TClientDataSet::Last() {
  Scroll(RecordCount() - 1);
  eof_ = true;
}
// At the last row, this sets eof without moving and without posting. CheckActive is there so a
// closed dataset, whose count is 0, throws.
void TClientDataSet::Next() {
  if (impl_->cur + 1 >= RecordCount()) {
    CheckActive();
    eof_ = true;
    return;
  }
  Scroll(impl_->cur + 1);
}
void TClientDataSet::Prior() {
  if (impl_->cur <= 0) {
    CheckActive();
    bof_ = true;
    return;
  }
  Scroll(impl_->cur - 1);
}
// An empty dataset is always at both ends.
bool TClientDataSet::Eof() const { return RecordCount() == 0 || eof_; }
bool TClientDataSet::Bof() const { return RecordCount() == 0 || bof_; }

int TClientDataSet::FieldIndex(const QString &name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

int TClientDataSet::CheckedField(const QString &name) const {
  const int i = FieldIndex(name);
  if (i < 0) throw EDatabaseError((name_ + QStringLiteral(": Field '%1' not found").arg(name)).toStdString());
  return i;
}

// While editing or inserting, this reads the buffer, so unposted assignments are visible. The
// reference is valid until the buffer changes.
const Value &TClientDataSet::FieldByName(const QString &name) const {
  const int f = CheckedField(name);
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return impl_->buffer[f];
  if (impl_->cur < 0) return kNull;
  return impl_->rows[impl_->cur].values[f];
}

const Value &TClientDataSet::FieldValue(int row, int field) const { return impl_->rows.at(row).values.at(field); }

// Does nothing if already editing or inserting. With no current row, it appends instead.
void TClientDataSet::Edit() {
  CheckActive();
  if (state_ != DataSetState::Browse) return;
  if (impl_->cur < 0) {
    Append();
    return;
  }
  impl_->buffer = impl_->rows[impl_->cur].values;
  impl_->assigned.assign(fields_.size(), false);
  impl_->editRow = impl_->cur;
  state_ = DataSetState::Edit;
}

// The new row lives only in the buffer. Views see it after the last row, at index RecordCount,
// until Post places it.
void TClientDataSet::Append() {
  CheckActive();
  if (state_ != DataSetState::Browse) Post();
  const int row = RecordCount();
  Notify(RowEvent::AboutToInsert, row);
  impl_->buffer.assign(fields_.size(), Value{});
  impl_->assigned.assign(fields_.size(), false);
  impl_->editRow = -1;
  state_ = DataSetState::Insert;
  Notify(RowEvent::Inserted, row);
}

bool TClientDataSet::Modified() const {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return false;
  return std::find(impl_->assigned.begin(), impl_->assigned.end(), true) != impl_->assigned.end();
}

// The field is looked up first, so an unknown name throws before editing starts. In Browse, this
// begins Edit, or Append when there is no current row.
void TClientDataSet::SetFieldByName(const QString &name, const Value &value) {
  const int f = CheckedField(name);
  if (state_ == DataSetState::Browse) Edit();
  if (state_ == DataSetState::Inactive) CheckActive();
  impl_->buffer[f] = Coerce(fields_[f], value);
  impl_->assigned[f] = true;
  Notify(RowEvent::Changed, state_ == DataSetState::Insert ? RecordCount() : impl_->editRow);
}

// Writes both values and original, so no change is logged, and a later write of this row uses the
// new value in its key conditions. It only acts in Browse with a current row. For example, keys
// [1,3,5] with the middle key set to 6: the row is removed, leaving [1,5], and upper_bound puts it
// at index 2. A value equal to the next row's also moves, to after the equal ones. With no index
// field, key is -1 and never equals f, so the row stays put.
void TClientDataSet::CompleteField(const QString &name, const Value &value) {
  const int f = CheckedField(name);
  CheckActive();
  if (state_ != DataSetState::Browse || impl_->cur < 0) return;
  auto &rows = impl_->rows;
  const int at = impl_->cur;
  rows[at].values[f] = rows[at].original[f] = Coerce(fields_[f], value);
  const int key = FieldIndex(indexField_);
  const auto less = [key](const Row &a, const Row &b) { return CompareValues(a.values[key], b.values[key]) < 0; };
  const int last = RecordCount() - 1;
  // In its index place, after equal values, as a post places it.
  if (f != key || ((at == 0 || !less(rows[at], rows[at - 1])) && (at == last || less(rows[at], rows[at + 1])))) {
    Notify(RowEvent::Changed, at);
    return;
  }
  Notify(RowEvent::AboutToRemove, at);
  Row row = std::move(rows[at]);
  rows.erase(rows.begin() + at);
  Notify(RowEvent::Removed, at);
  const int place = static_cast<int>(std::upper_bound(rows.begin(), rows.end(), row, less) - rows.begin());
  Notify(RowEvent::AboutToInsert, place);
  rows.insert(rows.begin() + place, std::move(row));
  impl_->cur = place;
  Notify(RowEvent::Inserted, place);
}

// Cancelling an insert removes the row after the last from views. Cancelling an edit leaves the
// row as it was and asks views to redraw it. In Browse, nothing happens.
void TClientDataSet::Cancel() {
  if (state_ == DataSetState::Insert) {
    const int row = RecordCount();
    Notify(RowEvent::AboutToRemove, row);
    impl_->buffer.clear();
    state_ = DataSetState::Browse;
    Notify(RowEvent::Removed, row);
  } else if (state_ == DataSetState::Edit) {
    impl_->buffer.clear();
    state_ = DataSetState::Browse;
    Notify(RowEvent::Changed, impl_->editRow);
  }
}

// Tags 0, 1 and 2 are cast to Modify, Insert and Delete in enum order. Deleting a pending insert
// drops both, because the server never had the row. A delete after a modify keeps the first
// change's original for the where clause. A modify after an insert stays an insert with the newest
// values and the union of written fields.
void TClientDataSet::RecordChange(ChangeKindTag kindTag, const std::vector<bool> &written, std::uint64_t rowId,
                                  const std::vector<Value> &original, const std::vector<Value> &values) {
  const auto kind = static_cast<ChangeKind>(kindTag);
  auto &changes = impl_->changes;
  // A row changed again while an earlier change is pending: one change, as the server must see it.
  auto it = std::find_if(changes.begin(), changes.end(), [&](const Change &c) { return c.rowId == rowId; });
  if (it == changes.end()) {
    changes.push_back({kind, rowId, original, values, written});
    return;
  }
  if (kind == ChangeKind::Delete) {
    if (it->kind == ChangeKind::Insert) {
      changes.erase(it);
      return;
    }
    it->kind = ChangeKind::Delete;
    it->values = values;
    return;
  }
  it->values = values;
  for (size_t i = 0; i < written.size(); ++i) it->written[i] = it->written[i] || written[i];
}

// The required check runs before anything changes, so a throw leaves the dataset still editing.
void TClientDataSet::Post() {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].required && IsNull(impl_->buffer[i]))
      throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(fields_[i].name).toStdString());

  const int key = FieldIndex(indexField_);
  if (state_ == DataSetState::Edit) {
    Row &row = impl_->rows[impl_->editRow];
    std::vector<bool> changed(fields_.size(), false);
    bool any = false;
    for (size_t i = 0; i < fields_.size(); ++i) {
      // Only assigned fields whose value actually differs count as changed; re-assigning the same
      // value logs nothing.
      changed[i] = impl_->assigned[i] && CompareValues(impl_->buffer[i], row.values[i]) != 0;
      any = any || changed[i];
    }
    row.values = impl_->buffer;
    if (any) RecordChange(0, changed, row.id, row.original, row.values);
    impl_->buffer.clear();
    state_ = DataSetState::Browse;
    Notify(RowEvent::Changed, impl_->editRow);
  } else {
    // original is all null. written is the assigned mask, so unassigned fields stay out of the
    // insert's column list.
    Row row{impl_->nextId++, impl_->buffer, std::vector<Value>(fields_.size())};
    // Placed in index order, after equal values.
    auto at = impl_->rows.end();
    if (key >= 0)
      at = std::upper_bound(impl_->rows.begin(), impl_->rows.end(), row, [key](const Row &a, const Row &b) {
        return CompareValues(a.values[key], b.values[key]) < 0;
      });
    RecordChange(1, impl_->assigned, row.id, row.original, row.values);
    // The row being inserted (after the last) leaves; the posted row comes in at its place.
    const int phantom = RecordCount();
    Notify(RowEvent::AboutToRemove, phantom);
    impl_->buffer.clear();
    state_ = DataSetState::Browse;
    Notify(RowEvent::Removed, phantom);
    const int place = static_cast<int>(at - impl_->rows.begin());
    Notify(RowEvent::AboutToInsert, place);
    impl_->rows.insert(at, std::move(row));  // may reallocate: no iterator from before survives it
    impl_->cur = place;
    Notify(RowEvent::Inserted, place);
  }
  if (AfterPost) AfterPost(*this);
}

// During an insert, this only cancels it. Otherwise any edit is cancelled, unposted assignments
// included, and then the current row is removed. Removing the third of three rows leaves cur at 1;
// an empty dataset leaves -1.
void TClientDataSet::Delete() {
  CheckActive();
  if (state_ == DataSetState::Insert) {
    Cancel();
    return;
  }
  Cancel();
  if (impl_->cur < 0) throw EDatabaseError((name_ + QStringLiteral(": Cannot perform this operation on an empty dataset")).toStdString());
  const int removed = impl_->cur;
  Notify(RowEvent::AboutToRemove, removed);
  Row row = std::move(impl_->rows[impl_->cur]);
  impl_->rows.erase(impl_->rows.begin() + impl_->cur);
  RecordChange(2, std::vector<bool>(fields_.size(), false), row.id, row.original, row.values);
  if (impl_->cur >= RecordCount()) impl_->cur = RecordCount() - 1;
  Notify(RowEvent::Removed, removed);
  if (AfterDelete) AfterDelete(*this);
}

// Scans from the first row and stops at the first equal key. It throws when there is no index
// field. The value is coerced first, so an integer can match a Decimal key.
bool TClientDataSet::FindKey(const Value &value) {
  const int key = CheckedField(indexField_);
  const Value v = Coerce(fields_[key], value);
  for (size_t i = 0; i < impl_->rows.size(); ++i) {
    const int c = CompareValues(impl_->rows[i].values[key], v);
    if (c == 0) {
      Scroll(static_cast<int>(i));
      return true;
    }
  }
  return false;
}

// lower_bound relies on the rows being sorted on the key. With keys [1,3,5], searching 2 goes to
// index 1, and 9 goes to the last row. An empty dataset stays as it is.
void TClientDataSet::FindNearest(const Value &value) {
  const int key = CheckedField(indexField_);
  const Value v = Coerce(fields_[key], value);
  auto &rows = impl_->rows;
  auto it = std::lower_bound(rows.begin(), rows.end(), v,
                             [key](const Row &r, const Value &x) { return CompareValues(r.values[key], x) < 0; });
  Scroll(it == rows.end() ? RecordCount() - 1 : static_cast<int>(it - rows.begin()));
}

bool TClientDataSet::Locate(const QString &field, const Value &value) {
  const int f = CheckedField(field);
  const Value v = Coerce(fields_[f], value);
  for (size_t i = 0; i < impl_->rows.size(); ++i)
    if (CompareValues(impl_->rows[i].values[f], v) == 0) {
      Scroll(static_cast<int>(i));
      return true;
    }
  return false;
}

int TClientDataSet::ChangeCount() const { return static_cast<int>(impl_->changes.size()); }
const QStringList &TClientDataSet::LastApplyErrors() const { return impl_->lastErrors; }

// A key whose original is null gets "is null" and no parameter. Set parameters are pushed before
// where() runs, matching placeholder order. For example, ID (key) and NAME with NAME modified
// gives "update T set NAME = ? where ID = ?" with parameters [new name, original ID].
GeneratedStatement TClientDataSet::Generate(int changeIndex) const {
  const Change &c = impl_->changes.at(changeIndex);
  const QString table = WriteTable(commandText_);
  GeneratedStatement st;
  auto where = [&] {
    QStringList conditions;
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (!fields_[i].key) continue;
      if (IsNull(c.original[i])) {
        conditions << fields_[i].name + QStringLiteral(" is null");
      } else {
        conditions << fields_[i].name + QStringLiteral(" = ?");
        st.params.push_back(c.original[i]);
      }
    }
    return QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
  };
  switch (c.kind) {
    case ChangeKind::Modify: {
      QStringList sets;
      for (size_t i = 0; i < fields_.size(); ++i)
        if (c.written[i]) {
          sets << fields_[i].name + QStringLiteral(" = ?");
          st.params.push_back(c.values[i]);
        }
      st.sql = QStringLiteral("update ") + table + QStringLiteral(" set ") + sets.join(QStringLiteral(", "));
      st.sql += where();
      break;
    }
    case ChangeKind::Insert: {
      QStringList names, marks;
      for (size_t i = 0; i < fields_.size(); ++i)
        if (c.written[i]) {
          names << fields_[i].name;
          marks << QStringLiteral("?");
          st.params.push_back(c.values[i]);
        }
      st.sql = QStringLiteral("insert into ") + table + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
               QStringLiteral(") values (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
      break;
    }
    case ChangeKind::Delete:
      st.sql = QStringLiteral("delete from ") + table + where();
      break;
  }
  return st;
}

// A database error on one statement records its message and the loop goes on. Zero affected rows
// leaves that change pending with a message. More than one row rolls back everything and keeps
// every change pending. Commit happens only after the loop.
int TClientDataSet::ApplyUpdates() {
  auto &changes = impl_->changes;
  impl_->lastErrors.clear();
  if (changes.empty()) return 0;
  std::vector<bool> done(changes.size(), false);
  connection_.StartTransaction();
  try {
    for (size_t i = 0; i < changes.size(); ++i) {
      const GeneratedStatement st = Generate(static_cast<int>(i));
      int rows = 0;
      try {
        rows = connection_.Execute(st.sql, st.params);
      } catch (const ENetworkError &) {
        throw;  // nothing of this apply reached the database: every change stays pending
      } catch (const EDatabaseError &e) {
        impl_->lastErrors << QString::fromStdString(e.Message());
        continue;
      }
      if (rows == 0) {
        impl_->lastErrors << QStringLiteral("Record not found or changed by another user");
      } else if (rows > 1) {
        // Nothing of this apply may stay written: every change stays pending.
        connection_.Rollback();
        impl_->lastErrors << QStringLiteral("Update affected more than 1 record.");
        return static_cast<int>(changes.size());
      } else {
        done[i] = true;
      }
    }
    connection_.Commit();
  } catch (...) {
    // Any throw, a network error included, skips the pruning below, so every change stays pending.
    if (connection_.InTransaction()) connection_.Rollback();
    throw;
  }
  // Applied changes leave the log; the rows they wrote are now what the database holds.
  std::vector<Change> pending;
  for (size_t i = 0; i < changes.size(); ++i) {
    if (!done[i]) {
      pending.push_back(std::move(changes[i]));
      continue;
    }
    // A deleted row is no longer in rows, so nothing is updated for it.
    for (auto &row : impl_->rows)
      if (row.id == changes[i].rowId) row.original = row.values;
  }
  changes = std::move(pending);
  return static_cast<int>(changes.size());
}

void TClientDataSet::Refresh() {
  CheckActive();
  if (state_ != DataSetState::Browse) Post();
  Refresh(RecNo());
}

// Pending changes throw before any query. When the key fields of every row match in count and
// order, rows keep their ids and only differing rows get Changed. Otherwise views get a full
// reset. With no key fields, only the counts must agree. recNo is clamped, so 10 with 4 rows gives
// cur 3.
void TClientDataSet::Refresh(int recNo) {
  CheckActive();
  if (state_ != DataSetState::Browse) Post();
  if (ChangeCount() > 0) throw EDatabaseError("Must apply updates before refreshing data");
  std::vector<Row> rows = FetchRows(connection_, commandText_, fields_, impl_->nextId);
  const int key = FieldIndex(indexField_);
  if (key >= 0 && !std::is_sorted(rows.begin(), rows.end(), [key](const Row &a, const Row &b) {
        return CompareValues(a.values[key], b.values[key]) < 0;
      }))
    std::stable_sort(rows.begin(), rows.end(), [key](const Row &a, const Row &b) {
      return CompareValues(a.values[key], b.values[key]) < 0;
    });
  // The same rows in the same order (a count written): only the rows whose values differ changed.
  const auto sameRow = [this](const Row &a, const Row &b) {
    for (size_t f = 0; f < fields_.size(); ++f)
      if (fields_[f].key && CompareValues(a.values[f], b.values[f]) != 0) return false;
    return true;
  };
  const bool same = rows.size() == impl_->rows.size() &&
                    std::equal(rows.begin(), rows.end(), impl_->rows.begin(), sameRow);
  if (same) {
    std::vector<int> changed;
    for (size_t i = 0; i < rows.size(); ++i) {
      for (size_t f = 0; f < fields_.size(); ++f)
        if (CompareValues(rows[i].values[f], impl_->rows[i].values[f]) != 0) {
          changed.push_back(static_cast<int>(i));
          break;
        }
      rows[i].id = impl_->rows[i].id;
    }
    impl_->rows = std::move(rows);
    impl_->cur = impl_->rows.empty() ? -1 : std::clamp(recNo - 1, 0, RecordCount() - 1);
    for (int i : changed) Notify(RowEvent::Changed, i);
  } else {
    Notify(RowEvent::AboutToReset);
    impl_->rows = std::move(rows);
    impl_->cur = impl_->rows.empty() ? -1 : std::clamp(recNo - 1, 0, RecordCount() - 1);
    Notify(RowEvent::Reset);
  }
  if (AfterScroll) AfterScroll(*this);
}

// Refresh throws if ApplyUpdates left any change pending.
void ApplyAndRefresh(TClientDataSet &dataset) {
  dataset.ApplyUpdates();
  dataset.Refresh();
}

}  // namespace data
