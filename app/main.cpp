// balancos: stock-taking for the stores of the suite.
#include "app/EntrySequence.h"
#include "app/TApplication.h"
#include "app/UMirlon.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {
// Saves a picture of the main window once it has been shown for a moment, then closes the program
// (for machines without a display, where the demo runs on a virtual one).
void ScreenshotAndQuit(const QString &file) {
  QTimer::singleShot(1500, [file] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible() && dynamic_cast<TFormRelatAdministrativo *>(w)) {
        if (!w->grab().save(file)) std::fprintf(stderr, "balancos: cannot write %s\n", qPrintable(file));
        w->close();
        return;
      }
    std::fprintf(stderr, "balancos: no window to picture\n");
    QApplication::exit(1);
  });
}
// A hidden switch of the start-up benchmark: once the event loop runs with the window shown (the login
// panel over the grid), says so on standard output and ends at once.
void SayShownAndEnd() {
  QTimer::singleShot(0, [] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->isVisible() && dynamic_cast<TFormRelatAdministrativo *>(w)) {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        ::_exit(0);
      }
    std::fprintf(stderr, "balancos: no window shown\n");
    ::_exit(1);
  });
}
// A hidden test switch: the main thread blocks, as a hung handler would, once the window is up.
__attribute__((noinline)) void FreezeForTest(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) ::usleep(10000);
}
// A hidden test switch: a fault on the main thread once the event loop runs (a read of address 0, or
// an exception thrown out of an event handler).
void FaultForTest(const QString &kind) {
  QTimer::singleShot(300, [kind] {
    // The moment of the fault on the monotonic clock, for the benchmark of the dialog's arrival.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "balancos: test fault at %lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    if (kind == QLatin1String("exception")) throw std::runtime_error("test fault");
    volatile int *address = nullptr;
    std::fprintf(stderr, "balancos: %d\n", *address);
  });
}
}  // namespace

int main(int argc, char **argv) {
  TApplication app(argc, argv);
  InstallCrashReporter();
  EntryOptions options;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--sql-trace") && i + 1 < args.size()) {
      options.sqlTraceFile = args[++i];
    } else if (args[i] == QLatin1String("--test-freeze") && i + 1 < args.size()) {
      const int ms = args[++i].toInt();
      QTimer::singleShot(2000, [ms] { FreezeForTest(ms); });
    } else if (args[i] == QLatin1String("--quit-when-shown")) {
      SayShownAndEnd();
    } else if (args[i] == QLatin1String("--test-fault") && i + 1 < args.size()) {
      FaultForTest(args[++i]);
    } else if (args[i] == QLatin1String("--screenshot") && i + 1 < args.size()) {
      ScreenshotAndQuit(args[++i]);
    } else {
      std::fprintf(stderr, "usage: balancos [--sql-trace FILE] [--screenshot PNGFILE]\n");
      return 2;
    }
  }
  return RunBalancos(app, options);
}
