// The thread registry and the holding of another thread to read its context.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "crash/capture/ZeriruThreadsList.h"
#include "platform/ThreadSuspend.h"
#include "platform/Threads.h"

namespace {

// Both entries carry id 5, with handles 50 then 51. IndexOfId(5) gives 1, the later entry, while
// handle 50 only matches entry 0. IndexOfObject compares by address, so the local a is not found:
// the list holds its own copies.
TEST(ThreadsList, LookupsSearchFromTheLastEntry) {
  TZeriruThreadsList list;
  TZeriruThreadEntry a = TZeriruThreadsList::NewEntry();
  EXPECT_EQ(a.Priority, kPriorityUnknown);
  a.ThreadId = 5;
  a.Handle = 50;
  list.Add(a);
  a.Handle = 51;
  list.Add(a);
  EXPECT_EQ(list.IndexOfId(5), 1);
  EXPECT_EQ(list.IndexOfHandle(50), 0);
  EXPECT_EQ(list.IndexOfId(6), -1);
  EXPECT_EQ(list.IndexOfObject(&a), -1);
}

TEST(ThreadsList, PurgeDropsEndedThreadsAndKeepsRunningOnes) {
  TZeriruThreadsList list;
  std::atomic<std::uint32_t> ended1{0}, ended2{0};
  // Each lambda stores its thread's id and the thread is joined, so both ids belong to threads
  // that have already ended when PurgeEnded runs.
  std::thread([&] { ended1 = platform::CurrentThreadId(); }).join();
  std::thread([&] { ended2 = platform::CurrentThreadId(); }).join();
  // The live calling thread sits between the two ended ones, so the purge must also keep the order
  // of the entries it leaves.
  for (std::uint32_t id : {ended1.load(), platform::CurrentThreadId(), ended2.load()}) {
    TZeriruThreadEntry entry;
    entry.ThreadId = id;
    list.Add(entry);
  }
  // A default entry has ThreadId 0, and it must survive the purge: an id of 0 is not taken as an
  // ended thread.
  TZeriruThreadEntry starting;  // registered, its id not known yet
  list.Add(starting);
  list.PurgeEnded();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(0).ThreadId, platform::CurrentThreadId());
  EXPECT_EQ(list.Item(1).ThreadId, 0u);
}

TEST(ThreadsList, SnapshotIsACopyThatOutlivesChanges) {
  TZeriruThreadsList master;
  TZeriruThreadEntry entry;
  entry.ThreadId = 9;
  entry.StarterStack = std::make_shared<const std::string>("stack");
  master.Add(entry);
  // The copy is a snapshot. Deleting from the master leaves it unchanged, and the shared
  // StarterStack string stays reachable through the snapshot's entry.
  TZeriruThreadsList snapshot(master);
  master.Delete(0);
  EXPECT_TRUE(snapshot.IsSnapshot());
  ASSERT_EQ(snapshot.Count(), 1);
  EXPECT_EQ(*snapshot.Item(0).StarterStack, "stack");
}

TEST(ThreadsList, ProcessedFlagOfTheCallingThread) {
  TZeriruThreadsList list;
  TZeriruThreadEntry entry;
  entry.ThreadId = platform::CurrentThreadId();
  list.Add(entry);
  EXPECT_TRUE(list.CurrentNotProcessed());
  list.SetProcessed(entry.ThreadId, true);
  EXPECT_FALSE(list.CurrentNotProcessed());
  list.RemoveCurrentThread();
  EXPECT_EQ(list.Count(), 0);
}

TEST(ThreadSuspend, HeldThreadGivesItsContextAndGoesOnAfterResume) {
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> id{0};
  std::atomic<std::uintptr_t> limit{0}, top{0};
  std::atomic<long> counter{0};
  std::thread worker([&] {
    auto bounds = platform::CurrentStackBounds();
    limit = bounds.limit;
    top = bounds.top;
    id = platform::CurrentThreadId();
    while (!stop) ++counter;
  });
  while (id == 0) std::this_thread::yield();
  ucontext_t context;
  ASSERT_TRUE(platform::SuspendThread(id, context));
  long held = counter.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(counter.load(), held);  // it does not run while held
  // On x86-64 Linux the saved registers sit in gregs. The stack pointer of the held thread must
  // fall in [limit, top) of the worker's own stack.
  auto rsp = static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RSP]);
  EXPECT_GE(rsp, limit.load());
  EXPECT_LT(rsp, top.load());
  EXPECT_NE(context.uc_mcontext.gregs[REG_RIP], 0);
  // ResumeThread takes no id, so it resumes the thread held by the last SuspendThread. It has to
  // come before stop and join, or the worker never sees stop.
  platform::ResumeThread();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_GT(counter.load(), held);
  stop = true;
  worker.join();
}

TEST(ThreadSuspend, EndedThreadIsNotHeld) {
  std::atomic<std::uint32_t> id{0};
  std::thread([&] { id = platform::CurrentThreadId(); }).join();
  ucontext_t context;
  // A thread that has already ended cannot be held, so the call returns false instead of waiting.
  EXPECT_FALSE(platform::SuspendThread(id, context, 100));
}

}  // namespace
