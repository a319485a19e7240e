// zeriru-embed: appends a module's reporter data (data version, compilation date, the options stream
// made from the program's options file, the debug block made from its line table and function
// symbols) to a linked executable or shared library. Run again on the same file, it replaces the data
// appended before.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "crash/capture/ElfFile.h"
#include "crash/capture/EmbeddedData.h"
#include "crash/writers/EmbeddedDataWriter.h"
#include "crash/writers/OptionsText.h"
#include "crash/report/DebugBlock.h"
#include "crash/writers/DebugBlockBuilder.h"
#include "crash/writers/DwarfLines.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zeriru-embed [--password PASSWORD] BINARY OPTIONS-FILE\n"
                       "  Appends the reporter data to BINARY; OPTIONS-FILE holds 'Name = value' lines.\n"
                       "  --password enciphers the names of the debug block (lines stay readable).\n"
                       "  SOURCE_DATE_EPOCH, when set, gives the compilation date.\n");
  return 2;
}

bool ReadFile(const std::string &name, std::string &out) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The password check bytes and the compressed block.
std::string MakeDebugPart(const std::string &binary, const std::string &password) {
  TProgramDebugInfo info;
  std::string error;
  if (!ReadProgramDebugInfo(binary, info, error)) throw std::runtime_error(error);
  const auto units = BuildBlockUnits(std::move(info.runs), std::move(info.procedures), info.base + 0x1000);
  return DebugPasswordCheck(password) + ZlibDeflate(WriteDebugBlock(units, password));
}

}  // namespace

int main(int argc, char **argv) {
  std::string password;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--password") == 0) {
    password = argv[2];
    first = 3;
  }
  if (argc - first != 2) return Usage();
  const std::string binary = argv[first], optionsFile = argv[first + 1];
  try {
    TElfFile elf;
    if (!elf.Open(binary)) {
      std::fprintf(stderr, "zeriru-embed: %s is not a 64-bit ELF file\n", binary.c_str());
      return 1;
    }
    std::string text;
    if (!ReadFile(optionsFile, text)) {
      std::fprintf(stderr, "zeriru-embed: cannot read %s\n", optionsFile.c_str());
      return 1;
    }
    TZeriruModuleOptions options("", false);
    try {
      OptionsFromText(options, text);
    } catch (const EConvertError &e) {
      std::fprintf(stderr, "%s: %s\n", optionsFile.c_str(), e.what());
      return 1;
    }
    std::time_t now = std::time(nullptr);
    if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH")) now = static_cast<std::time_t>(std::atoll(epoch));

    // Data appended by an earlier run is cut off first.
    if (const auto old = ReadAppendedBlock(binary)) {
      const auto size = std::filesystem::file_size(binary);
      std::filesystem::resize_file(binary, size - old->size() - 8);
    }
    const std::string debugPart = MakeDebugPart(binary, password);
    const std::string data = BuildAppendedData(kCurrentDataVersion, DateTimeFromUnixTime(now), options, debugPart);
    std::ofstream out(binary, std::ios::binary | std::ios::app);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "zeriru-embed: cannot write %s\n", binary.c_str());
      return 1;
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zeriru-embed: %s\n", e.what());
    return 1;
  }
  return 0;
}
