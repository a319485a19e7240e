// A fault in Balanços end to end, on a virtual display: the detailed dialog comes up (its title read
// from X11, its texts from the host's trace), its pages turn, Restart ends the program and starts it
// again, Terminate ends it, a copied report stays on the clipboard, and the fault log holds the entry. Without a display, or with the host killed under the
// dialog, the report goes to standard error within a bound and the fault log still holds it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls `done` (a file or process state another process changes) until it holds or the bound passes.
bool Until(const std::function<bool()> &done, int boundMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Processes whose command line holds `token`, other than `except`.
std::vector<int> ProcessesWith(const std::string &token, int except = 0) {
  std::vector<int> found;
  DIR *proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent *entry = ::readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0 || pid == except) continue;
    std::string cmdline = ReadFile(fs::path("/proc") / entry->d_name / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(token) != std::string::npos) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

// Children of `parent` whose name is `comm`.
std::vector<int> ChildrenNamed(int parent, const std::string &comm) {
  std::vector<int> found;
  DIR *proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent *entry = ::readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::string stat = ReadFile(fs::path("/proc") / entry->d_name / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid);
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == comm) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

class BalancosFault : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("balancos-fault-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    token = (folder / "trace.sql").string();
  }
  void TearDown() override {
    for (int pid : ProcessesWith(token)) ::kill(pid, SIGKILL);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(folder);
  }

  // Starts balancos with the hidden fault switch; the SQL trace file names this run (found again
  // after a restart).
  void Start(const std::vector<std::string> &environment, const std::string &program = PROJECT_BINARY_DIR "/app/balancos") {
    std::vector<std::string> args = {program, "--sql-trace", token, "--test-fault", "segv"};
    std::vector<std::string> env = {"XDG_DATA_HOME=" + (folder / "data").string(),
                                    "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                    "ZERIRU_DIALOG_TRACE=" + (folder / "dialog.txt").string()};
    env.insert(env.end(), environment.begin(), environment.end());
    for (char **e = environ; *e; ++e) {
      const std::string var = *e;
      bool overridden = false;
      for (const std::string &mine : env) overridden |= var.substr(0, var.find('=')) == mine.substr(0, mine.find('='));
      if (!overridden) env.push_back(var);
    }
    std::vector<char *> argv, envp;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // The exit code once the program ended within the bound; nullopt when it still runs.
  std::optional<int> Ended(int boundMs) {
    std::optional<int> code;
    Until([&] {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = 0;
      return true;
    }, boundMs);
    return code;
  }
  std::string Trace() const { return ReadFile(folder / "dialog.txt"); }
  std::string StandardError() const { return ReadFile(folder / "stderr.txt"); }
  // The fault log's entries as the support tool prints them.
  std::string FaultLog() const {
    const fs::path log = folder / "data" / "ZeriruVuv" / "balancos.elf";
    if (!fs::exists(log)) return {};
    return testsupport::RunCommand(PROJECT_BINARY_DIR "/tools/zeriru/zeriru log " + testsupport::Quote(log.string())).output;
  }
  // Presses keys in the dialog's window.
  // The detailed dialog's window once it is painted; empty (a failure added) when it did not come.
  std::string PaintedDialog() {
    const auto search = testsupport::RunCommand("timeout 30 xdotool search --sync --name '^Error occurred$'");
    if (search.exitCode != 0) {
      ADD_FAILURE() << "no dialog window\n" << StandardError();
      return {};
    }
    if (!Until([&] { return Trace().find("event=painted") != std::string::npos; }, 10000)) {
      ADD_FAILURE() << "the dialog was not painted\n" << Trace();
      return {};
    }
    return search.output.substr(0, search.output.find('\n'));
  }
  static void Keys(const std::string &window, const std::string &keys) {
    testsupport::RunCommand("xdotool windowfocus " + window + " key --window " + window + " " + keys);
  }

  fs::path folder;
  std::string token;
  pid_t pid_ = 0;
};

TEST_F(BalancosFault, DetailedDialogPagesAndRestart) {
  testsupport::VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty());
  Start({"QT_QPA_PLATFORM=xcb"});
  const std::string window = PaintedDialog();
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(testsupport::RunCommand("xdotool getwindowname " + window).output, "Error occurred\n");
  const std::string painted = Trace();
  EXPECT_NE(painted.find("label=Access violation at address"), std::string::npos) << painted;
  EXPECT_NE(painted.find("in module 'balancos'"), std::string::npos) << painted;
  for (const char *button : {"button=&OK", "button=&Restart", "button=&Details >>", "button=&Copy to Clipboard [ ]"})
    EXPECT_NE(painted.find(button), std::string::npos) << button << "\n" << painted;
  EXPECT_EQ(painted.find("tab="), std::string::npos) << "collapsed: no pages";

  // Details, then every page in turn.
  Keys(window, "alt+d");
  ASSERT_TRUE(Until([&] { return Trace().find("event=details") != std::string::npos; }, 10000)) << Trace();
  EXPECT_NE(Trace().find("tab=General"), std::string::npos);
  EXPECT_NE(Trace().find("label=An error has occurred during program execution."), std::string::npos);
  for (const char *page : {"Call Stack", "Modules", "Processes", "Assembler", "CPU"}) {
    Keys(window, "ctrl+Tab");
    ASSERT_TRUE(Until([&] { return Trace().find("tab=" + std::string(page)) != std::string::npos; }, 10000))
        << page << "\n" << Trace();
  }

  // Restart: this process ends with exit code 1, another one starts with the same arguments.
  const int first = pid_;
  Keys(window, "alt+r");
  const auto code = Ended(20000);
  ASSERT_TRUE(code.has_value()) << "the program did not end";
  EXPECT_EQ(*code, 1);
  EXPECT_TRUE(Until([&] { return !ProcessesWith(token, first).empty(); }, 10000)) << "no new program";
  for (int pid : ProcessesWith(token)) ::kill(pid, SIGKILL);
  const std::string log = FaultLog();
  EXPECT_NE(log.find("EAccessViolation"), std::string::npos) << log.substr(0, 2000);
}

// Terminate, from a copy of the program whose embedded options end it instead of restarting it: the
// process ends with exit code 1, and nothing starts again.
TEST_F(BalancosFault, TerminateEndsTheProgram) {
  testsupport::VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty());
  const fs::path installed = folder / "program";
  fs::create_directories(installed);
  fs::copy_file(PROJECT_BINARY_DIR "/app/balancos", installed / "balancos");
  {
    std::ofstream options(folder / "terminate.options");
    options << ReadFile(PROJECT_SOURCE_DIR "/app/balancos.options") << "TerminateAction = 1\n";
  }
  const auto embed = testsupport::RunCommand(PROJECT_BINARY_DIR "/tools/zeriru-embed/zeriru-embed " +
                                             testsupport::Quote((installed / "balancos").string()) + " " +
                                             testsupport::Quote((folder / "terminate.options").string()));
  ASSERT_EQ(embed.exitCode, 0) << embed.output;
  Start({"QT_QPA_PLATFORM=xcb", "ZERIRU_DIALOG=" ZERIRU_DIALOG_PATH}, (installed / "balancos").string());
  const std::string window = PaintedDialog();
  ASSERT_FALSE(window.empty());
  EXPECT_NE(Trace().find("button=&Terminate"), std::string::npos) << Trace();
  EXPECT_EQ(Trace().find("button=&Restart"), std::string::npos) << Trace();

  const int first = pid_;
  Keys(window, "alt+t");
  const auto code = Ended(20000);
  ASSERT_TRUE(code.has_value()) << "the program did not end";
  EXPECT_EQ(*code, 1);
  EXPECT_TRUE(ProcessesWith(token, first).empty()) << "a new program started";
  EXPECT_NE(FaultLog().find("EAccessViolation"), std::string::npos);
}

