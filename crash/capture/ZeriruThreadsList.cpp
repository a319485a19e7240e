/*
 * Keeps the master thread registry current by hooking pthread_create. Each new thread gets an
 * entry before it runs. The entry is keyed by a heap StartRecord and holds the routine and a copy
 * of the creating thread's stack. StartWrapper, running on the new thread, finds the entry by that
 * record and fills in the thread id and stack top. When the routine returns, ThreadEndGuard
 * removes the entry and frees the record. Every change to the master goes through its write lock.
 * The registry pointer lives in the reporter, set by StartThreadsList and cleared by
 * StopThreadsList.
 */
#include "crash/capture/ZeriruThreadsList.h"
#include "crash/capture/Reporter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "crash/capture/EHook.h"
#include "platform/Signals.h"
#include "platform/Threads.h"

namespace {

// Set on a thread that takes part in suspending others. While it is set, the hook passes that
// thread's creations straight through and the resume call ignores it.
thread_local bool tSuspendingThreads = false;

// Stacks copied for starters are limited like every scan.
constexpr std::size_t kMaxStarterStack = 102400;

// Copies from the current stack pointer up to the stack top, at most 102400 bytes, and stores the
// address of the first copied byte in base. Returns null and leaves base untouched when the bounds
// are unknown or sp lies outside them. Example: top 0x70000000 and sp 0x6FFFF000 give 4096 bytes
// with base 0x6FFFF000.
std::shared_ptr<const std::string> CopyCurrentStack(std::uintptr_t &base) {
  platform::StackBounds bounds = platform::CurrentStackBounds();
  std::uintptr_t sp = platform::CurrentStackPointer();
  if (bounds.top == 0 || sp < bounds.limit || sp >= bounds.top) return nullptr;
  std::size_t size = std::min<std::size_t>(bounds.top - sp, kMaxStarterStack);
  base = sp;
  return std::make_shared<const std::string>(reinterpret_cast<const char *>(sp), size);
}

}  // namespace

// The entries are copied under master's read lock. The StarterStack shared_ptrs are shared rather
// than duplicated, so the snapshot keeps those copies alive even after the master deletes the
// entry.
TZeriruThreadsList::TZeriruThreadsList(TZeriruThreadsList &master) : snapshot_(true) {
  master.BeginRead();
  items_ = master.items_;
  master.EndRead();
}

TZeriruThreadEntry TZeriruThreadsList::NewEntry() { return TZeriruThreadEntry{}; }

int TZeriruThreadsList::Add(const TZeriruThreadEntry &entry) {
  items_.push_back(entry);
  return Count() - 1;
}

void TZeriruThreadsList::Delete(int index) {
  // The starter stack is shared: a snapshot's copy never frees the master's.
  items_.erase(items_.begin() + index);
}

// Searches from the end, so the most recently added match wins, and returns -1 when nothing
// matches. The other IndexOf lookups work the same way.
int TZeriruThreadsList::IndexOfId(std::uint32_t threadId) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (items_[static_cast<std::size_t>(i)].ThreadId == threadId) return i;
  return -1;
}

int TZeriruThreadsList::IndexOfHandle(std::uintptr_t handle) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (items_[static_cast<std::size_t>(i)].Handle == handle) return i;
  return -1;
}

int TZeriruThreadsList::IndexOfObject(const void *object) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (items_[static_cast<std::size_t>(i)].ThreadObject == object) return i;
  return -1;
}

int TZeriruThreadsList::IndexOfParameter(const void *startParameter) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (items_[static_cast<std::size_t>(i)].StartParameter == startParameter) return i;
  return -1;
}

void TZeriruThreadsList::RemoveCurrentThread() {
  std::uint32_t id = platform::CurrentThreadId();
  BeginWrite();
  int index = IndexOfId(id);
  if (index >= 0) Delete(index);
  EndWrite();
}

void TZeriruThreadsList::PurgeEnded() {
  BeginWrite();
  // Walks backward so that each Delete does not shift the indexes still to be visited.
  for (int i = Count() - 1; i >= 0; --i) {
    const TZeriruThreadEntry &entry = items_[static_cast<std::size_t>(i)];
    // An entry whose thread has not said its id yet is still starting.
    if (entry.ThreadId != 0 && !platform::ThreadIsAlive(entry.ThreadId)) Delete(i);
  }
  EndWrite();
}

