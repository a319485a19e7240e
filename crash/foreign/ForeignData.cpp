/*
 * Finds and loads a module's companion debug data. It can derive a sibling file name by swapping
 * the extension, read a whole file into memory, or copy the bytes of a matching section out of an
 * ELF file with libelf.
 */
#include "crash/foreign/ForeignData.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

std::string CompanionFileName(const std::string &moduleFileName, const char *extension) {
  const auto slash = moduleFileName.rfind('/');
  const auto dot = moduleFileName.rfind('.');
  // The dot must come after the last slash and must not be the first character of the name. For
  // example, "/a/b.so" gives "/a/b.map", while "/a/.hidden" and "/x.d/lib" get the extension
  // appended.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? moduleFileName.substr(0, dot) : moduleFileName) + extension;
}

std::optional<std::string> LoadCompanionFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() counts as a failure here; reaching the end of the file sets eof and fail, which is
  // the normal outcome.
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::string> ElfSectionByPrefix(const std::string &fileName, std::string_view prefix) {
  // Only the first eight characters are compared, so "JCLDEBUG" and "JCLDEBUGX" select the same
  // sections.
  prefix = prefix.substr(0, 8);
  if (elf_version(EV_CURRENT) == EV_NONE) return std::nullopt;
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  if (Elf *elf = elf_begin(fd, ELF_C_READ, nullptr)) {
    std::size_t names = 0;
    if (elf_kind(elf) == ELF_K_ELF && elf_getshdrstrndx(elf, &names) == 0) {
      for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn && !result; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr shdr;
        if (!gelf_getshdr(scn, &shdr)) continue;
        const char *name = elf_strptr(elf, names, shdr.sh_name);
        // SHT_NOBITS sections hold no bytes in the file, so they are passed over. A matching
        // section without data yields an empty string, which still ends the loop.
        if (!name || std::string_view(name).substr(0, prefix.size()) != prefix || shdr.sh_type == SHT_NOBITS) continue;
        if (Elf_Data *data = elf_rawdata(scn, nullptr); data && data->d_buf)
          result = std::string(static_cast<const char *>(data->d_buf), data->d_size);
        else
          result = std::string();
      }
    }
    elf_end(elf);
  }
  ::close(fd);
  return result;
}