// "Copy to Clipboard": the report is on the desktop's clipboard after the dialog, served by a keeper
// that is no child of the program, and the keeper ends once another program takes the clipboard.
TEST_F(BalancosFault, CopiedReportStaysOnTheClipboard) {
  testsupport::VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty());
  Start({"QT_QPA_PLATFORM=xcb"});
  const std::string window = PaintedDialog();
  ASSERT_FALSE(window.empty());
  Keys(window, "alt+c");
  Keys(window, "alt+o");
  std::string clipboard;
  EXPECT_TRUE(Until([&] {
    clipboard = testsupport::RunCommand("timeout 5 xclip -o -selection clipboard").output;
    return clipboard.find("EAccessViolation") != std::string::npos;
  }, 20000)) << clipboard.substr(0, 500) << "\n" << StandardError();
  EXPECT_NE(clipboard.find("Access violation at address"), std::string::npos);
  const auto keepers = ProcessesWith("--keep-clipboard");
  ASSERT_EQ(keepers.size(), 1u);
  const std::string stat = ReadFile("/proc/" + std::to_string(keepers[0]) + "/stat");
  int parent = 0;
  char state = 0;
  std::sscanf(stat.c_str() + stat.rfind(')') + 1, " %c %d", &state, &parent);
  EXPECT_NE(parent, pid_) << "the keeper is a child of the program";

  // Another program takes the clipboard: the keeper ends.
  const std::string other = (folder / "other.txt").string();
  std::ofstream(other) << "other\n";
  testsupport::RunCommand("(timeout 20 xclip -quiet -selection clipboard -i " + testsupport::Quote(other) +
                          " > /dev/null 2>&1 &)");
  EXPECT_TRUE(Until([&] { return ProcessesWith("--keep-clipboard").empty(); }, 10000)) << "the keeper stays";
  EXPECT_EQ(testsupport::RunCommand("timeout 5 xclip -o -selection clipboard").output, "other\n");
}

