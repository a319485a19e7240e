#include "crash/capture/ZeriruCallStack.h"
#include "crash/capture/Reporter.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/LoadedObjects.h"
#include "platform/Threads.h"

// ---- readability ----

TReadableMemory::TReadableMemory() : map_(platform::MemoryMap::Snapshot()) { CollectCode(); }
TReadableMemory::TReadableMemory(platform::MemoryMap map) : map_(std::move(map)) { CollectCode(); }

void TReadableMemory::CollectCode() {
  for (const auto &r : map_.Regions()) {
    if (!(r.protection & 4 /* PROT_EXEC */)) continue;
    if (!code_.empty() && code_.back().second == r.start)
      code_.back().second = r.end;
    else
      code_.emplace_back(r.start, r.end);
  }
}

const platform::MemoryRegion *TReadableMemory::Find(std::uintptr_t address) const {
  if (last_ && address >= last_->start && address < last_->end) return last_;
  const auto &regions = map_.Regions();
  // The maps file lists regions in address order.
  auto it = std::upper_bound(regions.begin(), regions.end(), address,
                             [](std::uintptr_t a, const platform::MemoryRegion &r) { return a < r.start; });
  if (it == regions.begin()) return nullptr;
  --it;
  if (address >= it->end) return nullptr;
  last_ = &*it;
  return last_;
}

bool TReadableMemory::PageAnswers(std::uintptr_t page) const {
  auto it = probed_.find(page);
  if (it != probed_.end()) return it->second;
  bool ok = platform::ProbeReadable(page);
  probed_.emplace(page, ok);
  return ok;
}

bool TReadableMemory::IsReadable(std::uintptr_t address, std::size_t size) const {
  if (size == 0) return true;
  if (address + size < address) return false;
  std::uintptr_t at = address;
  while (at < address + size) {
    const platform::MemoryRegion *r = Find(at);
    if (!r || !(r->protection & 1 /* PROT_READ */)) return false;
    // Anonymous memory (stacks, heap) cannot fault once mapped; file mappings are probed per page.
    if (!r->path.empty() && r->path[0] == '/') {
      const std::uintptr_t pageMask = ~static_cast<std::uintptr_t>(4095);
      for (std::uintptr_t page = at & pageMask; page < std::min(r->end, address + size); page += 4096)
        if (!PageAnswers(page)) return false;
    }
    at = r->end;
  }
  return true;
}

bool TReadableMemory::IsExecutable(std::uintptr_t address) const {
  auto it = std::upper_bound(code_.begin(), code_.end(), address,
                             [](std::uintptr_t a, const std::pair<std::uintptr_t, std::uintptr_t> &r) { return a < r.first; });
  return it != code_.begin() && address < std::prev(it)->second;
}

// ---- resolution hand-off ----


void SetResolveAddressHandler(TResolveAddressFunc resolve) { TheReporter().Resolve.store(resolve); }
TResolveAddressFunc ResolveAddressHandler() { return TheReporter().Resolve.load(); }

void FillMinimalEntry(std::uintptr_t address, std::uint32_t threadId, TZeriruStackEntry &entry, bool isFaultAddress,
                      bool isLiveStack) {
  entry.Address = address;
  entry.ThreadId = threadId;
  entry.IsFaultAddress = isFaultAddress;
  entry.IsLiveStack = isLiveStack;
  entry.Kind = kEntryNoModule;
  if (auto object = platform::LoadedObjectOfAddress(address)) {
    entry.ModuleHandle = object->handle;
    entry.ModuleFileName = object->fileName;
    entry.Kind = kEntryModule;
  }
}

// ---- call forms ----

namespace {

std::uint8_t ByteAt(std::uintptr_t address) { return *reinterpret_cast<const std::uint8_t *>(address); }
std::int32_t Int32At(std::uintptr_t address) {
  std::int32_t value;
  std::memcpy(&value, reinterpret_cast<const void *>(address), 4);
  return value;
}

// Length of an FF /2 (call near indirect) instruction from its ModRM byte on, or 0 when the ModRM byte
// does not encode a call. *ripRelative tells that the operand is [rip + disp32].
int IndirectCallLength(std::uintptr_t modrmAddress, bool *ripRelative) {
  std::uint8_t modrm = ByteAt(modrmAddress);
  if (((modrm >> 3) & 7) != 2) return 0;
  int mod = modrm >> 6, rm = modrm & 7;
  *ripRelative = false;
  if (mod == 3) return 2;  // FF D0+r: through a register
  int length = 2;
  if (rm == 4) {  // SIB follows
    std::uint8_t sib = ByteAt(modrmAddress + 1);
    ++length;
    if (mod == 0 && (sib & 7) == 5) length += 4;
  } else if (mod == 0 && rm == 5) {
    *ripRelative = true;
    length += 4;
  }
  if (mod == 1) length += 1;
  if (mod == 2) length += 4;
  return length;
}

}  // namespace

