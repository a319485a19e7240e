#pragma once
// The freeze watchdog: a thread that keeps asking the program's main thread for a reply through its
// event loop and, after FreezeTimeout seconds without one, holds the main thread, takes its registers
// and stack and reports EFrozenApplication through the normal processing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/Exception.h"

DECLARE_EXCEPTION(EFrozenApplication, Exception)

// Posts a call to the main thread's event loop, to run when the loop next serves its events. The
// windowed program lends it; without it there is nothing to probe and the watchdog keeps searching.
using TMainThreadPost = std::function<void(std::function<void()>)>;
void SetMainThreadPost(TMainThreadPost post);

class TFreezeThread {
 public:
  // Made suspended; Start lets it run.
  TFreezeThread();
  ~TFreezeThread();
  TFreezeThread(const TFreezeThread &) = delete;
  TFreezeThread &operator=(const TFreezeThread &) = delete;

  void Start();
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  void WaitFor();
  void Detach();
  std::uint32_t ThreadId() const { return threadId_.load(); }

 protected:
  virtual void Execute();

 private:
  // Sleeps up to ms, stopping early when terminated.
  void Pause(int ms);
  void ReportFreeze();

  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<std::int32_t> wake_{0};
  std::atomic<std::uint32_t> threadId_{0};
};

// Started at the reporter's start-up and when the options enable it; stopped at shutdown and when
// they disable it.
void StartFreezeWatch();
void StopFreezeWatch();
// The watchdog's thread id while one runs, else 0: processing on it reports the main thread.
std::uint32_t FreezeThreadId();
// After Enabled or FreezeEnabled of options changed: on the running module's own options the
// watchdog starts when both are set and stops otherwise; other options only keep the value.
class TZeriruModuleOptionsEx;
void FollowFreezeOptions(const TZeriruModuleOptionsEx &options);
