#include "platform/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

std::mutex gMutex;
pid_t gPid = 0;
std::string gBase, gFolder;
std::vector<std::string> gCreated;  // folders to remove at exit when they are empty

void RemoveCreated() {
  std::lock_guard lock(gMutex);
  for (const auto &folder : gCreated) ::rmdir(folder.c_str());  // fails harmlessly when not empty
}

// A folder we may write into without another user having a hand in it.
bool IsPrivateFolder(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

std::string MakeFolder(const std::string &base) {
  std::string folder = base + "/ZeriruVuv-" + std::to_string(::getpid());
  if (::mkdir(folder.c_str(), 0700) == 0) {
    gCreated.push_back(folder);
    return folder + "/";
  }
  if (errno == EEXIST && IsPrivateFolder(folder)) return folder + "/";
  // The predictable name is taken by someone else (or cannot be made): use a fresh unique one.
  std::string pattern = folder + "-XXXXXX";
  if (::mkdtemp(pattern.data())) {
    gCreated.push_back(pattern);
    return pattern + "/";
  }
  return base + "/";
}

}  // namespace

std::string TempFolder() {
  const char *env = std::getenv("TMPDIR");
  std::string base = env && *env ? env : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::lock_guard lock(gMutex);
  if (gPid != ::getpid() || gBase != base) {
    static const bool registered = std::atexit(RemoveCreated) == 0;
    (void)registered;
    gFolder = MakeFolder(base);
    gBase = base;
    gPid = ::getpid();
  }
  return gFolder;
}
