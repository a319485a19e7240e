#pragma once
// The ELF objects loaded into this process, as the dynamic loader lists them.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

struct LoadedModule {
  std::uintptr_t handle = 0;  // load base
  std::string path;           // full path; for the executable, /proc/self/exe resolved
  std::uint64_t fileSize = 0;
  std::time_t lastWriteTime = 0;  // 0 when the file cannot be examined
};

// Objects without a file (the vDSO) are left out.
std::vector<LoadedModule> ReadLoadedModules();

// The file a code address lies in: the loaded module that contains it, else an empty path.
LoadedModule ModuleOfAddress(std::uintptr_t address);

}  // namespace platform
