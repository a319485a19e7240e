#pragma once
// Real Firebird for tests: an embedded database in a project-local configuration made for this test
// process, and a server on a free loopback port started through scripts/fbserver.
#include "data/Connection.h"

#include <QString>

namespace testsupport {

// Configuration folder of this process (FIREBIRD points at it); made on first use.
QString ConfDir();
// The embedded database file that the alias C:\veltrano\dados\veltrano.bd names.
QString DatabaseFile();
// Deletes and re-creates the embedded database with the schema. No connection may be open on it.
void ResetDatabase();

// Starts (once per process; stopped at exit) a server with its own database; returns "127.0.0.1/PORT".
QString ServerHost();

// Connection parameters for the embedded database (host empty) or the server (host = ServerHost()).
data::ConnectionParams Params(const QString &host = QString());

}  // namespace testsupport
