#pragma once
// Codes in the search box, as a barcode scanner or a clerk types them followed by Enter: the grid goes
// to that item's row with the cursor on "Quantidade"; a code of the catalogue that is not in this
// inventory, or an unknown code, is told and leaves the grid where it was. Other text keeps the name
// search.
#include <QObject>
#include <QString>

class TCatalogueReader;
class TFormRelatAdministrativo;

namespace data {
class TClientDataSet;
}

// The row (0-based) whose CODIGO equals the code, blanks around either ignored; -1 when none.
int RowOfCode(const data::TClientDataSet &balancos, const QString &code);
// Digits only, as a scanner sends a barcode: such a text is never a name to search for.
bool LooksLikeBarcode(const QString &text);

QString CodeNotInInventoryText(const QString &code);
QString UnknownCodeText(const QString &code);

class TCodeLookup : public QObject {
 public:
  TCodeLookup(TFormRelatAdministrativo &form, TCatalogueReader &reader);

  // Enter in the search box: true when the text was taken as a code (the grid positioned, or the
  // message shown); false leaves Enter to the name search.
  bool Enter();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void GoBack();
  TFormRelatAdministrativo &form_;
  TCatalogueReader &reader_;
  int recNoBefore_ = 0;  // the row the grid was on before this search began
};
