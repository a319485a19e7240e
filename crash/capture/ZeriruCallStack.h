#pragma once
// Call stacks taken by scanning raw stack memory for return addresses, each confirmed by the call
// instruction that must end right before it. No frame chain is trusted: a stale word that passes the
// test is reported, and only repeats are hidden.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "crash/capture/ZeriruStackList.h"
#include "crash/capture/ZeriruThreadsList.h"
#include "platform/Memory.h"

inline constexpr std::size_t kMaxStackScan = 102400;

// Readability from one snapshot of the process's mappings, with a lookup that favours the last region.
class TReadableMemory {
 public:
  TReadableMemory();
  explicit TReadableMemory(platform::MemoryMap map);
  // Mapped readable, and every page answers a probe read (a file mapping past its file's end is
  // mapped but faults).
  bool IsReadable(std::uintptr_t address, std::size_t size) const;
  bool IsExecutable(std::uintptr_t address) const;
  const platform::MemoryMap &Map() const { return map_; }

 private:
  const platform::MemoryRegion *Find(std::uintptr_t address) const;
  bool PageAnswers(std::uintptr_t page) const;
  void CollectCode();
  platform::MemoryMap map_;
  // The executable regions alone, merged where they touch: most stack words are no code address,
  // and are told so by a search over these few.
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> code_;
  mutable const platform::MemoryRegion *last_ = nullptr;
  mutable std::unordered_map<std::uintptr_t, bool> probed_;
};

// Fills an entry for one address: module, unit, class, procedure, line and Kind. Installed by the
// debug information reader; without it entries only get their module.
using TResolveAddressFunc = void (*)(std::uintptr_t address, std::uint32_t threadId, TZeriruStackEntry &entry,
                                     bool isFaultAddress, bool isLiveStack);
void SetResolveAddressHandler(TResolveAddressFunc resolve);
TResolveAddressFunc ResolveAddressHandler();
// The minimal record: module handle and file name, Kind 1, or Kind 0 outside every module.
void FillMinimalEntry(std::uintptr_t address, std::uint32_t threadId, TZeriruStackEntry &entry, bool isFaultAddress,
                      bool isLiveStack);

// Where a call instruction ending at r starts, or 0 when no call form ends there (exposed for tests).
// *directTarget receives the target of a direct call.
std::uintptr_t CallInstructionBefore(std::uintptr_t r, const TReadableMemory &memory, std::uintptr_t *directTarget);
// The routine an import stub jumps to, or the address itself when none is there.
std::uintptr_t FollowStub(std::uintptr_t address, const TReadableMemory &memory);

struct TStackScanOptions {
  std::set<std::uint8_t> Kinds{0, 1, 2, 3, 4};
  int MaxCount = -1;
  int Skip = -1;
  bool AddCallTargets = true;
  bool Resolve = true;
  bool IsLiveStack = true;
  std::uint32_t ThreadId = 0;
  TStackEntrySource Source = TStackEntrySource::Scan;
};

// Appends one scan of [stackPointer, stackTop) (stackTop: one past the last word) (and first the exception address,
// when given).
void AppendCallStack(TZeriruStackList &list, std::uintptr_t address, std::uintptr_t stackPointer,
                     std::uintptr_t stackTop, const TStackScanOptions &options, const TReadableMemory &memory);
std::shared_ptr<TZeriruStackList> BuildCallStack(std::uintptr_t address, std::uintptr_t stackPointer,
                                                 std::uintptr_t stackTop, bool isLiveStack, std::uint32_t threadId,
                                                 const TReadableMemory &memory);
// Appends the scan of the entry's starter stack (IsLiveStack 0, the starter's thread id).
void AppendStarterStack(TZeriruStackList &list, const TZeriruThreadEntry &entry, const TReadableMemory &memory);

// The copy of a thread's stack taken when it raised, scanned later for exceptions that are reported
// after their stack was unwound. One per thread, so that two threads raising at once keep their own.
// It stands for Size bytes from Start (the raise's stack pointer up to the stack's top, at most what a
// scan reads); of those, only the part that the unwinding and the catch block will overwrite is
// copied, and only when the unwinding starts: the stack from the raise up to the frame that catches
// and that frame (Copied bytes). Above the catching frame the stack stays as it was while the
// exception is handled, and is read from there when the copy is taken (StackCopyBytes).
struct TStackCopy {
  std::unique_ptr<std::uint8_t[]> Buffer;  // made once per thread, kMaxStackScan bytes
  std::size_t Size = 0;
  std::size_t Copied = 0;
  std::uint32_t ThreadId = 0;
  std::uintptr_t RaiseAddress = 0;
  std::uintptr_t Start = 0;  // stack address of the copy's first byte
  std::uint64_t Serial = 0;  // which raise of the thread it belongs to
  const void *Object = nullptr;  // the thrown object whose unwinding copies (none: copied whole)
};
// Marks the calling thread's stack from stackPointer (or the current one when it is outside the
// stack) up to its top, at most 102400 bytes, as the raise's copy. With the thrown object given and
// the unwinding watched (SetUnwindingWatched), nothing is copied yet; otherwise all of it is, now.
// Not for a signal handler.
void CopyStackAtRaise(bool language, std::uintptr_t address, std::uintptr_t stackPointer, std::uint64_t serial,
                      const void *object = nullptr);
// The unwinding of the thrown object is about to overwrite the stack below upTo (the stack pointer of
// the frame that catches it): the copy takes that part and the catching frame now. upTo 0: all of it
// (a forced unwinding).
void CopyStackBeforeUnwinding(const void *object, std::uintptr_t upTo);
void SetUnwindingWatched(bool watched);
TStackCopy &CurrentStackCopy();
// The bytes the copy stands for: what was copied, then the stack above it as it is now.
std::shared_ptr<std::vector<std::uint8_t>> StackCopyBytes(const TStackCopy &copy);

// The reporter's own source units, demoted by resolution so that they never show in a call stack.
const std::vector<std::string> &HiddenUnits();
bool IsHiddenUnit(const std::string &unitName);
