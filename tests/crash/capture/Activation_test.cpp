// The reporter started inside the test program: hooks placed and removed, threads registered with
// their starter stacks, caught exceptions left alone or reported once as handled.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "crash/capture/ECore.h"
#include "crash/capture/EHook.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/Reporter.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/capture/ZeriruCallStack.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "platform/Signals.h"
#include "platform/Threads.h"

namespace {

// Test processor that records each exception it is given: class name, whether it came in as
// handled, faulting thread, and two facts about where processing ran and the stack's first entry;
// the lock guards the vectors.
class TRecorder : public TExceptionProcessor {
 public:
  bool Process(TZeriruExceptionRecord &record, TExceptNotifyParams &params) override {
    std::lock_guard lock(mutex);
    classes.push_back(record.RaisedObject.ClassName());
    handled.push_back(params.Handled);
    threads.push_back(record.FaultThreadId);
    // True only if Process ran on the thread the reporter names as the exception's thread; the
    // last call wins.
    onProcessingThread = platform::CurrentThreadId() == ExceptionThreadId();
    // Checks that the recorded stack exists, is not empty, and that its first entry is flagged as
    // the fault address.
    firstIsFault = record.Stack && record.Stack->Count() > 0 && record.Stack->Item(0).IsFaultAddress;
    return true;
  }
  std::mutex mutex;
  std::vector<std::string> classes;
  std::vector<bool> handled;
  std::vector<std::uint32_t> threads;
  bool onProcessingThread = false;
  bool firstIsFault = false;
};

// Each test starts the exception log with this recorder installed and must leave the options and
// the hooked-code count as it found them.
class Activation : public ::testing::Test {
 protected:
  // The hook count is taken before ExceptionLogInit, so TearDown can check that ExceptionLogDone
  // removed every hook the init placed.
  void SetUp() override {
    hooksBefore_ = HookedCodeCount();
    ExceptionLogInit();
    ASSERT_TRUE(ExceptionLogActive());
    SetExceptionProcessor(&recorder_);
    behaviour_ = CurrentZeriruVuvOptions().BehaviourOptions();
  }
  // Restores the behaviour options first, because tests flip bit 8 (0x100) on the shared options
  // object and later tests would otherwise inherit it.
  void TearDown() override {
    CurrentZeriruVuvOptions().SetBehaviourOptions(behaviour_);
    SetExceptionProcessor(nullptr);
    ExceptionLogDone();
    EXPECT_FALSE(ExceptionLogActive());
    EXPECT_EQ(HookedCodeCount(), hooksBefore_);
  }
  TRecorder recorder_;
  std::size_t hooksBefore_ = 0;
  std::uint16_t behaviour_ = 0;
};

// Kept out of line so the throw has a frame of its own for the stack scan.
__attribute__((noinline)) void ThrowConvert() { throw EConvertError("caught here"); }

TEST_F(Activation, CaughtExceptionIsNotProcessedWithoutBit8) {
  // Clearing 0x100 turns off the processing of exceptions that are caught, so a try/catch that
  // swallows the error must leave the recorder empty.
  CurrentZeriruVuvOptions().SetBehaviourOptions(behaviour_ & ~0x100);
  try {
    ThrowConvert();
  } catch (const EConvertError &) {
  }
  EXPECT_TRUE(recorder_.classes.empty());
}

// With 0x100 set, a caught exception is processed once, on its own thread, marked handled. EAbort
// is never recorded, even when caught.
TEST_F(Activation, CaughtExceptionIsProcessedOnceAsHandledWithBit8) {
  CurrentZeriruVuvOptions().SetBehaviourOptions(behaviour_ | 0x100);
  try {
    try {
      ThrowConvert();
    } catch (const EConvertError &) {
      throw;  // rethrown and caught again outside: still one exception
    }
  } catch (const EConvertError &) {
  }
  try {
    throw EAbort("never");
  } catch (const EAbort &) {
  }
  ASSERT_EQ(recorder_.classes.size(), 1u);
  EXPECT_EQ(recorder_.classes[0], "EConvertError");
  EXPECT_TRUE(recorder_.handled[0]);
  EXPECT_EQ(recorder_.threads[0], platform::CurrentThreadId());
  EXPECT_TRUE(recorder_.onProcessingThread);
  EXPECT_TRUE(recorder_.firstIsFault);
}

// The raise-time copy of the stack against the stack as it was at the raise, after an unwinding whose
// cleanups overwrite the frames they leave. The stack from the thrower's caller up to the top is kept
// by the thrower just before it throws.
struct TRaiseSight {
  std::uintptr_t from = 0;  // the thrower's canonical frame address
  std::vector<std::uint8_t> bytes;
};
// Filled by ThrowFromDepth right before it throws and read after the catch; reset for each case of
// the test.
TRaiseSight gSight;

// Runs below the frame being left, over the frames of the thrower's chain.
__attribute__((noinline)) void Scribble() {
  // volatile keeps the 4096 writes from being removed, so each call really overwrites the stack
  // below the caller.
  volatile std::uint8_t junk[4096];
  for (auto &b : junk) b = 0xAB;
}

// Its destructor runs during unwinding, so every frame that is left overwrites the stack beneath
// it.
struct TScribbleOnLeave {
  ~TScribbleOnLeave() { Scribble(); }
};

// Recurses depth times, each level holding a TScribbleOnLeave, so the frames between throw and
// catch are destroyed noisily.
__attribute__((noinline)) void ThrowFromDepth(int depth) {
  TScribbleOnLeave cleanup;
  if (depth > 0) {
    ThrowFromDepth(depth - 1);
    return;
  }
  // Adds 16 to the frame address to reach the canonical frame address that the field comment
  // names.
  gSight.from = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) + 16;
  const std::uintptr_t top = platform::CurrentStackBounds().top;
  // Copies every byte from that address up to the thread's stack top, as it is just before the
  // throw.
  gSight.bytes.assign(reinterpret_cast<const std::uint8_t *>(gSight.from), reinterpret_cast<const std::uint8_t *>(top));
  throw EConvertError("deep");
}

