// zeriru crc32 FILE: the CRC-32 of a file's content, 8 upper-case hexadecimal digits.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "crash/codecs/EHash.h"
#include "tools/zeriru/Command.h"

namespace {

int Run(const zeriru_tool::CommandArgs &args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: zeriru crc32 FILE\n");
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zeriru crc32: cannot open %s: %s\n", args[0].c_str(),
                 std::strerror(errno));
    return 1;
  }
  // Reads in 64 KiB chunks and passes the running CRC back into Crc32, so the chunks chain into
  // one checksum of the whole file.
  std::vector<char> buffer(1 << 16);
  std::uint32_t crc = 0;
  // The last, partial chunk makes read() fail but still sets gcount(), so it is hashed too; for
  // example, 70000 bytes are hashed as 65536 and then 4464.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    crc = Crc32(buffer.data(), static_cast<std::size_t>(in.gcount()), crc);
  // End of file also sets failbit, so only badbit marks a real read error.
  if (in.bad()) {
    std::fprintf(stderr, "zeriru crc32: cannot read %s\n", args[0].c_str());
    return 1;
  }
  std::printf("%08X\n", static_cast<unsigned>(crc));
  return 0;
}

const zeriru_tool::ZeriruCommand command("crc32", "FILE", "CRC-32 of a file", Run);

}  // namespace