std::uintptr_t CallInstructionBefore(std::uintptr_t r, const TReadableMemory &memory, std::uintptr_t *directTarget) {
  if (directTarget) *directTarget = 0;
  // Longest form: REX prefix, FF, ModRM, SIB, disp32.
  // A return address lies in code.
  if (r < 16 || !memory.IsExecutable(r - 1) || !memory.IsReadable(r - 8, 8)) return 0;
  if (ByteAt(r - 5) == 0xE8) {
    std::uintptr_t target = r + static_cast<std::intptr_t>(Int32At(r - 4));
    if (!memory.IsReadable(target, 1)) return 0;
    if (directTarget) *directTarget = target;
    return r - 5;
  }
  for (int length = 2; length <= 7; ++length) {
    std::uintptr_t start = r - static_cast<std::uintptr_t>(length);
    if (ByteAt(start) != 0xFF) continue;
    bool ripRelative = false;
    if (IndirectCallLength(start + 1, &ripRelative) != length) continue;
    if (ripRelative && !memory.IsReadable(r + static_cast<std::intptr_t>(Int32At(r - 4)), 8)) continue;
    // A REX prefix (41 FF D0 is call r8) belongs to the instruction.
    if ((ByteAt(start - 1) & 0xF0) == 0x40) return start - 1;
    return start;
  }
  return 0;
}

// The routine an import stub jumps to (jmp [rip+disp32], optionally after endbr64 and bnd).
std::uintptr_t FollowStub(std::uintptr_t address, const TReadableMemory &memory) {
  if (!memory.IsReadable(address, 16)) return address;
  std::uintptr_t p = address;
  if (ByteAt(p) == 0xF3 && ByteAt(p + 1) == 0x0F && ByteAt(p + 2) == 0x1E && ByteAt(p + 3) == 0xFA) p += 4;
  if (ByteAt(p) == 0xF2) ++p;
  if (ByteAt(p) != 0xFF || ByteAt(p + 1) != 0x25) return address;
  std::uintptr_t pointer = p + 6 + static_cast<std::intptr_t>(Int32At(p + 2));
  if (!memory.IsReadable(pointer, 8)) return address;
  std::uintptr_t target;
  std::memcpy(&target, reinterpret_cast<const void *>(pointer), 8);
  return target;
}

namespace {

struct ScanState {
  TZeriruStackList &list;
  const TStackScanOptions &options;
  int seen = 0;
  int kept = 0;
  // A scan meets the same return address again and again (recursion, stale copies below the live
  // frames, a routine's own call target); each is resolved once.
  std::unordered_map<std::uintptr_t, TZeriruStackEntry> resolved;
};

void AddEntry(ScanState &state, std::uintptr_t address, bool isFaultAddress) {
  TZeriruStackEntry entry;
  if (auto it = isFaultAddress ? state.resolved.end() : state.resolved.find(address); it != state.resolved.end()) {
    entry = it->second;
  } else {
    // The resolver fills the entry from the start: the minimal record only without it.
    TResolveAddressFunc resolve = state.options.Resolve ? ResolveAddressHandler() : nullptr;
    if (resolve)
      resolve(address, state.options.ThreadId, entry, isFaultAddress, state.options.IsLiveStack);
    else
      FillMinimalEntry(address, state.options.ThreadId, entry, isFaultAddress, state.options.IsLiveStack);
    if (!isFaultAddress) state.resolved.emplace(address, entry);
  }
  entry.Source = isFaultAddress ? TStackEntrySource::FaultAddress : state.options.Source;
  if (!state.options.Kinds.count(entry.Kind)) return;
  bool keep = state.options.Skip == -1 ||
              (state.seen >= state.options.Skip && (state.options.MaxCount < 0 || state.kept < state.options.MaxCount));
  ++state.seen;
  if (!keep) return;
  ++state.kept;
  state.list.Add(std::move(entry));
}

bool Named(std::uint8_t kind) { return kind >= kEntryProcedure && kind <= kEntryLine; }

}  // namespace

