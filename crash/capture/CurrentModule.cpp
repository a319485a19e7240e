#include "crash/capture/CurrentModule.h"

#include "platform/LoadedObjects.h"

namespace {
// Any function of this library locates the module it was linked into.
void Anchor() {}
}  // namespace

std::uintptr_t CurrentModuleHandle() {
  const auto object = platform::LoadedObjectOfAddress(reinterpret_cast<std::uintptr_t>(&Anchor));
  return object ? object->handle : 0;
}

std::string CurrentModuleFileName() {
  const auto object = platform::LoadedObjectOfAddress(reinterpret_cast<std::uintptr_t>(&Anchor));
  return object ? object->fileName : std::string();
}
