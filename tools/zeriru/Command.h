#pragma once
// Command table of the `zeriru` support tool. Each command lives in its own cmd_*.cpp and registers
// itself with a static ZeriruCommand object.
#include <functional>
#include <string>
#include <vector>

namespace zeriru_tool {

using CommandArgs = std::vector<std::string>;
using CommandRun = std::function<int(const CommandArgs &)>;  // exit code

struct CommandInfo {
  std::string name;
  std::string usage;  // arguments, one line
  std::string help;   // one line
  CommandRun run;
};

std::vector<CommandInfo> &Commands();

struct ZeriruCommand {
  ZeriruCommand(std::string name, std::string usage, std::string help, CommandRun run) {
    Commands().push_back({std::move(name), std::move(usage), std::move(help), std::move(run)});
  }
};

}  // namespace zeriru_tool
