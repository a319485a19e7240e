#pragma once
// The in-memory cached dataset: runs a query through a provider, keeps every row, records edits as
// pending changes in the order made, and turns them into generated, parameterised writes on apply.
#include "data/Value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace data {

class Connection;

enum class FieldType { String, Integer, Double, Decimal, Date, Timestamp, Blob };

struct FieldDef {
  QString name;       // field name (a second column of the same name becomes NAME_1)
  FieldType type = FieldType::String;
  int size = 0;       // characters of a text, digits of a decimal
  int scale = 0;      // digits after the point of a decimal
  bool key = false;   // part of the row's identity when writing
  bool required = false;
};

enum class DataSetState { Inactive, Browse, Edit, Insert };

// What a view is told about the rows it shows (row: 0-based; the row being inserted is the one after
// the last). Each About* comes before the rows change and its pair after.
enum class RowEvent { AboutToReset, Reset, AboutToInsert, Inserted, AboutToRemove, Removed, Changed };

// A write generated from one pending change.
struct GeneratedStatement {
  QString sql;
  std::vector<Value> params;
};

class TClientDataSet {
 public:
  TClientDataSet(QString name, Connection &connection, std::vector<FieldDef> fields, QString indexField);
  ~TClientDataSet();

  const QString &Name() const { return name_; }
  const QString &CommandText() const { return commandText_; }
  void SetCommandText(const QString &sql);  // only while closed
  void SetIndexField(const QString &field);

  void Open();   // runs the text once and fetches every row; open already: nothing happens
  void Close();  // drops the rows, the edited row and every pending change
  bool Active() const { return state_ != DataSetState::Inactive; }
  DataSetState State() const { return state_; }

  int RecordCount() const;
  int RecNo() const;  // 1-based; 0 when empty
  void SetRecNo(int recNo);
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const;
  bool Bof() const;

  const std::vector<FieldDef> &Fields() const { return fields_; }
  int FieldIndex(const QString &name) const;  // -1 when absent
  const Value &FieldByName(const QString &name) const;
  const Value &FieldValue(int row, int field) const;  // row 0-based, for views

  void Edit();
  void Append();
  void SetFieldByName(const QString &name, const Value &value);
  // Gives a field of the current row the value the database holds for it (a joined column the re-read
  // would bring): no change to apply, no editing. The row moves to its index place when the index field
  // is given, and stays current.
  void CompleteField(const QString &name, const Value &value);
  void Post();
  void Cancel();
  void Delete();

  // Searches on the index field, the ORDER BY column of the text.
  bool FindKey(const Value &value);        // exact
  void FindNearest(const Value &value);    // first row >= value (or the last row)
  bool Locate(const QString &field, const Value &value);

  // Sends every pending change in one transaction, in the order made; a change that fails or does not
  // affect exactly one row stays pending. Returns the number still pending.
  int ApplyUpdates();
  // Re-runs the text and returns to the same row number; refused while changes are pending.
  void Refresh();
  // The same, returning to the given row number instead.
  void Refresh(int recNo);
  int ChangeCount() const;
  GeneratedStatement Generate(int changeIndex) const;
  const QStringList &LastApplyErrors() const;  // why changes of the last apply stay pending

  // Events, as the data module's handlers.
  std::function<void(TClientDataSet &)> AfterPost;
  std::function<void(TClientDataSet &)> AfterDelete;
  std::function<void(TClientDataSet &)> AfterScroll;
  // A view's notifications: rows replaced (open, close, a refresh that brings other rows), one row
  // inserted, removed or changed (editing, posting, a refresh that brings the same rows).
  std::function<void(RowEvent event, int row)> OnRows;

  // A field of the row in editing was assigned (leaving a row that was not cancels its edit).
  bool Modified() const;

 private:
  struct Impl;
  void CheckActive() const;
  void Notify(RowEvent event, int row = -1) const {
    if (OnRows) OnRows(event, row);
  }
  int CheckedField(const QString &name) const;
  void Scroll(int index);
  void SortRows();
  using ChangeKindTag = int;
  void RecordChange(ChangeKindTag kind, const std::vector<bool> &written, std::uint64_t rowId,
                    const std::vector<Value> &original, const std::vector<Value> &values);

  QString name_;
  Connection &connection_;
  std::vector<FieldDef> fields_;
  QString indexField_;
  QString commandText_;
  DataSetState state_ = DataSetState::Inactive;
  bool eof_ = false, bof_ = false;
  std::unique_ptr<Impl> impl_;
};

// The after-post and after-delete rule of the written datasets: apply, then re-read.
void ApplyAndRefresh(TClientDataSet &dataset);

}  // namespace data
