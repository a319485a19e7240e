// zeriru-embed: appends a module's reporter data (data version, compilation date, the options stream
// made from the program's options file, the debug block) to a linked executable or shared library.
// Run again on the same file, it replaces the data appended before.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "crash/capture/ElfFile.h"
#include "crash/capture/EmbeddedData.h"
#include "crash/capture/OptionsText.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zeriru-embed BINARY OPTIONS-FILE\n"
                       "  Appends the reporter data to BINARY; OPTIONS-FILE holds 'Name = value' lines.\n"
                       "  SOURCE_DATE_EPOCH, when set, gives the compilation date.\n");
  return 2;
}

bool ReadFile(const std::string &name, std::string &out) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) return Usage();
  const std::string binary = argv[1], optionsFile = argv[2];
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
    const std::string data = BuildAppendedData(kCurrentDataVersion, DateTimeFromUnixTime(now), options, std::string());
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
