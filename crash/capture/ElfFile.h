#pragma once
// Reads what the registry needs from an ELF file on disk: a section's bytes, the dynamic symbol
// table's defined functions, the soname, and reporter data appended after the ELF image.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TElfSymbol {
  std::string name;
  std::uint64_t value = 0;  // virtual address in the file's layout
  std::uint64_t size = 0;
};

class TElfFile {
 public:
  // False when the file cannot be read or is not a 64-bit little-endian ELF file.
  bool Open(const std::string &fileName);
  std::optional<std::string> Section(const std::string &name) const;
  std::vector<TElfSymbol> DynamicFunctions() const;
  std::string SoName() const;
  std::uint16_t Type() const { return type_; }

 private:
  struct SectionHeader {
    std::string name;
    std::uint32_t type = 0;
    std::uint64_t offset = 0, size = 0;
    std::uint32_t link = 0;
  };
  std::string Read(std::uint64_t offset, std::uint64_t size) const;
  std::string fileName_;
  std::uint64_t fileSize_ = 0;
  std::uint16_t type_ = 0;
  std::vector<SectionHeader> sections_;
};

// The bytes of the file's last 8 + n bytes form: n bytes of data, a 4-byte n and the signature.
// Returns the n data bytes when the signature matches.
std::optional<std::string> ReadAppendedBlock(const std::string &fileName);
