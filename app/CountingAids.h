#pragma once
// The aids around the count that the stock-taking panel carries besides its own controls: the code
// lookup of the search box, the progress line and the "Só não contados" filter under the grid, the
// book stock panel beside the search box with the optional "Diferença" column, and "Imprimir /
// Exportar" for the count sheet. Placed at fixed positions in the free room of the window.
#include <QObject>
#include <QString>

#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class TBalancosGridModel;
class TCatalogueReader;
class TCodeLookup;
class TFormRelatAdministrativo;
class TStockDifference;
struct CountSheet;

namespace data {
class TDM;
}

class TCountingAids : public QObject {
 public:
  explicit TCountingAids(TFormRelatAdministrativo &form);
  ~TCountingAids() override;

  // The window's data module and grid model (both may be none).
  void Bind(data::TDM *dm, TBalancosGridModel *model);
  // While deferred, changes of the rows are only noted; Catch up brings the aids up to date once (a
  // generation changes every row many times, and each catching up reads them all).
  void SetDeferred(bool deferred);
  void CatchUp();
  // Enter in the search box: true when it was a code and has been dealt with.
  bool SearchEnter();

  // Writes the open inventory's count sheet: PDF for a name ending in .pdf, CSV otherwise.
  void ExportTo(const QString &path);
  // The count sheet of the open inventory, with its heading from the session.
  CountSheet CurrentSheet();

  // Under the grid.
  QLabel *LabelProgresso;
  QCheckBox *ChkNaoContados;
  QCheckBox *ChkDiferenca;
  QPushButton *BtnImprimir;
  // Beside the search box.
  QFrame *PainelEstoque;
  QLabel *LabelEstoque, *LabelContado, *LabelDiferenca;

 private:
  void BuildWidgets();
  void RowsChanged();
  void ShowProgress();
  void ApplyFilter();
  void ShowFigures();
  void ShowDifferenceColumn(bool shown);
  void ImprimirClick();

  TFormRelatAdministrativo &form_;
  data::TDM *dm_ = nullptr;
  TBalancosGridModel *model_ = nullptr;
  std::unique_ptr<TCatalogueReader> reader_;
  std::unique_ptr<TStockDifference> stock_;
  std::unique_ptr<TCodeLookup> lookup_;
  QList<QMetaObject::Connection> connections_;
  int nameWidthTaken_ = 0;  // by the difference column
  bool deferred_ = false, behind_ = false;
};
