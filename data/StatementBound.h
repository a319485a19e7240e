#pragma once
// A bound on a call to the server that gets no answer: a server that keeps the connection open and
// stops answering would hold the window for as long as the operating system keeps the socket. Armed
// around the work on an attachment and moved on at every call that returns; when no call has returned
// for the bound, the expiry runs once, on the bound's own thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace data {

class StatementBound {
 public:
  StatementBound(std::chrono::milliseconds bound, std::function<void()> onExpiry);
  ~StatementBound();
  StatementBound(const StatementBound &) = delete;
  StatementBound &operator=(const StatementBound &) = delete;

  // Starts the bound, or moves it on when it runs: a call has just returned.
  void Arm();
  void Disarm();
  // The expiry ran since the last Arm from a disarmed state.
  bool Expired() const { return expired_.load(); }

 private:
  void Watch();
  static std::int64_t Now();

  const std::chrono::milliseconds bound_;
  const std::function<void()> onExpiry_;
  std::atomic<std::int64_t> armedAt_{0};  // steady-clock nanoseconds of the last progress; 0: disarmed
  std::atomic<bool> expired_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread watcher_;
};

}  // namespace data
