#include "crash/capture/DebugData.h"

#include "crash/capture/EmbeddedData.h"

TDebugData TDebugData::Plain(std::string bytes) {
  TDebugData data;
  data.state_ = std::make_shared<State>();
  data.state_->bytes = std::move(bytes);
  std::call_once(data.state_->once, [] {});
  return data;
}

TDebugData TDebugData::Deflated(std::string stream) {
  TDebugData data;
  data.state_ = std::make_shared<State>();
  data.state_->stream = std::move(stream);
  return data;
}

const std::string *TDebugData::Get() const {
  if (!state_) return nullptr;
  State &state = *state_;
  std::call_once(state.once, [&state] {
    state.bytes = ZlibInflate(state.stream);
    if (!state.bytes) state.failed.store(true, std::memory_order_release);
    // The stream stays: it was allocated at start-up, and freeing it here, on the processing thread
    // of a fault inside the allocator, would wait for the allocator's lock that the fault holds.
  });
  return state.bytes ? &*state.bytes : nullptr;
}
