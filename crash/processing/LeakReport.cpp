/*
 * Gathers the leaks that a memory check reports into the reporter's shared leak list and totals,
 * guarded by LeakLock, and then processes them as one EMemoryLeak. The calls come in order:
 * Internal_ResetLeaks starts a fresh list and loads the options in the hand-over file, and
 * Internal_AddLeak resolves each leak's allocation addresses into stack entries.
 * Internal_ShowLeaks then takes the list out, passes it to ProcessException and closes the
 * exception log. The double-free and overrun entry points throw with the texts that KeepLeakTexts
 * stored.
 */
#include "crash/processing/LeakReport.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "crash/capture/CurrentModule.h"
#include "crash/capture/ECore.h"
#include "crash/capture/Reporter.h"
#include "crash/processing/Events.h"
#include "crash/processing/Warnings.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/ZeriruCallStack.h"
#include "crash/capture/ZeriruModulesList.h"
#include "platform/IniFile.h"
#include "platform/TempFolder.h"

namespace {

// A std::exception thrown by the step becomes an internal error of the named section at address 0;
// other exception kinds pass through.
template <class Step>
void Guarded(const char *section, Step &&step) {
  try {
    step();
  } catch (const std::exception &e) {
    ZeriruInternalError(section, 0, ExceptionClassName(e), e.what());
  }
}
}  // namespace

std::string LeakHandOverFile() {
  // 8 hex digits of the pid, 16 of the module handle and ".bin" make 28 characters, which fit the
  // buffer.
  char name[64];
  std::snprintf(name, sizeof name, "%08X%016llX.bin", static_cast<unsigned>(getpid()),
                static_cast<unsigned long long>(CurrentModuleHandle()));
  return TempFolder() + name;
}

void KeepLeakTexts(const std::string &multiFree, const std::string &overrun) {
  std::lock_guard lock(TheReporter().LeakLock);
  TheReporter().MultiFreeText = multiFree;
  TheReporter().OverrunText = overrun;
}

std::int64_t LeakTotalSize() { return TheReporter().LeakSize; }
std::int64_t LeakTotalCount() { return TheReporter().LeakCount; }
// Leaks is null before the first reset or add and after Internal_ShowLeaks takes it, so it counts
// as zero.
std::size_t LeakEntryCount() { return TheReporter().Leaks ? static_cast<std::size_t>(TheReporter().Leaks->Count()) : 0; }

void Internal_ResetLeaks() {
  Guarded("Internal_ResetLeaks", [] {
    {
      std::lock_guard lock(TheReporter().LeakLock);
      TheReporter().Leaks = std::make_shared<TZeriruStackList>();
      TheReporter().LeakSize = TheReporter().LeakCount = 0;
      TheReporter().LeakAddress = 0;
      TheReporter().LeakAddressMixed = false;
    }
    // Internal_ShowLeaks processes through the exception log, so the log must be active first.
    if (!ExceptionLogActive()) ExceptionLogInit();
    const std::string file = LeakHandOverFile();
    // Without a hand-over file the current options stay as they are.
    if (platform::FileExists(file)) CurrentZeriruVuvOptions().LoadFromFile(file);
  });
}

