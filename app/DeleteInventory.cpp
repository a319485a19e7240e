// Deleting an inventory, and compacting one (removing its rows without a positive count).
#include "app/DBGrid.h"
#include "app/DateText.h"
#include "app/Messages.h"
#include "app/SessionState.h"
#include "app/UMirlon.h"
#include "data/udm.h"

void TFormRelatAdministrativo::BitBtn1Click() {
  data::TDM &dm = Module();
  TSessionState &session = SessionState();
  if (!ConfirmYesNo(QStringLiteral("ATENÇÃO: Todo o inventário de ") + FormatShortDate(session.CurrentInventoryDate) +
                    QStringLiteral(" será apagado. Continua?")))
    return;
  dm.DeleteInventoryRows(session.CurrentInventoryDate, session.StoreCnpj);
  dm.DeleteInventory(session.CurrentInventoryDate, session.StoreCnpj);
  dm.Balancos.Close();
  // Always the store's own list: the list of every store would make another store's date current
  // here and write it to this store's stations.
  dm.OpenInventoriesOfStore(session.StoreCnpj);
  if (dm.DatasBal.RecordCount() == 0) {
    ShowMessage(QStringLiteral("Não há mais nenhum inventário cadastrado."));
    return;
  }
  dm.DatasBal.Last();
  DBGrid1->show();
  if (auto d = std::get_if<QDate>(&dm.DatasBal.FieldByName("DATABALANCO"))) session.CurrentInventoryDate = *d;
  dm.WriteBackCurrentDate(session.CurrentInventoryDate, session.StoreCnpj);
  dm.OpenInventoryRows(session.CurrentInventoryDate, session.StoreCnpj);
  DBGrid1->setFocus();
  ComposeCaption(true);
}

void TFormRelatAdministrativo::BitBtn3Click() {
  data::TDM &dm = Module();
  TSessionState &session = SessionState();
  dm.Balancos.Close();
  try {
    dm.CompactInventory(session.CurrentInventoryDate, session.StoreCnpj);
  } catch (const std::exception &) {
    ShowMessage(QStringLiteral("Erro ao tentar excluir item com a quantidade menor ou igual a zero."));
  }
  dm.OpenInventoryRows(session.CurrentInventoryDate, session.StoreCnpj);
  dm.Balancos.First();
}
