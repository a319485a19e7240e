#pragma once
// The access layer over the Firebird client's C API, loaded at run time. One Connection is one
// attachment; statements run in an automatic transaction committed when they complete, unless the
// caller holds an explicit transaction (the apply step of a dataset).
#include "data/Value.h"
#include "platform/Exception.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Errors of the access layer; the connect-failure box shows their class name and message.
DECLARE_EXCEPTION(EDatabaseError, Exception)
DECLARE_EXCEPTION(ELibraryLoadError, EDatabaseError)  // the client library cannot be loaded
// The link to the server is gone (network failure, server stopped or restarted): the attachment is
// dropped and nothing of the statement was done; Reopen attaches again.
DECLARE_EXCEPTION(ENetworkError, EDatabaseError)

namespace data {

struct ConnectionParams {
  QString clientLibrary;  // full path; empty: the system's libfbclient.so.2
  QString database;       // host:path, host/port:path or :path (empty host: embedded engine)
  QString userName;
  QString password;
  QString roleName;
  QString serverCharSet;  // empty: NONE
  int sqlDialect = 3;
  int connectTimeoutSeconds = 0;  // 0: the client's own setting
  // A call to a server that does not answer within this many seconds drops the attachment
  // (ENetworkError); 0: no bound. The embedded engine has no link to lose and is never bounded.
  int statementTimeoutSeconds = 0;
};

struct ColumnInfo {
  QString name;      // alias as the server names it
  QString relation;  // table it comes from
  int sqlType = 0;   // SQL_* of the client API, without the null flag
  int length = 0;    // bytes (characters for single-byte text)
  int scale = 0;     // digits after the point (positive)
};

struct ResultSet {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows;
};

// Every statement sent, with its parameters, in order: for tests and for --sql-trace.
using StatementMonitor = std::function<void(const QString &sql, const std::vector<Value> &params)>;

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  void Open(const ConnectionParams &params);
  // Creates the database named by params.database and stays attached to it.
  void Create(const ConnectionParams &params, const QString &defaultCharSet = QStringLiteral("WIN1252"));
  void Close();
  bool Connected() const;
  // Attaches again with the parameters of the last Open; throws as Open does.
  void Reopen();
  // Called once each time the link is found gone (before the ENetworkError leaves).
  void SetLostHandler(std::function<void()> handler);

  // Executes and commits (or joins the explicit transaction); returns rows affected.
  int Execute(const QString &sql, const std::vector<Value> &params = {});
  // Runs a query and fetches every row.
  ResultSet Query(const QString &sql, const std::vector<Value> &params = {});

  // Explicit transaction used by a dataset's apply.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;

  // Queries outside the explicit transaction share one read-only read-committed transaction until
  // EndSharedReads (each statement still sees what is committed when it runs); writes commit on their own.
  void BeginSharedReads();
  void EndSharedReads();

  void SetMonitor(StatementMonitor monitor);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace data
