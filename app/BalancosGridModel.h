#pragma once
// The grid's view of the Balancos dataset: one row per dataset row (plus the new row while one is
// being inserted), the five columns of the stock-taking grid, the edited row read from the edit buffer.
#include "data/ClientDataSet.h"

#include <QAbstractTableModel>

#include <functional>

struct GridColumn {
  QString field;
  QString title;
  int width;
  bool editable;
};

class TBalancosGridModel : public QAbstractTableModel {
 public:
  explicit TBalancosGridModel(data::TClientDataSet &dataset, QObject *parent = nullptr);
  ~TBalancosGridModel() override;

  static const std::vector<GridColumn> &Columns();
  data::TClientDataSet &DataSet() { return dataset_; }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  // Puts the dataset's current row into editing and assigns the field; throws EConvertError for a
  // quantity that is not a number.
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;

  // A read-only column after the grid's own, with its text for a row (0-based); none by default.
  void SetExtraColumn(const QString &title, int width, std::function<QString(int row)> text);
  void ClearExtraColumn();
  bool IsExtraColumn(int column) const { return column >= static_cast<int>(Columns().size()); }
  int ExtraColumnWidth() const { return extraWidth_; }

  // The rows of the dataset were replaced or changed: redraw everything.
  void Reset();
  // True once a field of the row being edited or inserted was assigned: leaving an unmodified row
  // cancels its edit instead of posting it.
  bool Modified() const { return modified_; }

  // Quantity text in the system's number format, without trailing zeros; empty for no quantity.
  static QString QuantityText(const data::Value &v);
  // A quantity typed with the system's decimal separator: empty gives no quantity.
  static data::Value ParseQuantity(const QString &text);

 private:
  const data::Value &ValueAt(int row, int field) const;
  data::TClientDataSet &dataset_;
  bool modified_ = false;
  QString extraTitle_;
  int extraWidth_ = 0;
  std::function<QString(int row)> extraText_;
};
