#pragma once
// The data module: the one connection of the run, the five cached datasets, the scratch query and
// the direct statements of the inventory workflows.
#include "data/ClientDataSet.h"
#include "data/Connection.h"
#include "data/SQLQuery.h"
#include "data/Value.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace data {

// The fixed database path on the central server, after "host:".
inline const QString kDatabasePath = QStringLiteral("C:\\veltrano\\dados\\veltrano.bd");

// A server that takes the connection and never answers: the attach gives up after this.
inline constexpr int kConnectTimeoutSeconds = 10;
// A server that stops answering a statement: the call is cut after this and the link counts as lost.
inline constexpr int kStatementTimeoutSeconds = 20;

class TDM {
  std::unique_ptr<Connection> connection_;  // first: the datasets below refer to it

 public:
  TDM();
  ~TDM();

  // Opens sqlcon1 on CentralServerIp + ":C:\veltrano\dados\veltrano.bd" with the fixed parameters.
  // clientLibrary empty: the default client library. Throws the access layer's error on failure.
  void DataModuleCreate(const QString &clientLibrary, const QString &centralServerIp);

  Connection &sqlcon1() { return *connection_; }
  // Connection parameters in their order, as set before connecting.
  const QList<QPair<QString, QString>> &Params() const { return params_; }
  // What sqlcon1 was opened with: for a second attachment to the same database.
  const ConnectionParams &ConnectedWith() const { return connectedWith_; }

  TClientDataSet Componentes, Usuarios, Estacoes, Balancos, DatasBal;
  TSQLQuery SQLQuery1;

  // CNPJ of a store that has a station in ESTACOES.
  bool StoreKnown(const QString &cnpj);

  // Direct statements; each returns the rows affected.
  int WriteBackCurrentDate(const QDate &date, const QString &storeCnpj);
  int DeleteInventoryRows(const QDate &date, const QString &storeCnpj);
  int DeleteInventory(const QDate &date, const QString &storeCnpj);
  int CompactInventory(const QDate &date, const QString &storeCnpj);
  // Existence query run by SQLQuery1: rows of BALANCOS for the store, code and date.
  int CountInventoryItem(const QString &storeCnpj, const QString &code, const QDate &date);

  // Replace the texts of the datasets (closing them first) and open them.
  void OpenInventoryRows(const QDate &currentInventoryDate, const QString &storeCnpj);
  void OpenStationsOfUser(const QString &userName);
  void OpenInventoriesOfStore(const QString &storeCnpj);

 private:
  QList<QPair<QString, QString>> params_;
  ConnectionParams connectedWith_;
};

// Date of an SQL text, mm/dd/yy (without the quotes).
QString SqlDate(const QDate &date);
// Text pasted between single quotes in an SQL text: embedded quotes doubled.
QString SqlText(const QString &text);

// Design-time and replaced texts.
extern const QString kComponentesSql, kUsuariosSql, kEstacoesSql, kBalancosSql, kDatasBalSql;
QString EstacoesOfUserSql(const QString &userName);
QString InventoryRowsSql(const QDate &date, const QString &storeCnpj);
QString InventoriesOfStoreSql(const QString &storeCnpj);

}  // namespace data
