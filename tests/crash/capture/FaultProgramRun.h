#pragma once
// Starting the fault-injection program in a child process and waiting for it with a bound, shared by
// the tests that run it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace faultprog_test {

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One line of the program's record file: tab-separated name=value fields.
using Record = std::map<std::string, std::string>;
inline std::vector<Record> ParseRecords(const std::string &text) {
  std::vector<Record> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Record record;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) {
      auto eq = field.find('=');
      record[field.substr(0, eq)] = eq == std::string::npos ? "" : field.substr(eq + 1);
    }
    records.push_back(record);
  }
  return records;
}

struct SpawnOptions {
  std::string standardOutput;  // file, empty: inherited
  std::string standardError;   // file, empty: inherited
  bool append = false;         // add to the files instead of replacing them
  std::string folder;          // working folder, empty: this one
  std::vector<std::string> environment;  // added after this process's own
};

// Starts program with args (args[0] is the program's name) on the offscreen platform; 0 on failure.
inline pid_t SpawnProgram(const std::string &program, std::vector<std::string> args, const SpawnOptions &options) {
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
  for (char **e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const int mode = O_WRONLY | O_CREAT | (options.append ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.standardOutput.empty())
    posix_spawn_file_actions_addopen(&actions, 1, options.standardOutput.c_str(), mode, 0644);
  if (!options.standardError.empty())
    posix_spawn_file_actions_addopen(&actions, 2, options.standardError.c_str(), mode, 0644);
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  pid_t child = 0;
  const int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? child : 0;
}

// No case may hang: a child still running after the limit is killed. True when it ended by itself;
// status is waitpid's.
inline bool WaitBounded(pid_t child, int &status, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace faultprog_test
