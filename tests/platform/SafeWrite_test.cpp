// SafeWrite on the fault path: a signal that arrives while the write waits for room must not lose the
// bytes (write gives EINTR before anything is written).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Signals.h"

namespace {

std::atomic<int> gSignalsSeen{0};
void CountSignal(int) { ++gSignalsSeen; }

// The scheduler state letter of a thread of this process (R, S, ...).
char ThreadState(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

TEST(SafeWrite, KeepsWritingWhenASignalInterruptsAWaitingWrite) {
  struct sigaction action {}, previous{};
  action.sa_handler = CountSignal;  // no SA_RESTART: the waiting write ends with EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  // Fill the pipe, so that the next write waits.
  std::string filler(4096, 'x');
  std::size_t filled = 0;
  for (ssize_t n; (n = write(fds[1], filler.data(), filler.size())) > 0;) filled += static_cast<std::size_t>(n);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);

  std::atomic<pid_t> writerTid{0};
  std::thread writer([&] {
    writerTid = static_cast<pid_t>(syscall(SYS_gettid));
    platform::SafeWrite(fds[1], "END");
  });
  while (writerTid.load() == 0) std::this_thread::yield();
  // Bounded: the writer waits in write once it sleeps with the pipe full.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ThreadState(writerTid) != 'S' && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(ThreadState(writerTid), 'S');
  pthread_kill(writer.native_handle(), SIGUSR1);
  while (gSignalsSeen.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(gSignalsSeen.load(), 1);

  // Drain what was written before, then the writer's bytes must follow.
  ASSERT_EQ(fcntl(fds[0], F_SETFL, 0), 0);
  std::string received;
  char buffer[4096];
  while (received.size() < filled + 3) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
    if (received.size() == filled) {
      // The writer gave up if it has ended with nothing more in the pipe.
      writer.join();
      close(fds[1]);
      fds[1] = -1;
    }
  }
  if (writer.joinable()) writer.join();
  if (fds[1] >= 0) close(fds[1]);
  close(fds[0]);
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(received.size(), filled + 3);
  EXPECT_EQ(received.substr(filled), "END");
}

}  // namespace
