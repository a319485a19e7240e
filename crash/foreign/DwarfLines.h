#pragma once
// The line tables of an ELF file's .debug_line, read without the rest of its DWARF. A fault's report
// needs only file and line of each frame; libdw inflates every compressed debug section of a file
// when it opens it (the C library's debug file: some 20 MB, most of a first report's time), this
// inflates .debug_line and the string section its file names use, and nothing else.
#include <cstdint>
#include <map>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Elf;

struct TSourceLine {
  std::string File;  // as the line table names it: directory and name
  std::int32_t Line = 0;
};

class TDwarfLines {
 public:
  TDwarfLines() = default;
  TDwarfLines(const TDwarfLines &) = delete;
  TDwarfLines &operator=(const TDwarfLines &) = delete;
  ~TDwarfLines();

  // Reads the tables of the file; false when it has no readable .debug_line.
  bool Open(const std::string &fileName);
  // The row that covers a file address (the one with the greatest address not above it, in the
  // sequence holding it); none outside every sequence.
  std::optional<TSourceLine> Find(std::uint64_t address) const;
  std::size_t SequenceCount() const { return sequences_.size(); }

 private:
  struct Sequence {
    std::uint64_t Start, End;  // end exclusive
    std::size_t Opcodes;       // where its opcodes begin
    std::size_t Program;       // where its line program's header begins
  };
  struct Row {
    std::uint64_t Address;
    std::uint32_t Line, File;
  };
  void ReadPrograms();
  const std::vector<Row> &RowsOf(std::size_t sequence) const;
  std::string FileName(std::size_t program, std::uint32_t file) const;
  std::string ReadFileName(std::size_t program, std::uint32_t file) const;

  int fd_ = -1;
  Elf *elf_ = nullptr;
  std::string_view lines_, lineStrings_;
  mutable std::string_view strings_;  // .debug_str, read at the first name that needs it
  std::vector<Sequence> sequences_;  // by start
  mutable std::map<std::pair<std::size_t, std::uint32_t>, std::string> fileNames_;
  mutable std::unordered_map<std::size_t, std::vector<Row>> rows_;  // by sequence
};
