// Choosing an inventory: the store's dates in a list, the chosen one made current for every station.
#include "app/DateText.h"
#include "app/Messages.h"
#include "app/SessionState.h"
#include "app/UMirlon.h"
#include "app/DBGrid.h"
#include "data/UpperCase.h"
#include "data/udm.h"

#include <QComboBox>
#include <QFrame>

namespace {
// A value of any other kind, including null, gives nothing, so rows without a date are skipped.
std::optional<QDate> DateOf(const data::Value &v) {
  if (auto d = std::get_if<QDate>(&v)) return *d;
  return std::nullopt;
}
}  // namespace

// The list shows the store's inventories (DatasBal) and stands on the station's stored date (Estacoes).
void TFormRelatAdministrativo::FillInventoryList() {
  // While this is set, DBLookupComboBox1Change ignores the index changes that clear, addItem and
  // setCurrentIndex cause, so filling the list never writes to the station's row.
  fillingList_ = true;
  DBLookupComboBox1->clear();
  const auto stored = DateOf(dm_->Estacoes.FieldByName("BALANCOCORRENTE"));
  int current = -1;
  const int field = dm_->DatasBal.FieldIndex("DATABALANCO");
  for (int row = 0; row < dm_->DatasBal.RecordCount(); ++row) {
    const auto date = DateOf(dm_->DatasBal.FieldValue(row, field));
    if (!date) continue;
    DBLookupComboBox1->addItem(FormatShortDate(*date), *date);
    // Only the first matching entry is chosen; with no stored date or no match, current stays -1
    // and nothing is selected.
    if (stored && *stored == *date && current < 0) current = DBLookupComboBox1->count() - 1;
  }
  DBLookupComboBox1->setCurrentIndex(current);
  fillingList_ = false;
}

void TFormRelatAdministrativo::BitBtn5Click() {
  data::TDM &dm = Module();
  TSessionState &session = SessionState();
  dm.OpenStationsOfUser(data::UpperAZ(session.UserName));
  if (dm.Estacoes.RecordCount() == 0) {
    ShowMessage(QStringLiteral("O usuário \"") + session.UserName +
                QStringLiteral("\" não está cadastrado na tabela de Estações."));
    // Estacoes is closed on each early exit so that it is never left open behind a message.
    dm.Estacoes.Close();
    return;
  }
  dm.OpenInventoriesOfStore(session.StoreCnpj);
  if (dm.DatasBal.RecordCount() == 0) {
    dm.Estacoes.Close();
    ShowMessage(QStringLiteral("Nenhum inventário disponível ainda."));
    return;
  }
  // Positions DatasBal on the session's current inventory date.
  dm.DatasBal.Locate(QStringLiteral("DATABALANCO"), session.CurrentInventoryDate);
  PainelMostrar->setGeometry(214, 120, 235, 109);
  PainelMostrar->show();
  PainelMostrar->raise();
  FillInventoryList();
  DBLookupComboBox1->update();
  DBLookupComboBox1->setFocus();
}

// Picking a date changes the station's row in memory only; nothing posts it.
void TFormRelatAdministrativo::DBLookupComboBox1Change(int index) {
  // Index -1 arrives when the list is cleared or nothing is selected.
  if (fillingList_ || !dm_ || !dm_->Estacoes.Active() || index < 0) return;
  dm_->Estacoes.SetFieldByName(QStringLiteral("BALANCOCORRENTE"), DBLookupComboBox1->itemData(index).toDate());
}

bool TFormRelatAdministrativo::MakeRequestedDateCurrent(const QString &typed) {
  TSessionState &session = SessionState();
  const auto requested = StrToDate(typed);
  // An invalid text leaves the session and the database untouched.
  if (!requested) {
    ShowMessage(QStringLiteral("Data Inválida."));
    return false;
  }
  session.RequestedDate = *requested;
  // The write-back runs before the session's date changes, so if it throws, CurrentInventoryDate
  // keeps its old value.
  Module().WriteBackCurrentDate(session.RequestedDate, session.StoreCnpj);
  session.CurrentInventoryDate = session.RequestedDate;
  return true;
}

void TFormRelatAdministrativo::BitBtn13Click() {
  data::TDM &dm = Module();
  TSessionState &session = SessionState();
  // The combo's text is the short date it was filled with, parsed back by StrToDate.
  if (!MakeRequestedDateCurrent(DBLookupComboBox1->currentText())) return;
  ComposeCaption();
  dm.Estacoes.Close();
  dm.OpenInventoryRows(session.CurrentInventoryDate, session.StoreCnpj);
  DBGrid1->show();
  DBGrid1->setFocus();
  PainelMostrar->hide();
}
