#include "data/StatementBound.h"

namespace data {

StatementBound::StatementBound(std::chrono::milliseconds bound, std::function<void()> onExpiry)
    : bound_(bound), onExpiry_(std::move(onExpiry)), watcher_([this] { Watch(); }) {}

StatementBound::~StatementBound() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  watcher_.join();
}

std::int64_t StatementBound::Now() {
  // Never 0, which means disarmed.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() |
         1;
}

void StatementBound::Arm() {
  // Progress on a running bound is one store; only the start needs the watcher woken.
  if (armedAt_.load(std::memory_order_relaxed) != 0) {
    armedAt_.store(Now(), std::memory_order_relaxed);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    expired_ = false;
    armedAt_.store(Now());
  }
  wake_.notify_one();
}

void StatementBound::Disarm() { armedAt_.store(0); }

void StatementBound::Watch() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || armedAt_.load() != 0; });
    if (stop_) return;
    std::int64_t at = armedAt_.load();
    if (at == 0) continue;
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at)) + bound_;
    if (std::chrono::steady_clock::now() < deadline) {
      // Woken early only to stop; progress meanwhile just moves the deadline checked next round.
      wake_.wait_until(lock, deadline, [this] { return stop_; });
      continue;
    }
    if (armedAt_.compare_exchange_strong(at, 0)) {
      expired_ = true;
      lock.unlock();
      onExpiry_();
      lock.lock();
    }
  }
}

}  // namespace data
