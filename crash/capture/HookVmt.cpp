// Virtual-method slots of C++ classes.
#include <mutex>

#include "crash/capture/EHook.h"
#include "crash/capture/HookInternal.h"
#include "platform/LoadedObjects.h"
#include "platform/Memory.h"

namespace {

// One patched vtable slot, with the method it held before its first patch.
struct THookedMethod {
  void **vtable;
  int slotIndex;
  void *previous;
};

struct THookedMethodsList {
  std::mutex lock;
  std::vector<THookedMethod> items;
};

THookedMethodsList &HookedMethods() {
  static THookedMethodsList list;
  return list;
}

bool InLoadedModule(const void *address) {
  return platform::LoadedObjectOfAddress(reinterpret_cast<std::uintptr_t>(address)).has_value();
}

}  // namespace

// Returns the method the slot held before it was first patched. It returns null when the slot lies
// outside a loaded object, is unreadable, or cannot be written.
void *PatchVmtSlot(void **vtable, int slotIndex, void *method) {
  auto &list = HookedMethods();
  std::lock_guard guard(list.lock);
  void **slot = vtable + slotIndex;
  if (!vtable || slotIndex < 0 || !InLoadedModule(slot) || !platform::IsReadable(slot, sizeof(void *)))
    return nullptr;
  void *current = *slot;
  THookedMethod *recorded = nullptr;
  for (auto &m : list.items)
    if (m.vtable == vtable && m.slotIndex == slotIndex) recorded = &m;
  // Installing the same method again writes nothing and returns the recorded original.
  if (current == method) return recorded ? recorded->previous : current;
  if (!platform::WriteProtectedMemory(slot, &method, sizeof method)) return nullptr;
  // Only the first patch of a slot is recorded. Later patches keep that entry, so a restore brings
  // back the original method.
  if (!recorded) list.items.push_back({vtable, slotIndex, current});
  return current;
}

// An unrecorded vtable and slot pair does nothing. A failed write is ignored, but the record is
// still erased.
void RestoreVmtSlot(void **vtable, int slotIndex) {
  auto &list = HookedMethods();
  std::lock_guard guard(list.lock);
  for (auto it = list.items.begin(); it != list.items.end(); ++it) {
    if (it->vtable != vtable || it->slotIndex != slotIndex) continue;
    platform::WriteProtectedMemory(vtable + slotIndex, &it->previous, sizeof it->previous);
    list.items.erase(it);
    return;
  }
}

// Restores the slots newest-first, then clears the list.
void RestoreVmtPatches() {
  auto &list = HookedMethods();
  std::lock_guard guard(list.lock);
  for (auto it = list.items.rbegin(); it != list.items.rend(); ++it)
    platform::WriteProtectedMemory(it->vtable + it->slotIndex, &it->previous, sizeof it->previous);
  list.items.clear();
}
