// Reporters a test makes for itself: what one holds (state, registries, fault log, receivers, plug
// points, its processing thread) is seen neither by another nor by the process's reporter.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "crash/capture/CurrentModule.h"
#include "crash/capture/ECore.h"
#include "crash/capture/EHook.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/Reporter.h"
#include "crash/capture/SharedBlock.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/processing/Events.h"
#include "crash/processing/ProcessingStage.h"
#include "crash/processing/Warnings.h"
#include "crash/report/EForeignDebug.h"
#include "crash/report/ReportStage.h"
#include "platform/Threads.h"

namespace {

// Records on which reporter and thread the processing ran.
class TWhereProcessed : public TExceptionProcessor {
 public:
  bool Process(TZeriruExceptionRecord &record, TExceptNotifyParams &) override {
    std::lock_guard lock(mutex);
    message = record.RaisedObject.Message();
    reporter = &TheReporter();
    thread = platform::CurrentThreadId();
    return true;
  }
  std::mutex mutex;
  std::string message;
  zeriru::Reporter *reporter = nullptr;
  std::uint32_t thread = 0;
};

// What a test leaves in a reporter through the ordinary calls.
struct TFilled {
  TWhereProcessed processor;
  std::unique_ptr<TZeriruVuv> receiver;
};

void Fill(TFilled &filled, const std::string &warning) {
  StartModulesList();
  SetExceptionProcessor(&filled.processor);
  ZeriruWarning(eeLogError, warning, 0);
  SetForeignSourceFactory([](const TZeriruModuleInfo &) { return nullptr; });
  filled.receiver = std::make_unique<TZeriruVuv>();
  ProcessingStageOf().FaultLog.IsDuplicate = true;
}

struct TSeen {
  TZeriruModulesList *modules;
  TExceptionProcessor *processor;
  std::string warning;
  bool foreignFactory;
  std::size_t receivers;
  bool duplicate;
};

TSeen Seen() {
  std::lock_guard lock(TheReporter().ReceiverListLock);
  return {ModulesList(),
          ExceptionProcessor(),
          LastWarning().Message,
          static_cast<bool>(ReportStageOf().ForeignSources),
          ProcessingStageOf().Receivers.size(),
          ProcessingStageOf().FaultLog.IsDuplicate};
}

}  // namespace

TEST(IsolatedReporter, TwoReportersAndTheProcessOneDoNotSeeEachOthersState) {
  zeriru::Reporter &process = TheReporter();
  const TSeen processBefore = Seen();
  // The block other modules read about this one is named after the module: only the process's reporter
  // publishes it.
  const std::optional<std::string> blockBefore = ReadModuleBlock(CurrentModuleHandle());

  auto first = std::make_unique<zeriru::Reporter>();
  auto second = std::make_unique<zeriru::Reporter>();
  TFilled filledFirst, filledSecond;
  {
    zeriru::ReporterScope bound(*first);
    EXPECT_EQ(&TheReporter(), first.get());
    Fill(filledFirst, "first");
  }
  {
    zeriru::ReporterScope bound(*second);
    // Nothing of the first reporter is seen in the second before it is filled.
    const TSeen fresh = Seen();
    EXPECT_EQ(fresh.modules, nullptr);
    EXPECT_EQ(fresh.processor, nullptr);
    EXPECT_EQ(fresh.warning, "");
    EXPECT_FALSE(fresh.foreignFactory);
    EXPECT_EQ(fresh.receivers, 0u);
    EXPECT_FALSE(fresh.duplicate);
    Fill(filledSecond, "second");
  }
  {
    zeriru::ReporterScope bound(*first);
    const TSeen seen = Seen();
    EXPECT_NE(seen.modules, nullptr);
    EXPECT_EQ(seen.processor, &filledFirst.processor);
    EXPECT_EQ(seen.warning, "first");
    EXPECT_EQ(seen.receivers, 1u);
  }
  {
    zeriru::ReporterScope bound(*second);
    const TSeen seen = Seen();
    EXPECT_EQ(seen.processor, &filledSecond.processor);
    EXPECT_EQ(seen.warning, "second");
  }

  // The process's reporter is as it was, on this thread and on any other.
  EXPECT_EQ(ReadModuleBlock(CurrentModuleHandle()), blockBefore);
  EXPECT_EQ(&TheReporter(), &process);
  const TSeen processAfter = Seen();
  EXPECT_EQ(processAfter.modules, processBefore.modules);
  EXPECT_EQ(processAfter.processor, processBefore.processor);
  EXPECT_EQ(processAfter.warning, processBefore.warning);
  EXPECT_EQ(processAfter.foreignFactory, processBefore.foreignFactory);
  EXPECT_EQ(processAfter.receivers, processBefore.receivers);
  EXPECT_EQ(processAfter.duplicate, processBefore.duplicate);
  zeriru::Reporter *elsewhere = nullptr;
  std::thread([&] { elsewhere = &TheReporter(); }).join();
  EXPECT_EQ(elsewhere, &process);

  // Receivers leave the reporter they were made in.
  {
    zeriru::ReporterScope bound(*first);
    filledFirst.receiver.reset();
    EXPECT_EQ(Seen().receivers, 0u);
  }
  {
    zeriru::ReporterScope bound(*second);
    filledSecond.receiver.reset();
  }
  first.reset();
  second.reset();
  EXPECT_EQ(&TheReporter(), &process);
  EXPECT_EQ(ReadModuleBlock(CurrentModuleHandle()), blockBefore);
}

