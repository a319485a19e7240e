#include "platform/LoadedObjects.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <mutex>

namespace platform {

std::string MainProgramFileName() {
  // The program's file does not change while it runs: read once.
  static const std::string name = [] {
    char buffer[PATH_MAX];
    const auto n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }();
  return name;
}

namespace {
int Collect(struct dl_phdr_info *info, size_t, void *data) {
  auto &list = *static_cast<std::vector<LoadedObject> *>(data);
  LoadedObject o;
  o.loadBias = info->dlpi_addr;
  o.phdr = info->dlpi_phdr;
  o.phnum = info->dlpi_phnum;
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    low = std::min<std::uintptr_t>(low, info->dlpi_addr + (ph.p_vaddr & ~(ph.p_align ? ph.p_align - 1 : 0)));
    high = std::max<std::uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  if (low == UINTPTR_MAX) return 0;
  o.handle = low;
  o.end = high;
  o.isMainProgram = list.empty();  // the loader lists the program first
  o.fileName = o.isMainProgram ? MainProgramFileName() : std::string(info->dlpi_name ? info->dlpi_name : "");
  list.push_back(std::move(o));
  return 0;
}

std::vector<LoadedObject> Walk() {
  std::vector<LoadedObject> list;
  dl_iterate_phdr(Collect, &list);
  return list;
}

// The loader's counts of objects added and removed so far: the list changed when they did.
struct LoaderGeneration {
  unsigned long long adds = 0, subs = 0;
  bool operator==(const LoaderGeneration &) const = default;
};

int ReadGeneration(struct dl_phdr_info *info, size_t size, void *data) {
  auto &g = *static_cast<LoaderGeneration *>(data);
  if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) {
    g.adds = info->dlpi_adds;
    g.subs = info->dlpi_subs;
  }
  return 1;  // the counters are the same in every entry: the first one is enough
}

// The list as last walked, walked again only when the loader added or removed an object since.
struct Cache {
  std::mutex lock;
  LoaderGeneration generation;
  bool filled = false;
  std::vector<LoadedObject> objects;
};

Cache &TheCache() {
  static Cache cache;
  return cache;
}

// Runs work on the current list. A thread that finds the cache busy (another thread refilling it, or a
// fault raised inside it on this thread) walks the loader's list itself.
template <typename Work>
auto WithObjects(Work work) {
  Cache &cache = TheCache();
  std::unique_lock guard(cache.lock, std::try_to_lock);
  if (!guard.owns_lock()) return work(Walk());
  LoaderGeneration now;
  dl_iterate_phdr(ReadGeneration, &now);
  if (!cache.filled || !(now == cache.generation) || now.adds == 0) {
    cache.objects = Walk();
    cache.generation = now;
    cache.filled = true;
  }
  return work(cache.objects);
}

bool Contains(const LoadedObject &o, std::uintptr_t address) {
  for (int i = 0; i < o.phnum; ++i) {
    const auto &ph = o.phdr[i];
    if (ph.p_type == PT_LOAD && address >= o.loadBias + ph.p_vaddr && address < o.loadBias + ph.p_vaddr + ph.p_memsz)
      return true;
  }
  return false;
}
}  // namespace

std::vector<LoadedObject> LoadedObjects() {
  return WithObjects([](const std::vector<LoadedObject> &objects) { return objects; });
}

std::optional<LoadedObject> LoadedObjectOfAddress(std::uintptr_t address) {
  return WithObjects([address](const std::vector<LoadedObject> &objects) -> std::optional<LoadedObject> {
    for (const auto &o : objects)
      if (address >= o.handle && address < o.end && Contains(o, address)) return o;
    return std::nullopt;
  });
}

std::optional<LoadedObject> LoadedObjectOfHandle(std::uintptr_t handle) {
  if (!handle) return std::nullopt;
  return WithObjects([handle](const std::vector<LoadedObject> &objects) -> std::optional<LoadedObject> {
    for (const auto &o : objects)
      if (o.handle == handle) return o;
    return std::nullopt;
  });
}

const ElfW(Dyn) *DynamicSection(const LoadedObject &object) {
  for (int i = 0; i < object.phnum; ++i)
    if (object.phdr[i].p_type == PT_DYNAMIC)
      return reinterpret_cast<const ElfW(Dyn) *>(object.loadBias + object.phdr[i].p_vaddr);
  return nullptr;
}

}  // namespace platform