void TZeriruThreadsList::SetProcessed(std::uint32_t threadId, bool value) {
  BeginWrite();
  int index = IndexOfId(threadId);
  if (index >= 0) items_[static_cast<std::size_t>(index)].ExceptionProcessed = value;
  EndWrite();
}

bool TZeriruThreadsList::CurrentNotProcessed() {
  BeginRead();
  int index = IndexOfId(platform::CurrentThreadId());
  bool result = index >= 0 && !items_[static_cast<std::size_t>(index)].ExceptionProcessed;
  EndRead();
  return result;
}

TZeriruThreadsList *ZeriruThreadsList() { return TheReporter().ThreadRegistry.load(); }

void StartThreadsList() {
  // A second call keeps the existing registry.
  if (TheReporter().ThreadRegistry.load()) return;
  auto *master = new TZeriruThreadsList();
  TZeriruThreadEntry main = TZeriruThreadsList::NewEntry();
  // The main thread is not created through the hook, so its entry is made here. Its handle and
  // stack top are only known when this runs on the main thread itself; otherwise they stay 0.
  main.ThreadId = platform::MainThreadId();
  main.StartRoutine = platform::MainThreadStartRoutine();
  if (platform::IsMainThread()) {
    main.Handle = static_cast<std::uintptr_t>(pthread_self());
    main.StackTop = platform::CurrentStackBounds().top;
  }
  master->Add(main);
  TheReporter().ThreadRegistry.store(master);
}

void StopThreadsList() {
  // Threads still running may end later and look for the registry: it is gone by then.
  TZeriruThreadsList *master = TheReporter().ThreadRegistry.exchange(nullptr);
  if (master) {
    // Taking and releasing the write lock waits for a thread currently holding the lock to leave
    // before the registry is deleted.
    master->BeginWrite();
    master->EndWrite();
  }
  delete master;
}

void SetSuspendingThreads(bool value) { tSuspendingThreads = value; }
bool SuspendingThreads() { return tSuspendingThreads; }

void SetCurrentThreadObject(void *object, const std::string &className) {
  TZeriruThreadsList *master = ZeriruThreadsList();
  if (!master) return;
  master->BeginWrite();
  const int index = master->IndexOfId(platform::CurrentThreadId());
  if (index >= 0) {
    master->Item(index).ThreadObject = object;
    master->Item(index).ClassName = className;
  }
  master->EndWrite();
}

// ---- pthread_create hook ----

namespace {


// What the start wrapper needs; its address is the entry's StartParameter until the thread ends.
struct StartRecord {
  void *(*routine)(void *);
  void *argument;
};

// Runs when the routine returns or unwinds through StartWrapper. It removes the thread's entry
// first and only then frees the record, which is that entry's StartParameter until then.
struct ThreadEndGuard {
  StartRecord *record;
  ~ThreadEndGuard() {
    ZeriruVuv_CallExitThread();
    delete record;
  }
};

// The new thread does not know its entry by id yet, so it looks the entry up by the record address
// and stores its own id and stack top.
void *StartWrapper(void *parameter) {
  auto *record = static_cast<StartRecord *>(parameter);
  platform::EnsureAlternateStack();
  platform::StackBounds bounds = platform::CurrentStackBounds();
  if (TZeriruThreadsList *master = ZeriruThreadsList()) {
    master->BeginWrite();
    int index = master->IndexOfParameter(record);
    if (index >= 0) {
      master->Item(index).ThreadId = platform::CurrentThreadId();
      master->Item(index).StackTop = bounds.top;
    }
    master->EndWrite();
  }
  // Made after registration, so that the entry exists by the time the guard removes it.
  ThreadEndGuard guard{record};
  return record->routine(record->argument);
}

int HookedPthreadCreate(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *argument) {
  TZeriruThreadsList *master = ZeriruThreadsList();
  // Before start-up, or on a suspending thread, creation is passed through untracked.
  if (!master || tSuspendingThreads) return TheProcessReporter().OriginalCreate(thread, attr, routine, argument);
  master->PurgeEnded();
  auto *record = new StartRecord{routine, argument};
  TZeriruThreadEntry entry = TZeriruThreadsList::NewEntry();
  entry.WindowsStartRoutine = reinterpret_cast<std::uintptr_t>(routine);
  entry.StartParameter = record;
  // Threads start running at once here: the creation is also the resume, so the starter stack is
  // taken now.
  entry.StarterThreadId = platform::CurrentThreadId();
  entry.StarterStack = CopyCurrentStack(entry.StarterStackBase);
  // The entry is added before the original call because the new thread may reach StartWrapper
  // before pthread_create returns, and it must find its entry there.
  master->BeginWrite();
  master->Add(entry);
  master->EndWrite();
  int result = TheProcessReporter().OriginalCreate(thread, attr, StartWrapper, record);
  // The entry is looked up again because the list may have changed meanwhile. On success it gets
  // the pthread_t. On failure it is removed and the record freed, since no wrapper will run to
  // free it. If the thread has already ended and removed its entry, nothing is changed.
  master->BeginWrite();
  int index = master->IndexOfParameter(record);
  if (index >= 0) {
    if (result == 0)
      master->Item(index).Handle = static_cast<std::uintptr_t>(*thread);
    else
      master->Delete(index);
  }
  master->EndWrite();
  if (result != 0) delete record;
  return result;
}

}  // namespace