// Catches the deep exception after 12 levels and then rethrows it, either as itself or through an
// exception_ptr, from depth further levels of noisy frames.
__attribute__((noinline)) void RethrowAbove(int depth, bool asPointer) {
  TScribbleOnLeave cleanup;
  if (depth > 0) {
    RethrowAbove(depth - 1, asPointer);
    return;
  }
  try {
    ThrowFromDepth(12);
  } catch (...) {
    Scribble();
    // The exception_ptr path gives the reporter a second way in which the same exception reaches
    // the outer catch.
    if (asPointer) std::rethrow_exception(std::current_exception());
    throw;
  }
}

// What the copy holds of [from, its end), compared with the sight: the number of differing bytes.
std::size_t DifferencesFromTheSight() {
  // The reporter's copy of the stack, taken at the raise; StackCopyBytes gives its contents from
  // copy.Start.
  const TStackCopy &copy = CurrentStackCopy();
  const auto bytes = StackCopyBytes(copy);
  // SIZE_MAX marks a copy that does not cover the thrower's frame, so such a copy can never pass
  // the zero check.
  if (gSight.from < copy.Start || gSight.from >= copy.Start + bytes->size()) return SIZE_MAX;
  const std::size_t offset = gSight.from - copy.Start;
  // Compares only as far as both the copy and the sight go. For example, a copy 100 bytes long
  // with from at offset 40 and a 200-byte sight gives 60 bytes compared.
  const std::size_t length = std::min(bytes->size() - offset, gSight.bytes.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < length; ++i) differing += (*bytes)[offset + i] != gSight.bytes[i];
  return differing;
}

// For each case the live stack has been overwritten by then, so a result of zero differences can
// only come from a copy made at the raise.
TEST_F(Activation, RaiseTimeCopyIsTheStackAsItWasAtTheRaise) {
  struct Case {
    const char *name;
    int rethrowDepth;  // -1: caught where thrown from
    bool asPointer;
  };
  for (const Case c : {Case{"caught above the thrower", -1, false}, Case{"rethrown and caught further up", 6, false},
                       Case{"rethrown as an exception_ptr", 6, true}}) {
    SCOPED_TRACE(c.name);
    gSight = {};
    std::size_t differing = SIZE_MAX;
    try {
      if (c.rethrowDepth < 0)
        ThrowFromDepth(20);
      else
        RethrowAbove(c.rethrowDepth, c.asPointer);
    } catch (const EConvertError &) {
      // Overwrites the stack once more inside the catch before the copy is read, so any copy taken
      // later than the raise would show the 0xAB bytes.
      Scribble();
      differing = DifferencesFromTheSight();
    }
    ASSERT_FALSE(gSight.bytes.empty());
    EXPECT_EQ(differing, 0u);
  }
}

// Calling ExceptionManagerForCurrent twice for one exception processes it once, with handled
// false. It returns true for EAbort without processing it.
TEST_F(Activation, ExceptionManagerProcessesOnceAndSkipsAbort) {
  try {
    ThrowConvert();
  } catch (...) {
    EXPECT_TRUE(ExceptionManagerForCurrent(kCallerApplication));
    // A second hook seeing the same exception does not process it again.
    EXPECT_TRUE(ExceptionManagerForCurrent(kCallerApplication));
  }
  try {
    throw EAbort("silent");
  } catch (...) {
    EXPECT_TRUE(ExceptionManagerForCurrent(kCallerApplication));
  }
  ASSERT_EQ(recorder_.classes.size(), 1u);
  EXPECT_FALSE(recorder_.handled[0]);
}

