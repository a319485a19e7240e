/*
 * Builds the data module: one Connection owned through a unique_ptr, five cached datasets each
 * given a field layout, a starting SQL text and an order field, and a scratch query on the same
 * connection. DataModuleCreate rewrites the Database parameter to the server address plus a fixed
 * path, copies the parameter list into ConnectionParams and opens the connection. The other
 * methods use that connection. The free functions assemble SQL texts by pasting quoted dates and
 * text into them. The results are either run directly for a row count or swapped into a dataset
 * that is then reopened.
 */
#include "data/udm.h"

#include "data/UpperCase.h"

namespace data {

namespace {
// The arguments after the name are type, size, scale and two flags; both flags take the one key
// argument.
FieldDef Text(const char *name, int size, bool key = false) { return {QString::fromLatin1(name), FieldType::String, size, 0, key, key}; }
FieldDef Dec(const char *name, int digits, int scale) { return {QString::fromLatin1(name), FieldType::Decimal, digits, scale}; }
FieldDef Dbl(const char *name) { return {QString::fromLatin1(name), FieldType::Double}; }
FieldDef Int(const char *name) { return {QString::fromLatin1(name), FieldType::Integer}; }
FieldDef DateF(const char *name, bool key = false) { return {QString::fromLatin1(name), FieldType::Date, 0, 0, key, key}; }

// Listed in the same order as the columns of kComponentesSql. FICHATECNICA and VALIDADE use brace
// initialization, leaving size, scale and flags at their defaults.
std::vector<FieldDef> ComponentesFields() {
  return {Text("CODIGO", 20, true), Text("COMPONENTE", 70), Text("GRUPO", 5), Text("FAMILIA", 30),
          Text("UNID", 4), Text("CONTROLADA", 3), Dec("CUSTOUNITUS", 15, 8), Dec("CUSTOUNITR", 15, 8),
          Dec("MULTIPLICADOR", 18, 8), Dec("DIVISORUNID", 18, 8), Dec("PRECOUS", 18, 8), Dec("PRECOR", 18, 8),
          Dbl("QDEESTOQUE"), Dbl("ESTOQUECRITICO"), Dbl("ESTOQUEMAXIMO"), Text("TRIBUTACAO", 3),
          Dec("ICMS", 18, 8), Text("FABRICANTE", 40), Text("FORNECEDOR", 40), Text("LOTE", 30),
          Dec("FATORCORRECAO", 18, 8), Dec("DENSIDADE", 18, 8), Text("USAEXCIPIENTE", 1),
          Dec("DOSAGEMMIN", 18, 8), Dec("DOSAGEMMAX", 18, 8), Dec("DOSEMINPERC", 18, 8), Dec("DOSEMAXPERC", 18, 8),
          {QStringLiteral("FICHATECNICA"), FieldType::Blob}, Text("EXCIPIENTE", 40),
          {QStringLiteral("VALIDADE"), FieldType::Timestamp}, Text("DCB", 15), Text("LISTA", 2),
          Text("USOCONTINUO", 1), Dec("VALIDADEPRODMANIP", 18, 8), Dec("FATORDILUICAO", 18, 8),
          Text("CORCAPSULA", 25), Dec("COMISSAO", 18, 8), Dec("MEQ", 18, 8), Text("GRUPOF", 1), Int("TEMPOMANIP"),
          Dec("BC", 18, 8), Text("UNID_VENDA", 4), Dec("CUSTOFIXO", 18, 8), Text("USAR_FORMPRECO", 1),
          Text("GRUPOS", 12), Text("TIPORECEITA", 5), Text("REGMSMEDICAM", 15), Text("EXCIPIENTE2", 40),
          Text("EXCIPIENTE3", 40), Text("EXCIPIENTE4", 40), Text("EXCIPIENTE5", 40), Text("CLASSE", 20),
          Dec("DESCONTO", 18, 8), Text("CONDARMAZENA", 240), Dec("ALIQIPI", 18, 8), Dec("ALIQISS", 18, 8),
          Dec("BASEICMS", 18, 8), Text("SUBSTRIB", 1), Dec("LUCROST", 18, 8), Dec("ICMSECF", 18, 8),
          Dec("CST", 18, 8), Text("NOMECIENTIFICO", 40), Text("GRUPOPRECO", 60)};
}

std::vector<FieldDef> UsuariosFields() {
  return {Text("USUARIO", 30, true), Text("CODIGO", 10), Text("SENHA", 12), Text("ACESSO", 100),
          Text("ARQUIVO", 8), Text("LOGADO", 1), Text("ESTACAO", 15), Text("CONSIST_INICIAL", 1),
          Int("DEFVIDEOVEL")};
}

std::vector<FieldDef> EstacoesFields() {
  return {Text("ESTACAO", 3, true), Text("DATBASNAM", 60), Text("TIPO", 16), Text("ATCAIXA", 60),
          Text("ESVAZIAR", 3), Text("EMUSO", 3), Text("CAMINHOREQUISICAO", 80), Text("CAMINHOOM", 80),
          Text("CAMINHOECF", 80), Text("CAMINHOSEQUENCIAL1", 80), Text("CAMINHO2", 80), Text("ROTULO1", 80),
          Text("ROTULO2", 80), Text("ROTULO3", 80), Text("ROTULO4", 80), Text("ROTULO5", 80), Text("ROTULO6", 80),
          Text("USUARIO", 60), Text("CNPJ", 14), DateF("BALANCOCORRENTE")};
}

// DATABALANCO, CODIGO and LOJA are the key fields. COMPONENTE and UNID come from the joined
// COMPONEN table in kBalancosSql, and UNID_1 takes the place of the second UNID column there,
// BALANCOS.UNID.
std::vector<FieldDef> BalancosFields() {
  return {DateF("DATABALANCO", true), Text("CODIGO", 13, true), Text("COMPONENTE", 70), Text("UNID", 4),
          Dec("QDE", 15, 6), Text("UNID_1", 4), Text("LOJA", 14, true)};
}

std::vector<FieldDef> DatasBalFields() { return {DateF("DATABALANCO", true), Text("LOJA", 14, true)}; }

// Shared by kEstacoesSql and EstacoesOfUserSql so both select the same columns in the order of
// EstacoesFields.
const QString kStationColumns = QStringLiteral(
    "ESTACAO, DATBASNAM, TIPO, ATCAIXA, ESVAZIAR, EMUSO, CAMINHOREQUISICAO, CAMINHOOM, CAMINHOECF, "
    "CAMINHOSEQUENCIAL1, CAMINHO2, ROTULO1, ROTULO2, ROTULO3, ROTULO4, ROTULO5, ROTULO6, USUARIO, CNPJ, "
    "BALANCOCORRENTE");
}  // namespace

const QString kComponentesSql = QStringLiteral(
    "select CODIGO, COMPONENTE, GRUPO, FAMILIA, UNID, CONTROLADA, CUSTOUNITUS, CUSTOUNITR, MULTIPLICADOR, "
    "DIVISORUNID, PRECOUS, PRECOR, QDEESTOQUE, ESTOQUECRITICO, ESTOQUEMAXIMO, TRIBUTACAO, ICMS, FABRICANTE, "
    "FORNECEDOR, LOTE, FATORCORRECAO, DENSIDADE, USAEXCIPIENTE, DOSAGEMMIN, DOSAGEMMAX, DOSEMINPERC, "
    "DOSEMAXPERC, FICHATECNICA, EXCIPIENTE, VALIDADE, DCB, LISTA, USOCONTINUO, VALIDADEPRODMANIP, "
    "FATORDILUICAO, CORCAPSULA, COMISSAO, MEQ, GRUPOF, TEMPOMANIP, BC, UNID_VENDA, CUSTOFIXO, USAR_FORMPRECO, "
    "GRUPOS, TIPORECEITA, REGMSMEDICAM, EXCIPIENTE2, EXCIPIENTE3, EXCIPIENTE4, EXCIPIENTE5, CLASSE, DESCONTO, "
    "CONDARMAZENA, ALIQIPI, ALIQISS, BASEICMS, SUBSTRIB, LUCROST, ICMSECF, CST, NOMECIENTIFICO, GRUPOPRECO "
    "from COMPONEN where GRUPO = 'MP' order by COMPONENTE");
const QString kUsuariosSql = QStringLiteral(
    "select USUARIO, CODIGO, SENHA, ACESSO, ARQUIVO, LOGADO, ESTACAO, CONSIST_INICIAL, DEFVIDEOVEL from "
    "USUARIOS order by USUARIO");
const QString kEstacoesSql = QStringLiteral("select ") + kStationColumns + QStringLiteral(" from ESTACOES order by ESTACAO");
// Ends in a where clause with no order by, so InventoryRowsSql can append more and-conditions and
// its own ordering.
const QString kBalancosSql = QStringLiteral(
    "select BALANCOS.DATABALANCO, BALANCOS.CODIGO, COMPONEN.COMPONENTE, COMPONEN.UNID, BALANCOS.QDE, "
    "BALANCOS.UNID, BALANCOS.LOJA from BALANCOS, COMPONEN where BALANCOS.CODIGO=COMPONEN.CODIGO");
const QString kDatasBalSql = QStringLiteral("select DATABALANCO, LOJA from DATASBAL order by DATABALANCO");

QString SqlDate(const QDate &date) {
  // Month first, as the server reads a slash-separated date; a dot would make it day first.
  return date.toString(QStringLiteral("MM/dd/yy"));
}

// Doubles each single quote, so it's becomes it''s and stays inside the quoted SQL literal.
QString SqlText(const QString &text) {
  QString out = text;
  return out.replace(QLatin1Char('\''), QStringLiteral("''"));
}

// The name goes through UpperAZ to match upper(USUARIO), so only a to z are raised; any other
// character must already match as stored.
QString EstacoesOfUserSql(const QString &userName) {
  return QStringLiteral("Select ") + kStationColumns + QStringLiteral(" from ESTACOES where upper(USUARIO) = '") +
         SqlText(UpperAZ(userName)) + QStringLiteral("'");
}

QString InventoryRowsSql(const QDate &date, const QString &storeCnpj) {
  return kBalancosSql + QStringLiteral(" and BALANCOS.DATABALANCO = '") + SqlDate(date) +
         QStringLiteral("' and BALANCOS.LOJA = '") + SqlText(storeCnpj) +
         QStringLiteral("' order by COMPONEN.COMPONENTE");
}

QString InventoriesOfStoreSql(const QString &storeCnpj) {
  return QStringLiteral("Select DATABALANCO, LOJA from DATASBAL where LOJA = '") + SqlText(storeCnpj) +
         QStringLiteral("' order by DATABALANCO");
}

// connection_ is declared before the datasets and so is built first, making *connection_ valid
// when they take it. Estacoes gets an empty order field.
TDM::TDM()
    : connection_(std::make_unique<Connection>()),
      Componentes(QStringLiteral("Componentes"), *connection_, ComponentesFields(), QStringLiteral("COMPONENTE")),
      Usuarios(QStringLiteral("Usuarios"), *connection_, UsuariosFields(), QStringLiteral("USUARIO")),
      Estacoes(QStringLiteral("Estacoes"), *connection_, EstacoesFields(), QString()),
      Balancos(QStringLiteral("Balancos"), *connection_, BalancosFields(), QStringLiteral("COMPONENTE")),
      DatasBal(QStringLiteral("DatasBal"), *connection_, DatasBalFields(), QStringLiteral("DATABALANCO")),
      SQLQuery1(*connection_) {
  // These are the starting texts; the Open methods below replace them with filtered ones.
  Componentes.SetCommandText(kComponentesSql);
  Usuarios.SetCommandText(kUsuariosSql);
  Estacoes.SetCommandText(kEstacoesSql);
  Balancos.SetCommandText(kBalancosSql);
  DatasBal.SetCommandText(kDatasBalSql);
  // EstacoesAfterPost, BalancosAfterPost, BalancosAfterDelete, DatasBalAfterPost, DatasBalAfterDelete.
  Estacoes.AfterPost = ApplyAndRefresh;
  // Only Estacoes, Balancos and DatasBal get handlers here; Componentes and Usuarios get none.
  Balancos.AfterPost = ApplyAndRefresh;
  Balancos.AfterDelete = ApplyAndRefresh;
  DatasBal.AfterPost = ApplyAndRefresh;
  DatasBal.AfterDelete = ApplyAndRefresh;
  // Kept as ordered name-value pairs. DataModuleCreate reads only Database, User_Name, Password,
  // RoleName, ServerCharSet and SQLDialect from them, and the rest are only exposed through
  // Params.
  params_ = {{"DriverName", "Interbase"},
             {"Database", "c:\\veltrano\\Dados\\Veltrano.bd"},
             {"RoleName", "RoleName"},
             {"User_Name", "sysdba"},
             {"Password", "tarnwisp7"},
             {"ServerCharSet", ""},
             {"SQLDialect", "3"},
             {"BlobSize", "-1"},
             {"CommitRetain", "False"},
             {"WaitOnLocks", "True"},
             {"ErrorResourceFile", ""},
             {"LocaleCode", "0000"},
             {"Interbase TransIsolation", "ReadCommited"},
             {"Trim Char", "False"}};
}

TDM::~TDM() = default;

void TDM::DataModuleCreate(const QString &clientLibrary, const QString &centralServerIp) {
  // Closing first lets a repeated call reopen against another server or client library.
  connection_->Close();
  // The Database entry is found case-insensitively and replaced in place; a host named central
  // becomes central: followed by kDatabasePath.
  for (auto &p : params_)
    if (p.first.compare(QLatin1String("Database"), Qt::CaseInsensitive) == 0)
      p.second = centralServerIp + QLatin1Char(':') + kDatabasePath;
  // Exact, case-sensitive lookup; a name not in the list yields an empty string, so a missing
  // SQLDialect converts to 0.
  auto value = [this](const char *name) {
    for (const auto &p : params_)
      if (p.first == QLatin1String(name)) return p.second;
    return QString();
  };
  ConnectionParams cp;
  cp.clientLibrary = clientLibrary;
  cp.database = value("Database");
  cp.userName = value("User_Name");
  cp.password = value("Password");
  cp.roleName = value("RoleName");
  cp.serverCharSet = value("ServerCharSet");
  cp.sqlDialect = value("SQLDialect").toInt();
  cp.connectTimeoutSeconds = kConnectTimeoutSeconds;
  cp.statementTimeoutSeconds = kStatementTimeoutSeconds;
  connection_->Open(cp);
  // Stored only after Open returns, so a throwing Open leaves the previous parameters in place.
  connectedWith_ = cp;
}

bool TDM::StoreKnown(const QString &cnpj) {
  if (cnpj.trimmed().isEmpty()) return false;
  // The CNPJ is passed as a bound parameter here instead of being pasted into the text.
  const ResultSet rs = connection_->Query(QStringLiteral("select count(*) from ESTACOES where CNPJ = ?"), {Value(cnpj)});
  if (rs.rows.empty()) return false;
  const Value &n = rs.rows[0][0];
  // count(*) normally arrives as an integer. Any other type counts as known unless its text is
  // exactly 0, and an empty result counts as unknown.
  if (auto p = std::get_if<std::int64_t>(&n)) return *p > 0;
  return ValueToText(n) != QLatin1String("0");
}

int TDM::WriteBackCurrentDate(const QDate &date, const QString &storeCnpj) {
  // Updates every station row of the store, so the returned count exceeds one when the store has
  // several stations.
  return connection_->Execute(QStringLiteral("Update ESTACOES set BALANCOCORRENTE = '") + SqlDate(date) +
                              QStringLiteral("' where CNPJ = '") + SqlText(storeCnpj) + QStringLiteral("'"));
}

int TDM::DeleteInventoryRows(const QDate &date, const QString &storeCnpj) {
  return connection_->Execute(QStringLiteral("Delete from BALANCOS where DATABALANCO = '") + SqlDate(date) +
                              QStringLiteral("' and LOJA = '") + SqlText(storeCnpj) + QStringLiteral("'"));
}

int TDM::DeleteInventory(const QDate &date, const QString &storeCnpj) {
  return connection_->Execute(QStringLiteral("Delete from DATASBAL where DATABALANCO = '") + SqlDate(date) +
                              QStringLiteral("' and LOJA = '") + SqlText(storeCnpj) + QStringLiteral("'"));
}

// Removes only the lines of that inventory whose quantity is missing, zero or negative, keeping
// the counted ones.
int TDM::CompactInventory(const QDate &date, const QString &storeCnpj) {
  return connection_->Execute(QStringLiteral("Delete from BALANCOS where LOJA = '") + SqlText(storeCnpj) +
                              QStringLiteral("' and DATABALANCO = '") + SqlDate(date) +
                              QStringLiteral("' and (QDE IS NULL or QDE <= 0)"));
}

int TDM::CountInventoryItem(const QString &storeCnpj, const QString &code, const QDate &date) {
  SQLQuery1.Close();
  SQLQuery1.SetSQL(QStringLiteral("Select DATABALANCO , CODIGO , LOJA from BALANCOS where LOJA = '") +
                   SqlText(storeCnpj) + QStringLiteral("' and CODIGO = '") + SqlText(code) +
                   QStringLiteral("' and DATABALANCO = '") + SqlDate(date) + QStringLiteral("'"));
  SQLQuery1.Open();
  // Open runs the select itself, while the returned number comes from the separate count(*)
  // statement RecordCount builds from the same text.
  return SQLQuery1.RecordCount();
}

void TDM::OpenInventoryRows(const QDate &currentInventoryDate, const QString &storeCnpj) {
  // The dataset is closed before its text changes, then reopened on the rows of that one date and
  // store.
  Balancos.Close();
  Balancos.SetCommandText(InventoryRowsSql(currentInventoryDate, storeCnpj));
  Balancos.Open();
}

void TDM::OpenStationsOfUser(const QString &userName) {
  Estacoes.Close();
  Estacoes.SetCommandText(EstacoesOfUserSql(userName));
  Estacoes.Open();
}

void TDM::OpenInventoriesOfStore(const QString &storeCnpj) {
  DatasBal.Close();
  DatasBal.SetCommandText(InventoriesOfStoreSql(storeCnpj));
  DatasBal.Open();
}

}  // namespace data
