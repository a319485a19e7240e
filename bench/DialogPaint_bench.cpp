// From a fault to the exception dialog painted on screen: Balanços faults on its main thread (its
// hidden --test-fault switch, which prints the moment of the fault), the reporter builds the report,
// starts the dialog host and sends it the request; the host's trace gives the moment of the first
// paint. Beside it, in the same run on the same virtual display, the start-up of a bare Qt window
// (this program started again with --bare-window: from the start of the process to its first paint).
// Median of 20 runs each. Goal: at most 500 ms, and at most twice the bare window.
#include <QApplication>
#include <QPaintEvent>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRuns = 20;

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TBareWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent *) override {
    std::printf("%lld\n", NowNs());
    std::fflush(stdout);
    std::_Exit(0);
  }
};

int BareWindow(int argc, char **argv) {
  QApplication app(argc, argv);
  TBareWindow window;
  window.resize(400, 200);
  window.show();
  return app.exec();
}

pid_t Spawn(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv, const fs::path &out,
            const fs::path &err) {
  std::vector<std::string> env = extraEnv;
  for (char **e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char *> argv, envp;
  std::vector<std::string> a = args;
  for (auto &s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto &s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The number after `key` in `text`, 0 when absent.
long long NumberAfter(const std::string &text, const std::string &key) {
  const auto at = text.find(key);
  return at == std::string::npos ? 0 : std::atoll(text.c_str() + at + key.size());
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
}

// Waits (polling, bounded) for `done`.
bool Until(const std::function<bool()> &done, int boundMs) {
  const long long end = NowNs() + boundMs * 1000000LL;
  while (!done()) {
    if (NowNs() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) return BareWindow(argc, argv);
  testsupport::VirtualDisplay display;
  if (display.Name().empty()) {
    std::fprintf(stderr, "no Xvfb\n");
    return 1;
  }
  const fs::path folder = fs::temp_directory_path() / ("dialogpaint-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string balancos = fs::path(self).parent_path().parent_path() / "app" / "balancos";
  std::vector<double> bare, dialog;
  for (int run = 0; run < kRuns; ++run) {
    // The bare window.
    const long long started = NowNs();
    pid_t pid = Spawn({self, "--bare-window"}, {"QT_QPA_PLATFORM=xcb"}, folder / "bare.out", folder / "bare.err");
    int status = 0;
    ::waitpid(pid, &status, 0);
    const long long painted = NumberAfter(ReadFile(folder / "bare.out"), "");
    if (painted > started) bare.push_back((painted - started) / 1e6);

    // The fault.
    fs::remove_all(folder / "run");
    fs::create_directories(folder / "run");
    const fs::path trace = folder / "run" / "dialog.txt", err = folder / "run" / "stderr.txt";
    pid = Spawn({balancos, "--test-fault", "segv"},
                {"QT_QPA_PLATFORM=xcb", "ZERIRU_DIALOG_TRACE=" + trace.string(),
                 "XDG_DATA_HOME=" + (folder / "run" / "data").string(),
                 "XDG_CONFIG_HOME=" + (folder / "run" / "config").string()},
                folder / "run" / "stdout.txt", err);
    const bool shown = Until([&] { return ReadFile(trace).find("event=painted") != std::string::npos; }, 30000);
    const std::string traced = ReadFile(trace);
    const long long fault = NumberAfter(ReadFile(err), "test fault at ");
    const long long paintedDialog = NumberAfter(traced, "\tt=");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    if (shown && fault > 0 && paintedDialog > fault) dialog.push_back((paintedDialog - fault) / 1e6);
    std::printf("run %2d: bare window %7.1f ms, fault to dialog painted %7.1f ms\n", run + 1,
                bare.empty() ? 0.0 : bare.back(), shown ? (paintedDialog - fault) / 1e6 : -1.0);
  }
  fs::remove_all(folder);
  const double b = Median(bare), d = Median(dialog);
  std::printf("\nmedian of %zu/%zu runs: bare window %.1f ms; fault to dialog painted %.1f ms (%.2fx the bare window)\n",
              bare.size(), dialog.size(), b, d, b > 0 ? d / b : 0.0);
  std::printf("goal: <= 500 ms and <= 2x the bare window: %s\n", d <= 500 && d <= 2 * b ? "met" : "NOT met");
  return 0;
}