// Ignoring the current thread makes the manager return true with nothing recorded. Once the thread
// is removed, the next caught exception is recorded because 0x100 is set.
TEST_F(Activation, IgnoredThreadIsNeverProcessed) {
  CurrentZeriruVuvOptions().SetBehaviourOptions(behaviour_ | 0x100);
  AddIgnoredThread(platform::CurrentThreadId());
  try {
    ThrowConvert();
  } catch (...) {
    EXPECT_TRUE(ExceptionManagerForCurrent(kCallerApplication));
  }
  RemoveIgnoredThread(platform::CurrentThreadId());
  EXPECT_TRUE(recorder_.classes.empty());
  try {
    ThrowConvert();
  } catch (...) {
  }
  EXPECT_EQ(recorder_.classes.size(), 1u);
}

// A write through a null pointer arrives as a C++ EAccessViolation that an ordinary catch
// receives.
TEST_F(Activation, FaultInOwnCodeIsThrownAndCaught) {
  volatile int *nowhere = nullptr;
  std::string caught;
  try {
    *nowhere = 1;
  } catch (const EAccessViolation &e) {
    caught = e.Message();
  }
  // The message gives the address as sixteen hex digits.
  EXPECT_NE(caught.find("Write of address 0000000000000000."), std::string::npos) << caught;
  EXPECT_TRUE(recorder_.classes.empty());
}

// The worker publishes its id and then blocks until release, so it is still registered when the
// snapshot is taken.
TEST_F(Activation, ThreadsAreRegisteredWithStarterStackAndRemovedAtTheEnd) {
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::uint32_t id = 0;
  std::thread worker([&] {
    std::unique_lock lock(mutex);
    id = platform::CurrentThreadId();
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return id != 0; });
  }
  // The process-wide thread list; the copy below reads it without holding its lock.
  TZeriruThreadsList *master = ZeriruThreadsList();
  ASSERT_NE(master, nullptr);
  {
    TZeriruThreadsList snapshot(*master);
    int index = snapshot.IndexOfId(id);
    ASSERT_GE(index, 0);
    const TZeriruThreadEntry &entry = snapshot.Item(index);
    EXPECT_EQ(entry.StarterThreadId, platform::CurrentThreadId());
    // A registered thread carries a saved stack of the thread that started it, here the test's own
    // thread.
    EXPECT_GT(entry.StarterStackSize(), 0);
    EXPECT_NE(entry.StackTop, 0u);
    EXPECT_NE(entry.Handle, 0u);
    EXPECT_GE(snapshot.IndexOfId(platform::MainThreadId()), 0);
  }
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  worker.join();
  // After join the thread has ended and must be gone; direct reads of the shared list sit between
  // BeginRead and EndRead.
  master->BeginRead();
  EXPECT_EQ(master->IndexOfId(id), -1);
  master->EndRead();
}

// Runs a pending call on the faulting thread that raises and reports another exception there.
class TNestingRecorder : public TRecorder {
 public:
  // The nested throw runs while the reporter is already processing, so its
  // ExceptionManagerForCurrent must return false and add nothing to classes.
  bool Process(TZeriruExceptionRecord &record, TExceptNotifyParams &params) override {
    TRecorder::Process(record, params);
    RunPendingCall([this] {
      pendingThread = platform::CurrentThreadId();
      try {
        throw EConvertError("inside processing");
      } catch (...) {
        nestedResult = ExceptionManagerForCurrent(kCallerThread);
      }
    });
    return true;
  }
  std::uint32_t pendingThread = 0;
  // Starts true so the test can see the nested call actually ran and returned false.
  bool nestedResult = true;
};

TEST(ActivationNesting, PendingCallRunsOnTheFaultingThreadAndNestedExceptionIsDropped) {
  ExceptionLogInit();
  ASSERT_TRUE(ExceptionLogActive());
  TNestingRecorder recorder;
  SetExceptionProcessor(&recorder);
  try {
    ThrowConvert();
  } catch (...) {
    ExceptionManagerForCurrent(kCallerApplication);
  }
  SetExceptionProcessor(nullptr);
  ExceptionLogDone();
  EXPECT_EQ(recorder.pendingThread, platform::CurrentThreadId());
  EXPECT_FALSE(recorder.nestedResult);
  EXPECT_EQ(recorder.classes.size(), 1u);
}

