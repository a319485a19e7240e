/*
 * Checks the process and loaded-module readers against ps, /proc and this test process. A helper
 * spawns a sleeping child at a chosen nice value, then kills and reaps it on destruction. The
 * tests compare one process's facts with ps, check that the whole list is sorted by pid and holds
 * every process alive throughout the read, and check that an exited process cannot be read. The
 * module test matches this process's loaded files against its memory map.
 */
#include "platform/ProcessList.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "ShellOutput.h"
#include "platform/LoadedModules.h"

using platform_test::Shell;

extern char **environ;

namespace {

// A child that sleeps at a given nice value.
class NicedChild {
 public:
  explicit NicedChild(int nice) {
    const std::string n = std::to_string(nice);
    const char *argv[] = {"nice", "-n", n.c_str(), "sleep", "30", nullptr};
    posix_spawnp(&pid_, "nice", nullptr, nullptr, const_cast<char **>(argv), environ);
    // Wait until nice has become sleep and sleep has finished loading: sleeping, with a resident
    // size that no longer changes.
    const std::string proc = "/proc/" + std::to_string(pid_);
    std::string last;
    // Polls every 10 ms for at most 500 tries, about five seconds. It stops after three equal
    // readings in a row that start with the command name sleep and end in state S.
    for (int i = 0, stable = 0; i < 500 && stable < 3; ++i) {
      ::usleep(10000);
      const std::string now = Shell("cat " + proc + "/comm " + proc + "/statm 2>/dev/null; cut -d' ' -f3 " +
                                    proc + "/stat 2>/dev/null");
      stable = now == last && now.rfind("sleep\n", 0) == 0 && now.back() == 'S' ? stable + 1 : 0;
      last = now;
    }
  }
  // waitpid reaps the killed child, so it does not linger as a zombie into the next case.
  ~NicedChild() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

TEST(ProcessList, ChildMatchesPs) {
  for (int nice : {0, 5, 19}) {
    NicedChild child(nice);
    platform::ProcessFacts facts;
    ASSERT_TRUE(platform::ReadProcess(static_cast<std::uint32_t>(child.pid()), facts));
    const std::string pid = std::to_string(child.pid());
    EXPECT_EQ(facts.name, "sleep");
    EXPECT_EQ(facts.exePath, Shell("readlink -f \"$(command -v sleep)\""));
    EXPECT_EQ(facts.nice, std::stoi(Shell("ps -o ni= -p " + pid)));
    EXPECT_EQ(facts.nice, nice);
    EXPECT_EQ(facts.threads,
              static_cast<std::uint32_t>(std::stoul(Shell("ps -o nlwp= -p " + pid))));
    // ps reports resident size in KiB, so it is multiplied by 1024 to compare bytes.
    EXPECT_EQ(facts.residentBytes, std::stoull(Shell("ps -o rss= -p " + pid)) * 1024);
    EXPECT_FALSE(facts.realTime);
  }
}

TEST(ProcessList, ThisProcessWithItsThreads) {
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  std::vector<std::thread> threads;
  // Three threads wait on the condition variable while the list is read, so this process must
  // report at least four threads, the main one included.
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return stop; });
    });
  const auto list = platform::ReadProcesses();
  {
    // stop is set under the mutex, so no thread can test it, miss the change and then sleep
    // through notify_all.
    std::lock_guard lock(m);
    stop = true;
  }
  cv.notify_all();
  for (auto &t : threads) t.join();

  EXPECT_TRUE(
      std::is_sorted(list.begin(), list.end(), [](auto &a, auto &b) { return a.pid < b.pid; }));
  const auto self = std::find_if(list.begin(), list.end(), [](auto &p) {
    return p.pid == static_cast<std::uint32_t>(::getpid());
  });
  ASSERT_NE(self, list.end());
  EXPECT_GE(self->threads, 4u);
  EXPECT_EQ(self->exePath, std::filesystem::read_symlink("/proc/self/exe").string());
}

// Every process that ps lists before and after the reading is in the list.
TEST(ProcessList, HoldsEveryProcessThatPsLists) {
  const auto pids = [] {
    std::set<std::uint32_t> set;
    std::istringstream in(Shell("ps -e -o pid= "));
    for (std::uint32_t pid; in >> pid;) set.insert(pid);
    return set;
  };
  // A pid listed both before and after the read existed throughout it, and only such pids must be
  // in the list.
  const std::set<std::uint32_t> before = pids();
  const auto list = platform::ReadProcesses();
  const std::set<std::uint32_t> after = pids();
  std::set<std::uint32_t> listed;
  for (const auto &p : list) listed.insert(p.pid);
  std::size_t checked = 0;
  for (std::uint32_t pid : before) {
    if (!after.count(pid)) continue;
    EXPECT_TRUE(listed.count(pid)) << pid;
    ++checked;
  }
  // At least one checked pid keeps the test from passing on empty ps output.
  EXPECT_GT(checked, 0u);
}

TEST(ProcessList, GoneProcessIsNotRead) {
  pid_t pid = ::fork();
  // The child exits at once and is reaped, so its pid names no process when ReadProcess runs.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  platform::ProcessFacts facts;
  EXPECT_FALSE(platform::ReadProcess(static_cast<std::uint32_t>(pid), facts));
}

int LocalFunction() { return 42; }

TEST(LoadedModules, MatchTheMemoryMap) {
  const auto modules = platform::ReadLoadedModules();
  ASSERT_FALSE(modules.empty());
  EXPECT_EQ(modules.front().path, std::filesystem::read_symlink("/proc/self/exe").string());
  const std::string maps = Shell("cat /proc/" + std::to_string(::getpid()) + "/maps");
  bool haveLibc = false;
  for (const auto &m : modules) {
    // /proc/pid/maps shows resolved paths, so each module path is made canonical before it is
    // searched for.
    const std::string real = std::filesystem::canonical(m.path).string();
    EXPECT_NE(maps.find(real), std::string::npos) << m.path;
    EXPECT_EQ(m.fileSize, std::filesystem::file_size(m.path)) << m.path;
    EXPECT_GT(m.lastWriteTime, 0) << m.path;
    // The handle is where the file's first page is mapped.
    char start[32];
    // The handle printed in hex and followed by a dash matches the start of an address range in
    // maps.
    std::snprintf(start, sizeof start, "%lx-", static_cast<unsigned long>(m.handle));
    EXPECT_NE(maps.find(std::string(start)), std::string::npos) << m.path;
    haveLibc |= real.find("/libc.so.6") != std::string::npos;
  }
  EXPECT_TRUE(haveLibc);
  // LocalFunction lives in the test program, so its module is the first one, the executable.
  const auto own = platform::ModuleOfAddress(reinterpret_cast<std::uintptr_t>(&LocalFunction));
  EXPECT_EQ(own.path, modules.front().path);
  EXPECT_EQ(own.handle, modules.front().handle);
  EXPECT_EQ(platform::ModuleOfAddress(0).path, "");
  EXPECT_EQ(platform::ModuleOfAddress(1).path, "");
}

}  // namespace