void AppendCallStack(TZeriruStackList &list, std::uintptr_t address, std::uintptr_t stackPointer,
                     std::uintptr_t stackTop, const TStackScanOptions &options, const TReadableMemory &memory) {
  const int first = list.Count();
  ScanState state{list, options, 0, 0, {}};
  if (address != 0) AddEntry(state, address, true);
  if (stackTop > stackPointer + kMaxStackScan) stackTop = stackPointer + kMaxStackScan;
  stackPointer &= ~static_cast<std::uintptr_t>(7);
  // Readability is tested in blocks; a word outside readable memory is skipped.
  std::size_t readable = 0;
  for (std::uintptr_t at = stackPointer; at + 8 <= stackTop; at += 8) {
    if (readable < 8) {
      if (memory.IsReadable(at, 400))
        readable = 400;
      else if (memory.IsReadable(at, 8))
        readable = 8;
      else
        readable = 0;
    }
    if (readable < 8) continue;
    readable -= 8;
    std::uintptr_t r;
    std::memcpy(&r, reinterpret_cast<const void *>(at), 8);
    std::uintptr_t target = 0;
    std::uintptr_t call = CallInstructionBefore(r, memory, &target);
    if (call == 0) continue;
    if (target != 0 && options.AddCallTargets) {
      std::uintptr_t routine = FollowStub(target, memory);
      if (memory.IsReadable(routine, 5) && ByteAt(routine) != 0xE8) AddEntry(state, routine, false);
    }
    AddEntry(state, call, false);
  }
  // Hide repeats: an entry whose address comes again later in the same module keeps only its last
  // occurrence visible.
  std::set<std::pair<std::uintptr_t, std::uintptr_t>> later;
  for (int i = list.Count() - 1; i >= first; --i) {
    TZeriruStackEntry &entry = list.Item(i);
    if (!Named(entry.Kind)) continue;
    if (!later.emplace(entry.ModuleHandle, entry.Address).second) entry.Kind = kEntryNoModule;
  }
}

std::shared_ptr<TZeriruStackList> BuildCallStack(std::uintptr_t address, std::uintptr_t stackPointer,
                                                 std::uintptr_t stackTop, bool isLiveStack, std::uint32_t threadId,
                                                 const TReadableMemory &memory) {
  auto list = std::make_shared<TZeriruStackList>();
  TStackScanOptions options;
  options.IsLiveStack = isLiveStack;
  options.ThreadId = threadId;
  AppendCallStack(*list, address, stackPointer, stackTop, options, memory);
  return list;
}

void AppendStarterStack(TZeriruStackList &list, const TZeriruThreadEntry &entry, const TReadableMemory &memory) {
  if (!entry.StarterStack || entry.StarterStack->empty()) return;
  TStackScanOptions options;
  options.IsLiveStack = false;
  options.ThreadId = entry.StarterThreadId;
  options.Source = TStackEntrySource::StarterStack;
  // The copy lives on the heap, which the snapshot of the maps may predate: scan it with its own bounds.
  auto start = reinterpret_cast<std::uintptr_t>(entry.StarterStack->data());
  std::uintptr_t end = start + entry.StarterStack->size();
  if (memory.IsReadable(start, entry.StarterStack->size()))
    AppendCallStack(list, 0, start, end, options, memory);
  else
    AppendCallStack(list, 0, start, end, options, TReadableMemory());
}

// ---- stack copy at raise ----

namespace {
constexpr std::uintptr_t kCatchingFrameBytes = 4096;
thread_local TStackCopy tStackCopy;
std::atomic<bool> gUnwindingWatched{false};
}

TStackCopy &CurrentStackCopy() { return tStackCopy; }

void SetUnwindingWatched(bool watched) { gUnwindingWatched.store(watched); }