TEST_F(BalancosFault, HostKilledUnderTheDialog) {
  testsupport::VirtualDisplay display;
  Start({"QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(Until([&] { return Trace().find("event=painted") != std::string::npos; }, 30000)) << StandardError();
  std::vector<int> hosts;
  ASSERT_TRUE(Until([&] { return !(hosts = ChildrenNamed(pid_, "zeriru-dialog")).empty(); }, 5000));
  const auto killedAt = Clock::now();
  ::kill(hosts.front(), SIGKILL);
  ASSERT_TRUE(Until([&] { return StandardError().find("the exception dialog cannot be shown") != std::string::npos; },
                    15000))
      << StandardError();
  EXPECT_LT(Clock::now() - killedAt, std::chrono::seconds(10));
  EXPECT_NE(StandardError().find("the dialog host ended"), std::string::npos);
  // The report itself follows on standard error, and the fault log keeps the entry.
  EXPECT_NE(StandardError().find("EAccessViolation"), std::string::npos);
  EXPECT_TRUE(Until([&] { return FaultLog().find("EAccessViolation") != std::string::npos; }, 10000));
}

TEST_F(BalancosFault, NoDisplayNeverWaits) {
  // The program itself runs offscreen with no X display: nobody could answer a dialog.
  Start({"QT_QPA_PLATFORM=offscreen", "DISPLAY=", "WAYLAND_DISPLAY="});
  const auto started = Clock::now();
  ASSERT_TRUE(Until([&] { return StandardError().find("the exception dialog cannot be shown") != std::string::npos; },
                    20000))
      << StandardError();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(15));
  EXPECT_NE(StandardError().find("no display"), std::string::npos);
  EXPECT_NE(StandardError().find("Cannot show the DialogBox window."), std::string::npos);
  EXPECT_TRUE(Until([&] { return FaultLog().find("EAccessViolation") != std::string::npos; }, 10000));
  EXPECT_EQ(Trace(), "");
}

}  // namespace
