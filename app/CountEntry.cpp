// The search box over the grid: nearest component name on every change, Enter into the grid.
#include "app/CountingAids.h"
#include "app/DBGrid.h"
#include "app/UMirlon.h"
#include "data/udm.h"

#include <QLineEdit>

void TFormRelatAdministrativo::EditPesqComBalChange() {
  Module().Balancos.FindNearest(EditPesqComBal->text());
  DBGrid1->SyncToDataSet();
}

void TFormRelatAdministrativo::EditPesqComBalKeyPress() {
  if (countingAids_->SearchEnter()) return;  // a code: positioned on its row, or told why not
  if (!DBGrid1->isVisible() || !DBGrid1->isEnabled()) return;
  DBGrid1->setFocus();
  DBGrid1->FocusQuantity();
}
