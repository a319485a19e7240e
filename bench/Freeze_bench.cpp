// The freeze watchdog's cost on a busy main thread: the event loop's throughput (posted events handled
// per second, and the process's CPU time per event, the watchdog's thread included) with the watchdog
// stopped and running, on an Xvfb of its own with a visible main window,
// as the watchdog needs one to probe. Goal: at most 1 % difference.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <time.h>

#include <chrono>
#include <thread>

#include "crash/ZeriruVuv.h"
#include "crash/capture/FreezeWatch.h"
#include "crash/capture/ZeriruModulesList.h"
#include "tests/support/VirtualDisplay.h"

namespace {

class TCounter : public QObject {
 public:
  long handled = 0;

 protected:
  void customEvent(QEvent *) override { ++handled; }
};

constexpr int kBatch = 20000;

// Posts a batch and lets the loop handle it, as a main thread flooded with work does. Returns the
// process's CPU time (all threads, the watchdog's included) per thousand events, in microseconds.
double CpuPerThousandEvents(benchmark::State &state) {
  TCounter counter;
  timespec start{}, end{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  for (auto _ : state) {
    const long target = counter.handled + kBatch;
    for (int i = 0; i < kBatch; ++i) QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    while (counter.handled < target) QCoreApplication::processEvents();
  }
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  const double us = (end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3;
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
  return counter.handled ? us / (static_cast<double>(counter.handled) / 1000.0) : 0;
}

double gWithout = 0;

void SetWatchdog(bool on) {
  CurrentZeriruVuvOptions().SetFreezeEnabled(on);
  // The running watchdog finds the window and starts probing within a few probe windows.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents();
}

void BM_EventLoopWithoutWatchdog(benchmark::State &state) {
  SetWatchdog(false);
  if (FreezeThreadId() != 0) state.SkipWithError("the watchdog still runs");
  gWithout = CpuPerThousandEvents(state);
  state.counters["cpu_us_per_1000"] = gWithout;
}

void BM_EventLoopWithWatchdog(benchmark::State &state) {
  SetWatchdog(true);
  if (FreezeThreadId() == 0) state.SkipWithError("the watchdog did not start");
  const double with = CpuPerThousandEvents(state);
  state.counters["cpu_us_per_1000"] = with;
  if (gWithout > 0) state.counters["extra_cpu_percent"] = (with - gWithout) / gWithout * 100.0;
}

BENCHMARK(BM_EventLoopWithoutWatchdog)->MinTime(3.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventLoopWithWatchdog)->MinTime(3.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventLoopWithoutWatchdog)->MinTime(3.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventLoopWithWatchdog)->MinTime(3.0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  testsupport::VirtualDisplay display;
  if (display.Name().empty()) return 1;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  zeriru::WindowedProgram program;
  program.PostToMainThread = [](std::function<void()> call) {
    if (QCoreApplication *instance = QCoreApplication::instance(); instance && !QCoreApplication::closingDown())
      QMetaObject::invokeMethod(instance, std::move(call), Qt::QueuedConnection);
  };
  zeriru::UseWindowedProgram(std::move(program));
  QWidget window;
  window.resize(400, 300);
  window.show();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