// Returns true at once if a hook is already installed. The by-name address goes through
// FollowImportStub before hooking, and the trampoline HookCode returns becomes OriginalCreate,
// which the hook uses to create threads.
bool InstallThreadHooks() {
  if (TheProcessReporter().OriginalCreate) return true;
  void *routine = dlsym(RTLD_DEFAULT, "pthread_create");
  if (!routine) return false;
  routine = FollowImportStub(routine);
  void *trampoline = HookCode(routine, reinterpret_cast<void *>(&HookedPthreadCreate), "pthread_create");
  if (!trampoline) return false;
  TheProcessReporter().HookedCreate = routine;
  TheProcessReporter().OriginalCreate = reinterpret_cast<PthreadCreate>(trampoline);
  return true;
}

// Both pointers are cleared so that InstallThreadHooks can install the hook again.
void RemoveThreadHooks() {
  if (!TheProcessReporter().HookedCreate) return;
  UnhookCode(TheProcessReporter().HookedCreate);
  TheProcessReporter().HookedCreate = nullptr;
  TheProcessReporter().OriginalCreate = nullptr;
}

// Adds the caller's entry with ExceptionProcessed reset to false, after purging ended threads as
// the hook does.
extern "C" void ZeriruVuv_CallCreateThread(const TZeriruThreadEntry *entry) {
  TZeriruThreadsList *master = ZeriruThreadsList();
  if (!master || !entry) return;
  master->PurgeEnded();
  TZeriruThreadEntry copy = *entry;
  copy.ExceptionProcessed = false;
  master->BeginWrite();
  master->Add(copy);
  master->EndWrite();
}

// Replaces the whole entry with that handle by the caller's entry, keeping only its
// ExceptionProcessed flag, and marks the stack as owned elsewhere. Unknown handles and calls from
// a suspending thread change nothing.
extern "C" void ZeriruVuv_CallResumeThread(std::uintptr_t handle, const TZeriruThreadEntry *entry) {
  TZeriruThreadsList *master = ZeriruThreadsList();
  if (!master || !entry || tSuspendingThreads) return;
  master->BeginWrite();
  int index = master->IndexOfHandle(handle);
  if (index >= 0) {
    bool processed = master->Item(index).ExceptionProcessed;
    master->Item(index) = *entry;
    master->Item(index).ExceptionProcessed = processed;
    master->Item(index).StackOwnedElsewhere = true;
  }
  master->EndWrite();
}

// Called by ThreadEndGuard and by libraries; does nothing once the registry is gone.
extern "C" void ZeriruVuv_CallExitThread() {
  if (TZeriruThreadsList *master = ZeriruThreadsList()) master->RemoveCurrentThread();
}
