// zeriru resolve [--password PASSWORD] FILE OFFSET...: where code offsets of a binary lie in its
// source, from the debug block the binary carries (or its exported names). An offset is hexadecimal
// with "0x" and counts from the file's base + 0x1000, as the offsets of the debug block do; the file's
// base is its lowest loadable segment's address. One tab-separated line per offset: offset, unit,
// class, procedure, line, line offset; "-" stands for an empty name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crash/report/ModuleFile.h"
#include "tools/zeriru/Command.h"

namespace {

const char *OrDash(const std::string &s) { return s.empty() ? "-" : s.c_str(); }

bool ParseOffset(const std::string &text, std::uint64_t &offset) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  if (text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) return false;
  errno = 0;
  offset = std::strtoull(text.c_str() + 2, nullptr, 16);
  return errno == 0;
}

int RunResolve(const zeriru_tool::CommandArgs &args) {
  std::size_t first = 0;
  std::string password;
  if (args.size() >= 2 && args[0] == "--password") {
    password = args[1];
    first = 2;
  }
  if (args.size() < first + 2) {
    std::fprintf(stderr, "usage: zeriru resolve [--password PASSWORD] FILE OFFSET...\n");
    return 2;
  }
  TModuleFile file;
  if (!file.Open(args[first], password)) {
    std::fprintf(stderr, "zeriru resolve: %s is not a readable 64-bit ELF file\n", args[first].c_str());
    return 1;
  }
  if (file.DataDamaged()) {
    std::fprintf(stderr, "zeriru resolve: the reporter data of %s is damaged\n", args[first].c_str());
    return 1;
  }
  if (!file.HasDebugData())
    std::fprintf(stderr, "zeriru resolve: %s carries no debug block; names come from its exports\n",
                 args[first].c_str());
  else if (!file.PasswordValid())
    std::fprintf(stderr, "zeriru resolve: the password does not open the names; they are shown enciphered\n");
  int status = 0;
  for (std::size_t i = first + 1; i < args.size(); ++i) {
    std::uint64_t offset = 0;
    if (!ParseOffset(args[i], offset)) {
      std::fprintf(stderr, "zeriru resolve: %s is not a hexadecimal offset such as 0x1a2b\n", args[i].c_str());
      status = 1;
      continue;
    }
    const TZeriruStackEntry e = file.Resolve(file.CodeBase() + offset);
    std::printf("0x%llx\t%s\t%s\t%s\t%d\t%u\n", static_cast<unsigned long long>(offset), OrDash(e.UnitName),
                OrDash(e.ClassName), OrDash(e.ProcedureName), e.Line, e.LineOffset);
  }
  return status;
}

const zeriru_tool::ZeriruCommand kResolve("resolve", "[--password PASSWORD] FILE OFFSET...",
                                          "unit, class, procedure and line of code offsets of a binary",
                                          RunResolve);

}  // namespace
