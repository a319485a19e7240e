#include "platform/LoadedObjects.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

namespace platform {

std::string MainProgramFileName() {
  char buffer[PATH_MAX];
  const auto n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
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
}  // namespace

std::vector<LoadedObject> LoadedObjects() {
  std::vector<LoadedObject> list;
  dl_iterate_phdr(Collect, &list);
  return list;
}

std::optional<LoadedObject> LoadedObjectOfAddress(std::uintptr_t address) {
  for (auto &o : LoadedObjects()) {
    for (int i = 0; i < o.phnum; ++i) {
      const auto &ph = o.phdr[i];
      if (ph.p_type == PT_LOAD && address >= o.loadBias + ph.p_vaddr &&
          address < o.loadBias + ph.p_vaddr + ph.p_memsz)
        return o;
    }
  }
  return std::nullopt;
}

std::optional<LoadedObject> LoadedObjectOfHandle(std::uintptr_t handle) {
  if (!handle) return std::nullopt;
  for (auto &o : LoadedObjects())
    if (o.handle == handle) return o;
  return std::nullopt;
}

const ElfW(Dyn) *DynamicSection(const LoadedObject &object) {
  for (int i = 0; i < object.phnum; ++i)
    if (object.phdr[i].p_type == PT_DYNAMIC)
      return reinterpret_cast<const ElfW(Dyn) *>(object.loadBias + object.phdr[i].p_vaddr);
  return nullptr;
}

}  // namespace platform
