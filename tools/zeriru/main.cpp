/*
 * Keeps the registry of subcommands and runs the one named by the first argument with the
 * remaining arguments. Each command adds itself to the registry from a static object in its own
 * file, before main runs. Any exception that a command throws ends the program with exit code 1.
 */
#include "tools/zeriru/Command.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace zeriru_tool {
std::vector<CommandInfo> &Commands() {
  // A function-local static is built on first use, so commands that register during static
  // initialization of other files never reach an unbuilt vector.
  static std::vector<CommandInfo> commands;
  return commands;
}
}  // namespace zeriru_tool

using namespace zeriru_tool;

static void Usage(FILE *out) {
  std::fprintf(out, "usage: zeriru COMMAND [ARGS]\n\ncommands:\n");
  // Sorts a copy, so the registry itself keeps its registration order.
  auto list = Commands();
  std::sort(list.begin(), list.end(), [](auto &a, auto &b) { return a.name < b.name; });
  for (const auto &c : list)
    std::fprintf(out, "  %-10s %-32s %s\n", c.name.c_str(), c.usage.c_str(), c.help.c_str());
}

int main(int argc, char **argv) {
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "help") {
    Usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string name = argv[1];
  for (const auto &c : Commands()) {
    if (c.name != name) continue;
    try {
      return c.run(CommandArgs(argv + 2, argv + argc));
    } catch (const std::exception &e) {
      std::fprintf(stderr, "zeriru %s: %s\n", name.c_str(), e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "zeriru: unknown command '%s'\n\n", name.c_str());
  Usage(stderr);
  return 2;
}