void CopyStackAtRaise(bool language, std::uintptr_t address, std::uintptr_t stackPointer, std::uint64_t serial,
                      const void *object) {
  platform::StackBounds bounds = platform::CurrentStackBounds();
  auto inside = [&bounds](std::uintptr_t at) { return at >= bounds.limit && at < bounds.top; };
  std::uintptr_t start = stackPointer;
  if (!inside(start)) start = platform::CurrentStackPointer();
  TStackCopy &copy = tStackCopy;
  if (!inside(start)) {
    // Running on another stack (a signal's alternate stack, a coroutine): nothing safe to copy.
    copy.Size = copy.Copied = 0;
    copy.Object = nullptr;
    copy.Serial = serial;
    return;
  }
  if (!copy.Buffer) copy.Buffer.reset(new std::uint8_t[kMaxStackScan]);
  copy.Size = std::min<std::size_t>(bounds.top - start, kMaxStackScan);
  copy.ThreadId = platform::CurrentThreadId();
  copy.RaiseAddress = language && address != 0 ? address - 5 : address;
  copy.Start = start;
  copy.Serial = serial;
  copy.Copied = 0;
  copy.Object = object && gUnwindingWatched.load(std::memory_order_relaxed) ? object : nullptr;
  if (!copy.Object) {
    copy.Copied = copy.Size;
    std::memcpy(copy.Buffer.get(), reinterpret_cast<const void *>(start), copy.Size);
  }
}

void CopyStackBeforeUnwinding(const void *object, std::uintptr_t upTo) {
  TStackCopy &copy = tStackCopy;
  if (!object || copy.Object != object || copy.Copied >= copy.Size) return;
  // Up to the catching frame's stack pointer, and its frame above it: the catch block changes its own
  // locals. The unwinder does not tell where that frame ends; kCatchingFrameBytes covers a frame of
  // ordinary size, and a larger one is copied that far (its callers are not changed while it runs).
  std::size_t want = copy.Size;
  if (upTo != 0) {
    upTo = ((upTo + 7) & ~static_cast<std::uintptr_t>(7)) + kCatchingFrameBytes;
    want = upTo <= copy.Start ? 0 : std::min<std::size_t>(upTo - copy.Start, copy.Size);
  }
  if (want <= copy.Copied) return;
  std::memcpy(copy.Buffer.get() + copy.Copied, reinterpret_cast<const void *>(copy.Start + copy.Copied),
              want - copy.Copied);
  copy.Copied = want;
}

std::shared_ptr<std::vector<std::uint8_t>> StackCopyBytes(const TStackCopy &copy) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(copy.Size);
  const std::size_t copied = std::min(copy.Copied, copy.Size);
  std::memcpy(bytes->data(), copy.Buffer.get(), copied);
  if (copy.Size > copied)
    std::memcpy(bytes->data() + copied, reinterpret_cast<const void *>(copy.Start + copied), copy.Size - copied);
  return bytes;
}

// ---- hidden units ----

const std::vector<std::string> &HiddenUnits() {
  static const std::vector<std::string> units = [] {
    std::vector<std::string> names = {
        "EAbout", "EBase64", "EBaseModule", "EForeignDebug", "ECheck", "ECmdLine", "ECommon", "EConsts", "ECore",
        "ECrc32", "EDebug", "EDesign", "EDisAsm", "EEncrypt", "EHash", "EHook", "EIDEOptions", "ELang", "ELeaks",
        "EListView", "ELogManager", "EMain", "EMessages", "EOption", "EParser", "EResource", "ESockets", "EToolsAPI",
        "EToolServices", "ETypes", "EVariables", "EWait", "EWebTools", "ExceptionLog", "EXMLBuilder", "EZip", "EZlib",
        // The reporter units of this build that are named after what they hold.
        "ZeriruCallStack", "ZeriruThreadsList", "OsExceptions", "HookImport", "HookVmt",
        // The resolution units beside EDebug.
        "DebugBlock", "DebugBlockBuilder", "SymbolName", "ModuleFile"};
    for (auto &name : names) name += ".cpp";
    std::sort(names.begin(), names.end());
    return names;
  }();
  return units;
}

bool IsHiddenUnit(const std::string &unitName) {
  std::string base =
      unitName.substr(unitName.find_last_of('/') == std::string::npos ? 0 : unitName.find_last_of('/') + 1);
  // Unit names compare without regard to case.
  const auto lessNoCase = [](const std::string &a, const std::string &b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
      return std::tolower(x) < std::tolower(y);
    });
  };
  static const std::vector<std::string> sorted = [&] {
    std::vector<std::string> names = HiddenUnits();
    std::sort(names.begin(), names.end(), lessNoCase);
    return names;
  }();
  return std::binary_search(sorted.begin(), sorted.end(), base, lessNoCase);
}
