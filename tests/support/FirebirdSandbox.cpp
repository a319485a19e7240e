/*
 * Builds a Firebird sandbox for this test process under the build tree, in a folder named by the
 * process id. Root makes the folder, and ConfDir runs scripts/fbsetup once to write the
 * configuration and the database, then points the client's environment at it. ServerHost starts a
 * single server through scripts/fbserver. Every public function goes through ConfDir first, so the
 * configuration and environment exist before any connection. A function-local static Cleanup
 * records the folder and the server host as they are made, and at process exit it stops the server
 * and deletes the folder.
 */
#include "tests/support/FirebirdSandbox.h"

#include <QDir>
#include <QProcess>

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {
namespace {

QString Run(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  // The command gets two minutes. A timeout, a crash or a nonzero exit code throws with the
  // command line and its standard error, so a half-finished setup is never returned as a result.
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(" failed: ") +
                              QString::fromLocal8Bit(p.readAllStandardError()))
                                 .toStdString());
  // Trimmed so that ServerHost receives the bare host without the script's trailing newline.
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString Script(const char *name) { return QStringLiteral(PROJECT_SOURCE_DIR "/scripts/") + QLatin1String(name); }

// Stops the server and removes this process's folder at exit; holds its own copy of the path because
// statics of other functions may be gone by then.
struct Cleanup {
  QString root, host;
  ~Cleanup() {
    // The server is stopped only when ServerHost recorded a host, which means a server was
    // started.
    if (!host.isEmpty()) QProcess::execute(Script("fbserver"), {QStringLiteral("stop"), root + QStringLiteral("/server")});
    if (!root.isEmpty()) QDir(root).removeRecursively();
  }
};
Cleanup &AtExit() {
  static Cleanup cleanup;
  return cleanup;
}

QString Root() {
  static const QString root = [] {
    // The process id keeps parallel test processes apart, and a leftover folder with the same id
    // is wiped before it is reused.
    const QString dir = QStringLiteral(PROJECT_BINARY_DIR "/test-fb/%1").arg(getpid());
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    AtExit().root = dir;
    return dir;
  }();
  return root;
}


}  // namespace

QString ConfDir() {
  static const QString dir = [] {
    const QString conf = Root() + QStringLiteral("/conf");
    // Gets the same two arguments that ResetDatabase passes: the configuration folder and the
    // database file.
    Run(Script("fbsetup"), {conf, Root() + QStringLiteral("/veltrano.fdb")});
    // Set before the client library is first loaded: it reads them once.
    setenv("FIREBIRD", conf.toLocal8Bit().constData(), 1);
    setenv("FIREBIRD_LOCK", (conf + QStringLiteral("/lock")).toLocal8Bit().constData(), 1);
    return conf;
  }();
  return dir;
}

QString DatabaseFile() {
  ConfDir();
  return Root() + QStringLiteral("/veltrano.fdb");
}

void ResetDatabase() {
  // The old file is removed first so that fbsetup makes the database anew.
  QFile::remove(DatabaseFile());
  Run(Script("fbsetup"), {ConfDir(), DatabaseFile()});
}

QString ServerHost() {
  if (AtExit().host.isEmpty()) {
    ConfDir();
    // Runs only while no host is recorded, and the host recorded here is also what tells Cleanup
    // to stop the server.
    AtExit().host = Run(Script("fbserver"), {QStringLiteral("start"), Root() + QStringLiteral("/server")});
  }
  return AtExit().host;
}

data::ConnectionParams Params(const QString &host) {
  ConfDir();
  data::ConnectionParams p;
  // With an empty host the string starts with ':' followed by the alias path, which is the
  // embedded case.
  p.database = host + QStringLiteral(":C:\\veltrano\\dados\\veltrano.bd");
  p.userName = QStringLiteral("sysdba");
  p.password = QStringLiteral("tarnwisp7");
  p.roleName = QStringLiteral("RoleName");
  return p;
}

}  // namespace testsupport
