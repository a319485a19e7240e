/*
 * Opens a 64-bit ELF file from disk and sets up a resolver module for it that works as it would
 * for a loaded module. Open reads the ELF header and program headers, keeps each loadable
 * segment's address, file offset and file size, and takes the lowest page-aligned segment address
 * as the base. It then gathers the dynamic function symbols as address-sorted exports and reads
 * any embedded reporter data. ReadCode serves code bytes to the resolver through the module's code
 * callback, and Resolve passes an address to ResolveInModule with this module.
 */
#include "crash/report/ModuleFile.h"

#include <elf.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>

#include "crash/capture/ElfFile.h"
#include "crash/capture/EmbeddedData.h"

bool TModuleFile::Open(const std::string &fileName, const std::string &password) {
  std::ifstream in(fileName, std::ios::binary);
  Elf64_Ehdr eh{};
  if (!in.read(reinterpret_cast<char *>(&eh), sizeof eh)) return false;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return false;
  fileName_ = fileName;
  std::uint64_t low = UINT64_MAX;
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    in.seekg(static_cast<std::streamoff>(eh.e_phoff + static_cast<std::uint64_t>(i) * eh.e_phentsize));
    if (!in.read(reinterpret_cast<char *>(&ph), sizeof ph)) return false;
    if (ph.p_type != PT_LOAD) continue;
    // The address is rounded down to the segment's alignment: p_vaddr 0x401234 with p_align 0x1000
    // gives 0x401000. An alignment of 0 gives a mask of 0, so the address is used unchanged.
    low = std::min<std::uint64_t>(low, ph.p_vaddr & ~(ph.p_align ? ph.p_align - 1 : 0));
    segments_.push_back({ph.p_vaddr, ph.p_offset, ph.p_filesz});
  }
  if (low == UINT64_MAX) return false;
  base_ = static_cast<std::uintptr_t>(low);

  TElfFile elf;
  if (elf.Open(fileName)) {
    for (const auto &sym : elf.DynamicFunctions())
      exports_.Add({sym.name, static_cast<std::uintptr_t>(sym.value), static_cast<std::uint32_t>(std::max<std::uint64_t>(sym.size, 1))});
    exports_.SortByAddress();
  }
  TZeriruModuleOptions scratch("", false);
  module_.handle = base_;
  module_.fileName = fileName;
  module_.exports = &exports_;
  module_.showHiddenUnits = true;
  // The callback captures this, so module_ can read code only while this object exists at the same
  // address.
  module_.code = [this](std::uintptr_t a, std::uint8_t *out, std::size_t n) { return ReadCode(a, out, n); };
  if (const auto data = ReadEmbeddedDataOfFile(fileName, scratch, false)) {
    module_.names.version = data->DataVersion;
    // A password is only kept and checked for data version 500 or later that carries a debug
    // check; otherwise passwordValid keeps its default.
    if (data->DataVersion >= 500 && !data->DebugCheck.empty()) {
      module_.names.password = password;
      module_.names.passwordValid = IsDebugPasswordValid(data->DebugCheck, password);
    }
    debugData_ = data->DebugData;
    if (debugData_) {
      block_ = std::make_unique<TDebugBlock>(*debugData_, data->DataVersion);
      module_.block = block_.get();
      damaged_ = block_->Damaged();
    }
  } else {
    // Reporter data that is there but cannot be read is damaged, not missing.
    damaged_ = (elf.Section(kReporterSectionName).has_value()) || ReadAppendedBlock(fileName).has_value();
  }
  return true;
}

bool TModuleFile::ReadCode(std::uintptr_t address, std::uint8_t *out, std::size_t count) const {
  for (const auto &s : segments_) {
    // The requested bytes must lie wholly within one segment's file bytes. A range that crosses
    // two segments fails, and so does any address in the part of a segment past p_filesz, which
    // has no bytes in the file.
    if (address < s.vaddr || address + count > s.vaddr + s.fileSize) continue;
    std::ifstream in(fileName_, std::ios::binary);
    // The file is opened again on each call; the offset is the segment's file offset plus the
    // distance into the segment.
    in.seekg(static_cast<std::streamoff>(s.fileOffset + (address - s.vaddr)));
    return static_cast<bool>(in.read(reinterpret_cast<char *>(out), static_cast<std::streamsize>(count)));
  }
  return false;
}

TZeriruStackEntry TModuleFile::Resolve(std::uintptr_t address) {
  TZeriruStackEntry entry;
  ResolveInModule(&module_, address, entry);
  return entry;
}
