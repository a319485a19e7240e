// balancos: stock-taking for the stores of the suite.
#include "app/EntrySequence.h"
#include "app/TApplication.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char **argv) {
  TApplication app(argc, argv);
  EntryOptions options;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--sql-trace") && i + 1 < args.size()) {
      options.sqlTraceFile = args[++i];
    } else {
      std::fprintf(stderr, "usage: balancos [--sql-trace FILE]\n");
      return 2;
    }
  }
  return RunBalancos(app, options);
}