TEST(IsolatedReporter, ProcessesOnItsOwnProcessingThread) {
  const int processCount = ReporterState().ExceptionCount;
  TWhereProcessed processor;
  auto own = std::make_unique<zeriru::Reporter>();
  {
    zeriru::ReporterScope bound(*own);
    ReporterState().Active = true;
    ASSERT_TRUE(StartExceptionThread());
    SetExceptionProcessor(&processor);
    ASSERT_NE(ExceptionThreadId(), 0u);
    std::exception_ptr error = std::make_exception_ptr(std::runtime_error("isolated"));
    ProcessException(TRaisedObject::FromPointer(error), 0, true, nullptr, true, kAnalysisNone, 0, 0, nullptr, {});
    std::lock_guard lock(processor.mutex);
    EXPECT_EQ(processor.message, "isolated");
    EXPECT_EQ(processor.reporter, own.get());
    EXPECT_EQ(processor.thread, ExceptionThreadId());
    EXPECT_NE(processor.thread, platform::CurrentThreadId());
  }
  EXPECT_NE(ExceptionThreadId(), processor.thread);  // the process's processing thread is another one
  own.reset();                                        // stops its processing thread
  EXPECT_EQ(ReporterState().ExceptionCount, processCount);
}

// Code patches belong to the process: a thread bound to a reporter of its own throws and starts threads
// through the process's patched routines.
TEST(IsolatedReporter, BoundThreadThrowsAndStartsThreadsThroughTheProcesssHooks) {
  const std::size_t hooksBefore = HookedCodeCount();
  ExceptionLogInit();
  ASSERT_TRUE(ExceptionLogActive());
  ASSERT_GT(HookedCodeCount(), hooksBefore);
  std::string caught;
  bool ran = false;
  {
    auto own = std::make_unique<zeriru::Reporter>();
    zeriru::ReporterScope bound(*own);
    try {
      throw std::runtime_error("thrown while bound");
    } catch (const std::exception &e) {
      caught = e.what();
    }
    std::thread([&] { ran = true; }).join();
  }
  ExceptionLogDone();
  EXPECT_FALSE(ExceptionLogActive());
  EXPECT_EQ(HookedCodeCount(), hooksBefore);
  EXPECT_EQ(caught, "thrown while bound");
  EXPECT_TRUE(ran);
}
