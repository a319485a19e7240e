/*
 * Treats Enter in the search box as a code lookup before the name search gets it. An event filter
 * records the dataset's current record each time the box gains focus. Enter then looks for a row
 * with that CODIGO and, when found, moves the dataset and grid to its quantity cell. Otherwise it
 * asks the catalogue reader about the code; for a catalogue code or an all-digit text it shows a
 * message and returns to the recorded record.
 */
#include "app/CodeLookup.h"

#include "app/BalancosGridModel.h"
#include "app/CatalogueReader.h"
#include "app/DBGrid.h"
#include "app/Messages.h"
#include "app/UMirlon.h"
#include "data/udm.h"

#include <QEvent>
#include <QLineEdit>

namespace {
constexpr int kQuantidadeColumn = 3;
constexpr int kLongestCode = 20;  // COMPONEN.CODIGO
}  // namespace

int RowOfCode(const data::TClientDataSet &balancos, const QString &code) {
  const QString wanted = code.trimmed();
  if (wanted.isEmpty() || !balancos.Active()) return -1;
  const int field = balancos.FieldIndex(QStringLiteral("CODIGO"));
  // Linear scan; the first matching row wins, and non-text values are skipped.
  for (int row = 0; row < balancos.RecordCount(); ++row) {
    const data::Value &v = balancos.FieldValue(row, field);
    if (const auto *s = std::get_if<QString>(&v); s && s->trimmed() == wanted) return row;
  }
  return -1;
}

bool LooksLikeBarcode(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  for (QChar c : t)
    if (c < u'0' || c > u'9') return false;
  return true;
}

QString CodeNotInInventoryText(const QString &code) {
  return QStringLiteral("Código %1 não está neste inventário.").arg(code);
}

QString UnknownCodeText(const QString &code) {
  return QStringLiteral("Código %1 não encontrado no cadastro de componentes.").arg(code);
}

TCodeLookup::TCodeLookup(TFormRelatAdministrativo &form, TCatalogueReader &reader)
    : form_(form), reader_(reader) {
  form_.EditPesqComBal->installEventFilter(this);
}

bool TCodeLookup::eventFilter(QObject *watched, QEvent *event) {
  if (watched == form_.EditPesqComBal && event->type() == QEvent::FocusIn && form_.DM() &&
      form_.DM()->Balancos.Active())
    recNoBefore_ = form_.DM()->Balancos.RecNo();
  // Returning false lets the focus event still reach the box.
  return false;
}

bool TCodeLookup::Enter() {
  if (!form_.DM() || !form_.DM()->Balancos.Active()) return false;
  data::TClientDataSet &balancos = form_.DM()->Balancos;
  const QString code = form_.EditPesqComBal->text().trimmed();
  // Text longer than a code, or with an inner space, cannot be a code and goes to the name search.
  if (code.isEmpty() || code.size() > kLongestCode || code.contains(u' ')) return false;

  if (const int row = RowOfCode(balancos, code); row >= 0) {
    balancos.SetRecNo(row + 1);
    // RecNo is read back after SetRecNo, and its 1-based number is turned into the grid's 0-based
    // row.
    form_.DBGrid1->setCurrentIndex(form_.DBGrid1->model()->index(balancos.RecNo() - 1, kQuantidadeColumn));
    form_.EditPesqComBal->selectAll();
    if (form_.DBGrid1->isVisible() && form_.DBGrid1->isEnabled()) form_.DBGrid1->setFocus();
    // The found row becomes the place to return to on the next failed lookup.
    recNoBefore_ = balancos.RecNo();
    return true;
  }
  // Not a row of this inventory: a code of the catalogue, a scanned number, or a name.
  if (reader_.InCatalogue(code)) {
    ShowMessage(CodeNotInInventoryText(code));
  } else if (LooksLikeBarcode(code)) {
    ShowMessage(UnknownCodeText(code));
  } else {
    return false;
  }
  GoBack();
  return true;
}

// The letters of the code moved the grid by name as they were typed; put it back where it was and
// keep the box ready for the next scan.
void TCodeLookup::GoBack() {
  data::TClientDataSet &balancos = form_.DM()->Balancos;
  // When no focus-in was seen (0), or the rows have since shrunk, the dataset stays where the
  // typing left it.
  if (recNoBefore_ >= 1 && recNoBefore_ <= balancos.RecordCount()) balancos.SetRecNo(recNoBefore_);
  form_.DBGrid1->SyncToDataSet();
  form_.EditPesqComBal->setFocus();
  form_.EditPesqComBal->selectAll();
}
