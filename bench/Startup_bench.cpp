// Start-up to the login window: balancos started on a virtual display until its window is up (the
// login panel over the empty grid, the embedded database attached, the reporter active), beside a
// bare Qt window started the same way. Each start is a fresh process; the time runs from the start
// to the program's word that its window is shown (a hidden switch of both), the median of the runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "tests/support/FirebirdSandbox.h"
#include "tests/support/VirtualDisplay.h"

namespace {

// Milliseconds from the start of the program to its "shown", or a negative number when it never said so.
double StartUntilShown(const QString &program, const QStringList &arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  QElapsedTimer timer;
  timer.start();
  process.start();
  if (!process.waitForStarted(10000)) return -1;
  QByteArray out;
  while (!out.contains("shown\n") && process.waitForReadyRead(30000)) out += process.readAllStandardOutput();
  const double ms = timer.nsecsElapsed() / 1e6;
  process.waitForFinished(10000);
  if (!out.contains("shown\n")) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return -1;
  }
  return ms;
}

// The program beside its configuration (the central server address empty: the embedded engine), as an
// installation has it; the suite folder of its own.
struct TInstallation {
  QTemporaryDir folder;
  QString program;
  TInstallation() {
    testsupport::ResetDatabase();
    program = folder.filePath("balancos");
    QFile::copy(QStringLiteral(BALANCOS_PATH), program);
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeUser);
    QFile ini(folder.filePath("VELTRANO.INI"));
    ini.open(QIODevice::WriteOnly);
    ini.write("IP DO SERVIDOR CENTRAL.........................: \r\n"
              "IP DA ESTACAO DO USUARIO.......................: 127.0.0.1\r\n");
    ini.close();
    QDir(folder.path()).mkpath("suite");
    qputenv("VELTRANO_DIR", folder.filePath("suite").toLocal8Bit());
  }
};

void StartUp(benchmark::State &state, const QString &program, const QStringList &arguments) {
  // One start before the timed ones: the files in the page cache, as at a second start of the day.
  if (StartUntilShown(program, arguments) < 0) {
    state.SkipWithError("the program did not show its window");
    return;
  }
  for (auto _ : state) {
    const double ms = StartUntilShown(program, arguments);
    if (ms < 0) {
      state.SkipWithError("the program did not show its window");
      return;
    }
    state.SetIterationTime(ms / 1000);
  }
}

void BM_BareQtWindow(benchmark::State &state) { StartUp(state, QStringLiteral(BARE_WINDOW_PATH), {}); }

void BM_BalancosToLoginWindow(benchmark::State &state) {
  static TInstallation installation;
  StartUp(state, installation.program, {QStringLiteral("--quit-when-shown")});
}

BENCHMARK(BM_BareQtWindow)->Iterations(1)->Repetitions(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BalancosToLoginWindow)->Iterations(1)->Repetitions(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  testsupport::VirtualDisplay display;
  qputenv("LANG", "pt_BR.UTF-8");
  qputenv("LC_ALL", "pt_BR.UTF-8");
  qunsetenv("QT_QPA_PLATFORM");
  testsupport::ConfDir();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
