#pragma once
// The grid's view of the Balancos dataset: one row per dataset row (plus the new row while one is
// being inserted), the five columns of the stock-taking grid, the edited row read from the edit buffer.
// The dataset says which rows changed, came or went; only opening and closing replace them all.
#include "data/ClientDataSet.h"

#include <QAbstractTableModel>

#include <functional>
#include <optional>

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
  // Puts the dataset's current row into editing and assigns the field; false (nothing assigned) for a
  // text the cell refuses.
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;

  // A read-only column after the grid's own, with its text for a row (0-based); none by default.
  void SetExtraColumn(const QString &title, int width, std::function<QString(int row)> text);
  void ClearExtraColumn();
  bool IsExtraColumn(int column) const { return column >= static_cast<int>(Columns().size()); }
  int ExtraColumnWidth() const { return extraWidth_; }

  // Why the cell refuses the text typed into it (a message for the clerk); empty when it takes it.
  QString Refusal(const QModelIndex &index, const QString &text) const;
  // Tells whether a CNPJ is that of a known store; without one every CNPJ is taken.
  void SetStoreCheck(std::function<bool(const QString &)> check) { storeCheck_ = std::move(check); }
  // Where counts are typed.
  static int QuantityColumn() { return 3; }

  // True once a field of the row being edited or inserted was assigned: leaving an unmodified row
  // cancels its edit instead of posting it.
  bool Modified() const { return dataset_.Modified(); }
  // Between the dataset's notice of rows coming or going and their arrival: the view's current index
  // moves with them, which is no move of the clerk's.
  bool Changing() const { return changing_; }

  // Quantity text in the system's number format, without trailing zeros; empty for no quantity.
  static QString QuantityText(const data::Value &v);
  // A quantity typed with the system's decimal separator: empty gives no quantity. Throws
  // EConvertError for a text that is not one.
  static data::Value ParseQuantity(const QString &text);
  // The same reading; nothing, and why in Portuguese, for a text that is not a quantity.
  static std::optional<data::Value> ReadQuantity(const QString &text, QString *why = nullptr);

 private:
  const data::Value &ValueAt(int row, int field) const;
  data::TClientDataSet &dataset_;
  QString extraTitle_;
  int extraWidth_ = 0;
  std::function<QString(int row)> extraText_;
  bool changing_ = false;
  std::function<bool(const QString &)> storeCheck_;
};
