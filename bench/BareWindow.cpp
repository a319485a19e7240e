// A bare Qt window, the floor of the start-up benchmark: shown, then "shown" on standard output once
// the event loop runs, and the end.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(800, 600);
  window.show();
  QTimer::singleShot(0, [] {
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    ::_exit(0);
  });
  return app.exec();
}
