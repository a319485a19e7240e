/*
 * Runs a dialog program as a child process on a connected socket and exchanges framed messages
 * with it. Start launches the child if needed and waits for its hello. Send and Next work only
 * while the child runs; Next also swallows keep-alive messages and treats silence longer than
 * kHostSilenceMs as loss. Any failure goes through Lose, which ends the child and keeps the first
 * reason in problem_. Stop asks the child to quit and kills it if it has not ended within
 * kQuitBoundMs.
 */
#include "crash/delivery/DialogHost.h"

#include "platform/Signals.h"

#include <cstdlib>

#include "crash/delivery/DialogProtocol.h"
#include "platform/ConnectedSocket.h"

namespace {

constexpr int kSendBoundMs = 5000;
constexpr int kQuitBoundMs = 1000;
}  // namespace

TDialogHost::~TDialogHost() { Stop(); }

std::string TDialogHost::HostPath() {
  // An environment variable with a non-empty value overrides the default path next to the running
  // binary.
  if (const char *path = std::getenv("ZERIRU_DIALOG"); path && *path) return path;
  return platform::OwnBinaryFolder() + "/zeriru-dialog";
}

int TDialogHost::StartBoundMs() {
  // A value that atoi reads as zero or less, such as "abc" or "-5", keeps the 10000 ms default.
  if (const char *text = std::getenv("ZERIRU_DIALOG_START_MS"); text && std::atoi(text) > 0) return std::atoi(text);
  return 10000;
}

void TDialogHost::Lose(const std::string &why) {
  // Only the first reason is kept, so the teardown that follows a failure does not hide its cause.
  if (problem_.empty()) problem_ = why;
  if (child_.fd >= 0) platform::CloseDescriptor(child_.fd);
  child_.fd = -1;
  platform::KillChild(child_.pid);
  child_.pid = 0;
  buffer_.clear();
  greeted_ = false;
}

bool TDialogHost::Launch() {
  if (Running()) return true;
  problem_.clear();
  buffer_.clear();
  greeted_ = false;
  const std::string path = HostPath();
  std::string error;
  if (!platform::StartConnectedChild(path, {path}, {}, child_, &error)) {
    problem_ = error;
    return false;
  }
  launchedMs_ = platform::MonotonicMs();
  return true;
}

bool TDialogHost::Start() {
  if (Running() && greeted_) return true;
  if (!Launch()) return false;
  TDialogMessage message;
  // The bound counts from launch. A bound that has already passed gives Next a timeout of 0 rather
  // than a negative value, which Next would take as no deadline.
  const long long left = launchedMs_ + StartBoundMs() - platform::MonotonicMs();
  switch (Next(message, static_cast<int>(left > 0 ? left : 0))) {
    case Wait::Message:
      if (message.Type() == dmHello) return greeted_ = true;
      Lose(message.Type() == dmFailed ? "the dialog host: " + message.Bytes(1) : "the dialog host did not say hello");
      return false;
    case Wait::Timeout:
      Lose("the dialog host did not start in time");
      return false;
    case Wait::Lost:
      return false;
  }
  return false;
}

bool TDialogHost::Send(const TDialogMessage &message) {
  if (!Running()) return false;
  if (platform::SendAll(child_.fd, EncodeDialogMessage(message), kSendBoundMs)) return true;
  Lose("the dialog host stopped reading");
  return false;
}

TDialogHost::Wait TDialogHost::Next(TDialogMessage &message, int timeoutMs) {
  // A negative timeout means no deadline, so only the silence bound can end the wait.
  const long long end = timeoutMs < 0 ? -1 : platform::MonotonicMs() + timeoutMs;
  long long lastWord = platform::MonotonicMs();
  for (;;) {
    if (!Running()) return Wait::Lost;
    std::size_t consumed = 0;
    std::string error;
    // Buffered bytes are decoded before any read, so messages that arrived together are returned
    // one per call without waiting.
    switch (DecodeDialogMessage(buffer_, message, consumed, &error)) {
      case TDialogDecode::Complete:
        buffer_.erase(0, consumed);
        lastWord = platform::MonotonicMs();
        // Keep-alive messages only refresh lastWord and are never returned to the caller.
        if (message.Type() == dmAlive) continue;
        return Wait::Message;
      case TDialogDecode::Invalid:
        Lose("the dialog host sent garbage: " + error);
        return Wait::Lost;
      case TDialogDecode::NeedMore:
        break;
    }
    const long long now = platform::MonotonicMs();
    if (end >= 0 && now >= end) return Wait::Timeout;
    const long long silentLeft = lastWord + kHostSilenceMs - now;
    if (silentLeft <= 0) {
      Lose("the dialog host stopped answering");
      return Wait::Lost;
    }
    long long wait = silentLeft;
    // The wait is the nearer of the two bounds: with 300 ms left to the deadline and 2000 ms to
    // the silence limit, it waits 300.
    if (end >= 0 && end - now < wait) wait = end - now;
    switch (platform::ReceiveSome(child_.fd, buffer_, static_cast<int>(wait))) {
      case platform::SocketWait::Data:
        lastWord = platform::MonotonicMs();
        break;
      case platform::SocketWait::Timeout:
        break;
      case platform::SocketWait::Closed:
        Lose("the dialog host ended");
        return Wait::Lost;
    }
  }
}

void TDialogHost::Stop() {
  if (!Running()) return;
  // The quit message is best effort: its result is ignored, and the socket is closed either way.
  platform::SendAll(child_.fd, EncodeDialogMessage(TDialogMessage(dmQuit)), kQuitBoundMs);
  platform::CloseDescriptor(child_.fd);
  child_.fd = -1;
  if (!platform::WaitForChild(child_.pid, kQuitBoundMs)) platform::KillChild(child_.pid);
  child_.pid = 0;
  buffer_.clear();
  greeted_ = false;
}
