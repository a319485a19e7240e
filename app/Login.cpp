// Login (BotOkSenhaClick) and the name box's upper case on leaving.
#include "app/Login.h"

#include "app/DateText.h"
#include "app/Messages.h"
#include "app/SessionState.h"
#include "app/UChKProt.h"
#include "app/UMirlon.h"
#include "data/UpperCase.h"
#include "data/Win1252.h"
#include "data/udm.h"

#include <QLineEdit>
#include <QPushButton>

namespace {
// Field value as text: a string as stored, null as an empty string, anything else through
// ValueToText.
QString Text(const data::Value &v) {
  if (auto s = std::get_if<QString>(&v)) return *s;
  return data::IsNull(v) ? QString() : data::ValueToText(v);
}
}  // namespace

bool AccessRuleAllows(const QString &accessString, const QString &loginName) {
  const QByteArray access = data::ToWin1252(accessString);
  const QByteArray login = data::ToWin1252(loginName);
  // A short access string or an empty login never passes; this also keeps access[7] and login[0]
  // in range.
  if (access.size() < 8 || login.isEmpty()) return false;
  const unsigned eighth = static_cast<unsigned char>(access[7]);
  // The subtraction wraps within a byte. A login starting with 'A' (65) needs an eighth byte of
  // 74, and an eighth byte of 5 matches code 252.
  return ((eighth - 9) & 0xFF) == static_cast<unsigned char>(login[0]);
}

void TFormRelatAdministrativo::EditNomeExit() { EditNome->setText(data::UpperAZ(EditNome->text())); }

void TFormRelatAdministrativo::BotOkSenhaClick() {
  data::TDM &dm = Module();
  TSessionState &session = SessionState();
  auto notAuthorized = [&] {
    ShowMessage(QStringLiteral("Usuário ") + EditNome->text() + QStringLiteral(" não autorizado"));
    EditNome->setFocus();
  };

  if (EditNome->text().isEmpty()) {
    ShowMessage(QStringLiteral("Não foi informado o Nome do Usuário."));
    EditNome->setFocus();
    return;
  }
  dm.Usuarios.Open();
  // The login name is stored before the lookup, so the session keeps it even when the user is then
  // refused.
  session.SetLoginName(data::UpperAZ(EditNome->text()));
  // Users are found by the encoded upper-case name, cut to 60 characters.
  if (!dm.Usuarios.FindKey(EncodeCredential(data::UpperAZ(EditNome->text())).left(60))) {
    notAuthorized();
    dm.Usuarios.Close();
    return;
  }
  // The typed password gets the same UpperAZ and encoding as the name. It is compared with the
  // first 20 characters of SENHA.
  if (EncodeCredential(data::UpperAZ(EditSenhaU->text())) != Text(dm.Usuarios.FieldByName("SENHA")).left(20)) {
    ShowMessage(QStringLiteral("Senha incorreta. Tente novamente."));
    EditSenhaU->setFocus();
    dm.Usuarios.Close();
    return;
  }
  session.SetAccessString(Text(dm.Usuarios.FieldByName("ACESSO")));
  dm.Usuarios.Close();
  // Checked on the session's copies, so the access string is its first 20 characters and the login
  // name its first 60.
  if (!AccessRuleAllows(session.AccessString, session.LoginName)) {
    notAuthorized();
    return;
  }

  PainelRelatorios->show();
  PainelLogin->hide();
  EditNome->clear();
  EditSenhaU->clear();
  SetCancelButton(BitBtn2);
  if (EditPesqComBal->isVisible() && EditPesqComBal->isEnabled()) EditPesqComBal->setFocus();

  session.SetUserName(session.LoginName);
  dm.OpenStationsOfUser(data::UpperAZ(session.UserName));
  // Station, store and date are taken only when the current station row belongs to this user,
  // compared upper-case; otherwise the session keeps its earlier values.
  if (dm.Estacoes.RecordCount() > 0 &&
      data::UpperAZ(Text(dm.Estacoes.FieldByName("USUARIO"))) == data::UpperAZ(session.UserName)) {
    session.SetStationCode(Text(dm.Estacoes.FieldByName("ESTACAO")));
    session.SetStoreCnpj(Text(dm.Estacoes.FieldByName("CNPJ")));
    const data::Value &date = dm.Estacoes.FieldByName("BALANCOCORRENTE");
    // Anything but a date in the field gives ZeroDate(), the session's no-inventory value.
    session.CurrentInventoryDate = std::holds_alternative<QDate>(date) ? std::get<QDate>(date) : ZeroDate();
  }
  dm.Estacoes.Close();
  // A user registered at no station has no store: writing the date back would set it on every
  // station without a store.
  if (!session.StoreCnpj.isEmpty()) dm.WriteBackCurrentDate(session.CurrentInventoryDate, session.StoreCnpj);
  ComposeCaption();
  dm.OpenInventoryRows(session.CurrentInventoryDate, session.StoreCnpj);
}
