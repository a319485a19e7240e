/*
 * Builds a snapshot of the running processes from a proc folder. ReadProcesses walks the folder
 * and passes each numeric entry to ReadProcess. It drops any entry whose files cannot be opened or
 * parsed, then sorts the rest by id. ReadProcess takes the name, nice value, thread count and
 * scheduling policy from the stat line, the resident pages from statm, and the executable path
 * from the exe link.
 */
#include "platform/ProcessList.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

namespace platform {

bool ReadProcess(std::uint32_t pid, ProcessFacts &facts, const std::string &proc) {
  const std::string dir = proc + "/" + std::to_string(pid);
  std::ifstream statFile(dir + "/stat");
  std::string stat;
  if (!std::getline(statFile, stat)) return false;
  // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so split at the last ")".
  const auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  facts = ProcessFacts{};
  facts.pid = pid;
  facts.name = stat.substr(open + 1, close - open - 1);
  // close + 2 skips the ")" and the blank after it. For "12 (a b) S 1 ...", close is 7, so rest
  // begins at "S 1 ...".
  std::istringstream rest(stat.substr(close + 2));
  std::vector<std::string> f;  // f[0] is field 3 (state)
  for (std::string v; rest >> v;) f.push_back(v);
  // f[38] is the last token used, so shorter lines are refused. A non-numeric token makes stoi,
  // stoul or stol throw, and ReadProcesses catches that.
  if (f.size() < 39) return false;
  facts.nice = std::stoi(f[16]);                                  // field 19
  facts.threads = static_cast<std::uint32_t>(std::stoul(f[17]));  // field 20
  const long policy = std::stol(f[38]);                           // field 41
  facts.realTime = policy == 1 || policy == 2;                    // SCHED_FIFO, SCHED_RR
  std::ifstream statm(dir + "/statm");
  std::uint64_t size = 0, resident = 0;
  // The second statm number counts resident pages; 300 pages of 4096 bytes give 1228800. It stays
  // 0 when statm cannot be read.
  if (statm >> size >> resident)
    facts.residentBytes = resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  char path[PATH_MAX];
  // readlink writes no NUL, so exactly n bytes are taken. When the link cannot be read, exePath
  // stays empty.
  const ssize_t n = ::readlink((dir + "/exe").c_str(), path, sizeof path - 1);
  if (n > 0) facts.exePath.assign(path, static_cast<std::size_t>(n));
  return true;
}

std::vector<ProcessFacts> ReadProcesses(const std::string &proc) {
  std::vector<ProcessFacts> list;
  DIR *dir = ::opendir(proc.c_str());
  if (!dir) return list;
  while (const dirent *e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // Only all-digit names are process ids; entries such as "self" are skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessFacts facts;
    try {
      if (ReadProcess(static_cast<std::uint32_t>(std::stoul(name)), facts, proc))
        list.push_back(std::move(facts));
    } catch (const std::exception &) {
      // a malformed stat line: leave the process out
    }
  }
  ::closedir(dir);
  std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.pid < b.pid; });
  return list;
}

}  // namespace platform