// Hands many calls to the thread that waits for this exception.
class TManyCallsRecorder : public TRecorder {
 public:
  // Queues kCalls pending calls from the processing side. Each one counts only if it runs on the
  // faulting thread stored in waiting.
  static constexpr int kCalls = 25;
  bool Process(TZeriruExceptionRecord &record, TExceptNotifyParams &params) override {
    TRecorder::Process(record, params);
    for (int i = 0; i < kCalls; ++i)
      RunPendingCall([this] {
        // waiting is atomic because the worker sets it and the processing thread reads it.
        if (platform::CurrentThreadId() == waiting.load()) ++served;
      });
    return true;
  }
  std::atomic<std::uint32_t> waiting{0};
  std::atomic<int> served{0};
};

// The waiting thread's checks of the bounds switched off (its waits have no time-out): each pending
// call, each served call and the end of the processing must wake the other side by themselves. A
// hand-over that is only seen when a wait times out never ends here.
TEST(ActivationHandOver, PendingCallsAndTheEndWakeTheWaitingSideWithoutTimeOuts) {
  ExceptionLogInit();
  ASSERT_TRUE(ExceptionLogActive());
  TManyCallsRecorder recorder;
  SetExceptionProcessor(&recorder);
  zeriru::Reporter &reporter = TheReporter();
  // Setting -1 switches off the waiting thread's bound checks, so it wakes only when it is woken;
  // the old value is restored afterwards.
  const int check = reporter.BoundCheckMs.exchange(-1);
  std::promise<bool> finished;
  std::future<bool> result = finished.get_future();
  std::thread worker([&] {
    recorder.waiting = platform::CurrentThreadId();
    try {
      ThrowConvert();
    } catch (...) {
      finished.set_value(ExceptionManagerForCurrent(kCallerThread));
    }
  });
  // Thirty seconds only guards against a hang; a correct hand-over finishes long before that.
  const bool ended = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // A waiter that missed a hand-over is let go before the test fails.
  reporter.BoundCheckMs = check;
  // Bumping HandOver and waking all waiters frees a worker stuck on a missed wake-up, so the join
  // below cannot block.
  reporter.HandOver.fetch_add(1);
  platform::FutexWakeAll(reporter.HandOver);
  worker.join();
  SetExceptionProcessor(nullptr);
  ExceptionLogDone();
  EXPECT_TRUE(ended) << "the waiting thread was not woken by the hand-over";
  EXPECT_EQ(recorder.served.load(), TManyCallsRecorder::kCalls);
  EXPECT_EQ(recorder.classes.size(), 1u);
}

// Makes processing last at least 60 ms, so the waiting main thread has time to be pumped.
class TSlowRecorder : public TRecorder {
 public:
  bool Process(TZeriruExceptionRecord &record, TExceptNotifyParams &params) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return TRecorder::Process(record, params);
  }
};

// While the main thread waits for processing to end, the reporter runs the pump on it; at least
// two calls are expected.
TEST(ActivationPump, MainThreadIsPumpedWhileItWaits) {
  ASSERT_TRUE(platform::IsMainThread());
  ExceptionLogInit();
  TSlowRecorder recorder;
  SetExceptionProcessor(&recorder);
  std::atomic<int> pumped{0};
  std::uint32_t pumpThread = 0;
  SetMainThreadPump([&] {
    pumpThread = platform::CurrentThreadId();
    ++pumped;
  });
  try {
    ThrowConvert();
  } catch (...) {
    ExceptionManagerForCurrent(kCallerApplication);
  }
  SetMainThreadPump(nullptr);
  SetExceptionProcessor(nullptr);
  ExceptionLogDone();
  EXPECT_GE(pumped.load(), 2);
  EXPECT_EQ(pumpThread, platform::MainThreadId());
}

// With no internal error handler installed, a failure in a guarded unit is rethrown as a critical
// error naming the section. With the handler installed, it goes to stderr instead and EAbort is
// dropped silently.
TEST(GuardedUnit, FailureBeforeTheHandlerIsACriticalError) {
  SetInternalErrorHandlerInstalled(false);
  try {
    RunGuardedUnit("EHook.Init", [] { throw Exception("broken"); });
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    std::string text = e.Message();
    EXPECT_EQ(text.rfind("Critical error at: \"EHook.Init\"\r\nError: \"broken (Address: ", 0), 0u) << text;
  }
  // The handler flag stays true after this test.
  SetInternalErrorHandlerInstalled(true);
  testing::internal::CaptureStderr();
  RunGuardedUnit("EHook.Init", [] { throw Exception("broken"); });
  RunGuardedUnit("EHook.Done", [] { throw EAbort("quiet"); });
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("[ERROR] - Section: EHook.Init - Address: "), std::string::npos) << output;
  EXPECT_EQ(output.find("quiet"), std::string::npos);
}

}  // namespace
