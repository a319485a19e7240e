#pragma once
// What the companion-format readers share: bounds-checked little-endian reads at offsets of data held
// in memory, and where a module's companion data is found (a file beside it, a section of its file).
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// Reads past the end give zeros: a cut or hostile file yields empty tables, never a read outside it.
class TDataView {
 public:
  TDataView() = default;
  explicit TDataView(std::string_view bytes) : bytes_(bytes) {}
  std::size_t Size() const { return bytes_.size(); }
  std::string_view Bytes() const { return bytes_; }
  bool Holds(std::uint64_t offset, std::uint64_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  template <class T>
  T At(std::uint64_t offset) const {
    T value{};
    if (Holds(offset, sizeof value)) std::memcpy(&value, bytes_.data() + offset, sizeof value);
    return value;
  }
  std::uint8_t U8(std::uint64_t offset) const { return At<std::uint8_t>(offset); }
  std::uint16_t U16(std::uint64_t offset) const { return At<std::uint16_t>(offset); }
  std::uint32_t U32(std::uint64_t offset) const { return At<std::uint32_t>(offset); }

 private:
  std::string_view bytes_;
};

// The module's file name with its extension (of the last path component) replaced by extension
// (".map", ".tds", ".jdbg"); a name without extension gets it appended.
std::string CompanionFileName(const std::string &moduleFileName, const char *extension);
// The whole file, or nothing when it cannot be opened (it is absent).
std::optional<std::string> LoadCompanionFile(const std::string &path);
// The bytes of the first section of an ELF file whose name begins with the first eight characters of
// prefix; nothing when the file is no ELF file or has none.
std::optional<std::string> ElfSectionByPrefix(const std::string &fileName, std::string_view prefix);
