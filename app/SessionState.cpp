/*
 * Keeps the one session record as a function-local static and formats the window caption from it.
 */
#include "app/SessionState.h"

#include "app/DateText.h"

TSessionState::TSessionState() : CurrentInventoryDate(ZeroDate()), RequestedDate(ZeroDate()) {}

TSessionState &SessionState() {
  static TSessionState state;
  return state;
}

QString ComposeCaption(const TSessionState &s, bool withDate) {
  QString caption = QStringLiteral("  INVENTÁRIOS  CNPJ: ") + s.StoreCnpj + QStringLiteral("  Usuário: \"") +
                    s.UserName + QStringLiteral("\" (") + s.StationCode;
  // "01/01/01" read as a date: the suite's marker for "no inventory".
  if (withDate || s.CurrentInventoryDate > QDate(2001, 1, 1))
    caption += QStringLiteral(")  Invent. corrente: ") + FormatShortDate(s.CurrentInventoryDate);
  else
    caption += QStringLiteral(")  Nenhum inventário selecionado");
  return caption;
}