void Internal_AddLeak(const std::string &typeName, std::int32_t totalSize, std::int32_t blockCount,
                      const std::vector<std::uintptr_t> &addresses) {
  Guarded("Internal_AddLeak", [&] {
    std::vector<TZeriruStackEntry> kept;
    // Only the first 35 addresses are resolved; the rest are ignored.
    const std::size_t n = std::min<std::size_t>(addresses.size(), 35);
    TResolveAddressFunc resolve = ResolveAddressHandler();
    for (std::size_t i = 0; i < n; ++i) {
      TZeriruStackEntry entry;
      entry.Source = TStackEntrySource::Prebuilt;
      if (resolve)
        resolve(addresses[i], 0, entry, i == 0, true);
      else
        FillMinimalEntry(addresses[i], 0, entry, i == 0, true);
      // Address and the fault flag are set after resolving, so they override whatever the resolver
      // wrote.
      entry.Address = addresses[i];
      entry.IsFaultAddress = i == 0;
      // Entries whose Kind falls outside the procedure-to-line range are dropped.
      if (entry.Kind < kEntryProcedure || entry.Kind > kEntryLine) continue;
      entry.IsLeak = true;
      entry.LeakTypeName = typeName.substr(0, 64);
      entry.LeakSize = totalSize;
      entry.LeakCount = blockCount;
      kept.push_back(std::move(entry));
    }
    // Resolving happens outside the lock; the lock covers only the shared list and totals.
    std::lock_guard lock(TheReporter().LeakLock);
    if (!TheReporter().Leaks) TheReporter().Leaks = std::make_shared<TZeriruStackList>();
    // The entries go into the list only if the first kept one is a line entry, but the totals
    // below grow either way.
    if (!kept.empty() && kept.front().Kind == kEntryLine)
      for (auto &entry : kept) TheReporter().Leaks->Add(std::move(entry));
    TheReporter().LeakSize += totalSize;
    TheReporter().LeakCount += blockCount;
    // LeakAddress keeps the first address while every leak starts there. For example, leaks
    // starting at A then A keep A; A then B set it to 0 and mark it mixed, so later leaks never
    // set it again.
    if (!addresses.empty()) {
      if (TheReporter().LeakAddress == 0 && !TheReporter().LeakAddressMixed)
        TheReporter().LeakAddress = addresses.front();
      else if (TheReporter().LeakAddress != addresses.front()) {
        TheReporter().LeakAddressMixed = true;
        TheReporter().LeakAddress = 0;
      }
    }
  });
}

void Internal_ShowLeaks() {
  Guarded("Internal_ShowLeaks", [] {
    std::shared_ptr<TZeriruStackList> leaks;
    std::int64_t size, count;
    std::uintptr_t address;
    {
      std::lock_guard lock(TheReporter().LeakLock);
      // Moving the list out leaves Leaks null for a later add; the totals are not reset here.
      leaks = std::move(TheReporter().Leaks);
      size = TheReporter().LeakSize;
      count = TheReporter().LeakCount;
      address = TheReporter().LeakAddress;
    }
    if (size == 0 && count == 0) return;
    TZeriruModuleOptionsEx &options = CurrentZeriruVuvOptions();
    options.SetLogOptions(static_cast<std::uint8_t>(options.LogOptions() & ~0x20));
    char message[512];
    // snprintf cuts the message at 511 characters.
    std::snprintf(message, sizeof message, "%s: %s=%lld - %s=%lld", options.GetText(105).c_str(),
                  options.GetText(108).c_str(), static_cast<long long>(size), options.GetText(109).c_str(),
                  static_cast<long long>(count));
    TRaisedObject object = TRaisedObject::FromPointer(std::make_exception_ptr(EMemoryLeak(message)));
    SetEventsSuspended(true);
    ProcessException(object, address, true, leaks, false, kAnalysisNone, 0, kCallerThread, nullptr, {});
    SetEventsSuspended(false);
  });
  // This runs even when there were no leaks or processing failed; a failure here only prints a
  // line to stderr.
  try {
    ExceptionLogDone();
  } catch (...) {
    std::fputs("Error in Internal_ShowLeaks Finalization.\n", stderr);
  }
}

void Internal_MultiFree() {
  std::string text;
  {
    std::lock_guard lock(TheReporter().LeakLock);
    text = TheReporter().MultiFreeText;
  }
  throw EMultiFree(text);
}

void Internal_MemoryOverrun() {
  std::string text;
  {
    std::lock_guard lock(TheReporter().LeakLock);
    text = TheReporter().OverrunText;
  }
  throw EMemoryOverrun(text);
}

// The result of remove is ignored, so a missing file is not an error.
void Internal_EndLeaks() { std::remove(LeakHandOverFile().c_str()); }
