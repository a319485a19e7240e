#include "platform/LoadedModules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace platform {

namespace {

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

void FillFileFacts(LoadedModule &m) {
  struct stat st;
  if (!m.path.empty() && ::stat(m.path.c_str(), &st) == 0) {
    m.fileSize = static_cast<std::uint64_t>(st.st_size);
    m.lastWriteTime = st.st_mtime;
  }
}

int Collect(dl_phdr_info *info, size_t, void *data) {
  auto &list = *static_cast<std::vector<LoadedModule> *>(data);
  LoadedModule m;
  m.handle = info->dlpi_addr;
  const bool first = list.empty() && (!info->dlpi_name || !*info->dlpi_name);
  if (first) {
    m.path = ExecutablePath();
    // A position-dependent executable has load bias 0: its handle is its first loaded segment.
    for (int i = 0; i < info->dlpi_phnum && m.handle == 0; ++i)
      if (info->dlpi_phdr[i].p_type == PT_LOAD)
        m.handle = info->dlpi_phdr[i].p_vaddr & ~std::uintptr_t{0xFFF};
  } else {
    m.path = info->dlpi_name ? info->dlpi_name : "";
  }
  // The vDSO has no file: the loader gives it a bare name ("linux-vdso.so.1") or none.
  if (m.path.find('/') == std::string::npos) return 0;
  FillFileFacts(m);
  list.push_back(std::move(m));
  return 0;
}

}  // namespace

std::vector<LoadedModule> ReadLoadedModules() {
  std::vector<LoadedModule> list;
  ::dl_iterate_phdr(Collect, &list);
  return list;
}

LoadedModule ModuleOfAddress(std::uintptr_t address) {
  LoadedModule m;
  Dl_info info;
  if (address == 0 || ::dladdr(reinterpret_cast<void *>(address), &info) == 0 || !info.dli_fname)
    return m;
  m.handle = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  m.path = info.dli_fname;
  // dladdr names the executable as it was started (argv[0]); the loader's own path is the real one.
  for (const auto &loaded : ReadLoadedModules())
    if (loaded.handle == m.handle) return loaded;
  FillFileFacts(m);
  return m;
}

}  // namespace platform
