// zeriru crc16 TEXT: the exception identifier form of a text, 4 upper-case hexadecimal digits.
#include <cstdio>

#include "crash/codecs/EHash.h"
#include "tools/zeriru/Command.h"

namespace {

int Run(const zeriru_tool::CommandArgs &args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: zeriru crc16 TEXT\n");
    return 2;
  }
  std::printf("%s\n", Crc16Hex(args[0]).c_str());
  return 0;
}

const zeriru_tool::ZeriruCommand command("crc16", "TEXT",
                                         "CRC-16 of TEXT as an exception identifier", Run);

}  // namespace
