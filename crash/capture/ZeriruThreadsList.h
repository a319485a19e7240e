#pragma once
// The registry of the process's threads, so that their stacks (and the stacks of the threads that
// started them) can be reported. The master registry has a multi-reader lock and owns the copied
// starter stacks; a snapshot is a lock-free copy that processing reads.
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

inline constexpr std::int32_t kPriorityUnknown = static_cast<std::int32_t>(0x80000000u);

struct TZeriruThreadEntry {
  std::uint32_t ThreadId = 0;
  std::uintptr_t Handle = 0;  // the pthread_t
  std::uint32_t StarterThreadId = 0;
  std::int32_t Priority = kPriorityUnknown;
  void *ThreadObject = nullptr;  // the thread-class object running the thread, if any
  std::string ClassName;         // that object's class
  std::uintptr_t StackTop = 0;
  std::uintptr_t PreviousExecute = 0;
  std::uintptr_t StartRoutine = 0;
  std::uintptr_t WindowsStartRoutine = 0;  // start routine given to pthread_create
  void *StartParameter = nullptr;
  // Copy of the starter's stack from its stack pointer at the start to its stack top; shared with
  // snapshots, which never free it themselves.
  std::shared_ptr<const std::string> StarterStack;
  // Address the first byte of StarterStack had in the starter's stack.
  std::uintptr_t StarterStackBase = 0;
  bool StackOwnedElsewhere = false;
  bool ExceptionProcessed = false;

  std::int32_t StarterStackSize() const { return StarterStack ? static_cast<std::int32_t>(StarterStack->size()) : 0; }
};

class TZeriruThreadsList {
 public:
  TZeriruThreadsList() = default;
  // A snapshot of master, taken under its read lock.
  explicit TZeriruThreadsList(TZeriruThreadsList &master);
  TZeriruThreadsList(const TZeriruThreadsList &) = delete;
  TZeriruThreadsList &operator=(const TZeriruThreadsList &) = delete;

  bool IsSnapshot() const { return snapshot_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TZeriruThreadEntry &Item(int index) { return items_.at(static_cast<std::size_t>(index)); }
  const TZeriruThreadEntry &Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }

  // The callers hold the write lock (or own a snapshot).
  int Add(const TZeriruThreadEntry &entry);
  static TZeriruThreadEntry NewEntry();
  void Delete(int index);
  int IndexOfId(std::uint32_t threadId) const;
  int IndexOfHandle(std::uintptr_t handle) const;
  int IndexOfObject(const void *object) const;
  int IndexOfParameter(const void *startParameter) const;

  // These take the write lock themselves.
  void RemoveCurrentThread();
  void PurgeEnded();
  void SetProcessed(std::uint32_t threadId, bool value);
  // The calling thread is registered and its exception is not processed yet.
  bool CurrentNotProcessed();

  void BeginRead() { lock_.lock_shared(); }
  void EndRead() { lock_.unlock_shared(); }
  void BeginWrite() { lock_.lock(); }
  void EndWrite() { lock_.unlock(); }
  // Non-blocking forms, for paths that must not wait.
  bool TryBeginRead() { return lock_.try_lock_shared(); }

 private:
  std::vector<TZeriruThreadEntry> items_;
  std::shared_mutex lock_;
  bool snapshot_ = false;
};

// The calling thread runs object, of that class (a program's own thread class calls this first thing
// on its new thread).
void SetCurrentThreadObject(void *object, const std::string &className);

// The master registry; none outside start-up and shutdown.
TZeriruThreadsList *ZeriruThreadsList();
void StartThreadsList();
void StopThreadsList();

// Thread registration: the pthread_create hook, its start wrapper and the thread end. Placed by the
// activation; exported for libraries that hand their threads to the main program's reporter.
bool InstallThreadHooks();
void RemoveThreadHooks();
// The registry entry is copied (every field but ExceptionProcessed).
extern "C" void ZeriruVuv_CallCreateThread(const TZeriruThreadEntry *entry);
extern "C" void ZeriruVuv_CallResumeThread(std::uintptr_t handle, const TZeriruThreadEntry *entry);
extern "C" void ZeriruVuv_CallExitThread();
// The calling thread takes part in suspending others: its own thread calls are not tracked.
void SetSuspendingThreads(bool value);
bool SuspendingThreads();
