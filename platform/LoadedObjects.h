#pragma once
// The ELF objects the loader has mapped into this process (dl_iterate_phdr).
#include <link.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct LoadedObject {
  std::uintptr_t handle = 0;    // where the ELF header is mapped: the lowest loaded segment
  std::uintptr_t loadBias = 0;  // added to the object's virtual addresses
  std::uintptr_t end = 0;       // end of the highest loaded segment
  std::string fileName;         // full path; empty when the object has no file (vdso)
  const ElfW(Phdr) *phdr = nullptr;
  int phnum = 0;
  bool isMainProgram = false;
};

std::vector<LoadedObject> LoadedObjects();
std::optional<LoadedObject> LoadedObjectOfAddress(std::uintptr_t address);
std::optional<LoadedObject> LoadedObjectOfHandle(std::uintptr_t handle);
// The object's dynamic section, from its program headers.
const ElfW(Dyn) *DynamicSection(const LoadedObject &object);
// Full path of the running program.
std::string MainProgramFileName();

}  // namespace platform
