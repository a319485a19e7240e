#include "crash/processing/LeakReport.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "crash/capture/CurrentModule.h"
#include "crash/capture/ECore.h"
#include "crash/processing/Events.h"
#include "crash/processing/Warnings.h"
#include "crash/capture/ExceptionLog.h"
#include "crash/capture/ZeriruCallStack.h"
#include "crash/capture/ZeriruModulesList.h"
#include "platform/IniFile.h"
#include "platform/TempFolder.h"

namespace {
std::mutex gLeakLock;
std::shared_ptr<TZeriruStackList> gLeaks;
std::int64_t gTotalSize = 0, gTotalCount = 0;
std::uintptr_t gLeakAddress = 0;
bool gLeakAddressMixed = false;
std::string gMultiFreeText = "Multi Free memory leak.", gOverrunText = "Memory Overrun leak.";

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
  char name[64];
  std::snprintf(name, sizeof name, "%08X%016llX.bin", static_cast<unsigned>(getpid()),
                static_cast<unsigned long long>(CurrentModuleHandle()));
  return TempFolder() + name;
}

void KeepLeakTexts(const std::string &multiFree, const std::string &overrun) {
  std::lock_guard lock(gLeakLock);
  gMultiFreeText = multiFree;
  gOverrunText = overrun;
}

std::int64_t LeakTotalSize() { return gTotalSize; }
std::int64_t LeakTotalCount() { return gTotalCount; }
std::size_t LeakEntryCount() { return gLeaks ? static_cast<std::size_t>(gLeaks->Count()) : 0; }

void Internal_ResetLeaks() {
  Guarded("Internal_ResetLeaks", [] {
    {
      std::lock_guard lock(gLeakLock);
      gLeaks = std::make_shared<TZeriruStackList>();
      gTotalSize = gTotalCount = 0;
      gLeakAddress = 0;
      gLeakAddressMixed = false;
    }
    if (!ExceptionLogActive()) ExceptionLogInit();
    const std::string file = LeakHandOverFile();
    if (platform::FileExists(file)) CurrentZeriruVuvOptions().LoadFromFile(file);
  });
}

void Internal_AddLeak(const std::string &typeName, std::int32_t totalSize, std::int32_t blockCount,
                      const std::vector<std::uintptr_t> &addresses) {
  Guarded("Internal_AddLeak", [&] {
    std::vector<TZeriruStackEntry> kept;
    const std::size_t n = std::min<std::size_t>(addresses.size(), 35);
    TResolveAddressFunc resolve = ResolveAddressHandler();
    for (std::size_t i = 0; i < n; ++i) {
      TZeriruStackEntry entry;
      entry.Source = TStackEntrySource::Prebuilt;
      if (resolve)
        resolve(addresses[i], 0, entry, i == 0, true);
      else
        FillMinimalEntry(addresses[i], 0, entry, i == 0, true);
      entry.Address = addresses[i];
      entry.IsFaultAddress = i == 0;
      if (entry.Kind < kEntryProcedure || entry.Kind > kEntryLine) continue;
      entry.IsLeak = true;
      entry.LeakTypeName = typeName.substr(0, 64);
      entry.LeakSize = totalSize;
      entry.LeakCount = blockCount;
      kept.push_back(std::move(entry));
    }
    std::lock_guard lock(gLeakLock);
    if (!gLeaks) gLeaks = std::make_shared<TZeriruStackList>();
    if (!kept.empty() && kept.front().Kind == kEntryLine)
      for (auto &entry : kept) gLeaks->Add(std::move(entry));
    gTotalSize += totalSize;
    gTotalCount += blockCount;
    if (!addresses.empty()) {
      if (gLeakAddress == 0 && !gLeakAddressMixed)
        gLeakAddress = addresses.front();
      else if (gLeakAddress != addresses.front()) {
        gLeakAddressMixed = true;
        gLeakAddress = 0;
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
      std::lock_guard lock(gLeakLock);
      leaks = std::move(gLeaks);
      size = gTotalSize;
      count = gTotalCount;
      address = gLeakAddress;
    }
    if (size == 0 && count == 0) return;
    TZeriruModuleOptionsEx &options = CurrentZeriruVuvOptions();
    options.SetLogOptions(static_cast<std::uint8_t>(options.LogOptions() & ~0x20));
    char message[512];
    std::snprintf(message, sizeof message, "%s: %s=%lld - %s=%lld", options.GetText(105).c_str(),
                  options.GetText(108).c_str(), static_cast<long long>(size), options.GetText(109).c_str(),
                  static_cast<long long>(count));
    TRaisedObject object = TRaisedObject::FromPointer(std::make_exception_ptr(EMemoryLeak(message)));
    SetEventsSuspended(true);
    ProcessException(object, address, true, leaks, false, kAnalysisNone, 0, kCallerThread, nullptr, {});
    SetEventsSuspended(false);
  });
  try {
    ExceptionLogDone();
  } catch (...) {
    std::fputs("Error in Internal_ShowLeaks Finalization.\n", stderr);
  }
}

void Internal_MultiFree() {
  std::string text;
  {
    std::lock_guard lock(gLeakLock);
    text = gMultiFreeText;
  }
  throw EMultiFree(text);
}

void Internal_MemoryOverrun() {
  std::string text;
  {
    std::lock_guard lock(gLeakLock);
    text = gOverrunText;
  }
  throw EMemoryOverrun(text);
}

void Internal_EndLeaks() { std::remove(LeakHandOverFile().c_str()); }
