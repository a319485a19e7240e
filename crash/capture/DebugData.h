#pragma once
// A module's debug block as the registry keeps it: either plain bytes or the zlib stream it is carried
// in, inflated at the first need (the first resolution in the module), not when the module is
// registered at start-up. Copies share the block.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class TDebugData {
 public:
  TDebugData() = default;
  static TDebugData Plain(std::string bytes);
  static TDebugData Deflated(std::string stream);

  // A block is there: plain, inflated, or not inflated yet. False once its stream failed to inflate.
  bool has_value() const { return state_ && !state_->failed.load(std::memory_order_acquire); }
  explicit operator bool() const { return has_value(); }
  // The block, inflated by the first caller; null when there is none or its stream is damaged.
  const std::string *Get() const;
  const std::string *operator->() const { return Get(); }
  void reset() { state_.reset(); }

 private:
  struct State {
    std::once_flag once;
    std::string stream;
    std::optional<std::string> bytes;
    std::atomic<bool> failed{false};
  };
  std::shared_ptr<State> state_;
};
