// Cross-check of instruction lengths and mnemonics against binutils' objdump, over IA-32 code compiled
// from the C sources in disasm_corpus/ and over the .text of an x86-64 program of ours. objdump sets
// the instruction boundaries; TDisAsm decodes at each of them independently.
#include <gtest/gtest.h>

#include "tests/support/Command.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crash/report/EDisAsm.h"

using zeriru::TDisAsm;
using zeriru::TDisAsmMode;

namespace {

namespace fs = std::filesystem;

// What the command printed on standard output.
std::string RunCommand(const std::string &command) { return testsupport::RunCommand(command).output; }

// Uses the shell's `command -v`, whose exit status is 0 only when the name is found on the PATH.
bool HaveTool(const std::string &name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// One instruction line from objdump. `length` is the number of bytes listed on that line, and
// `mnemonic` is its first word that is not a prefix.
struct Insn {
  uint64_t address;
  size_t offset;  // into the section's bytes
  size_t length;
  std::string mnemonic;
};

struct Section {
  std::vector<uint8_t> bytes;
  std::vector<Insn> insns;
};

// Words objdump may print before the mnemonic. ReadSection skips over them, so that only the
// instruction's own name is compared.
const std::set<std::string> kPrefixWords = {"rep",  "repz",    "repnz",  "repe", "repne", "lock",
                                            "bnd",  "notrack", "data16", "cs",   "ds",    "es",
                                            "ss",   "fs",      "gs",     "addr32"};

// `objdump -d -w` of one section: every instruction's bytes are on its line, so the lines give the
// section's bytes as well as the boundaries.
Section ReadSection(const std::string &file, const std::string &section) {
  Section s;
  std::istringstream in(RunCommand("objdump -d -w -M intel -j " + section + " '" + file + "'"));
  // Matches lines such as "  401000:\t55 8b ec \tmov ebp,esp". Headers, labels and blank lines do
  // not match and are skipped.
  static const std::regex line(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+)\t?(.*)$)");
  std::string text;
  uint64_t expected = 0;
  bool first = true;
  while (std::getline(in, text)) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    const uint64_t address = std::stoull(m[1], nullptr, 16);
    // When the next line starts beyond the expected address, zero bytes are added so that each
    // offset stays equal to the address minus the section start. For example, expected 0x1010 and
    // seen 0x1020 adds 16 zeros. A line that goes backwards is dropped.
    if (!first && address != expected) {
      // A gap (objdump skips zero fill in some layouts): pad to keep offsets right.
      if (address < expected) continue;
      s.bytes.resize(s.bytes.size() + (address - expected), 0);
    }
    first = false;
    std::istringstream hex(m[2].str());
    std::string byte;
    const size_t offset = s.bytes.size();
    while (hex >> byte) s.bytes.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
    std::istringstream words(m[3].str());
    std::string word;
    // The loop stops at the first word not in kPrefixWords, and that word becomes the mnemonic.
    // Add later drops entries whose mnemonic is empty or "(bad)".
    while (words >> word && kPrefixWords.count(word)) {
    }
    s.insns.push_back({address, offset, s.bytes.size() - offset, word});
    // The address the next line should have if the listing has no gap.
    expected = address + (s.bytes.size() - offset);
  }
  return s;
}

// Returns the whole text when it contains no space.
std::string FirstWord(const std::string &text) {
  return text.substr(0, text.find(' '));
}

// Our names that binutils spells differently.
std::string Canonical(std::string m, bool x64) {
  static const std::map<std::string, std::string> same = {
      {"jz", "je"},          {"jnz", "jne"},         {"jnb", "jae"},         {"jnbe", "ja"},
      {"jnl", "jge"},        {"jnle", "jg"},         {"setz", "sete"},       {"setnz", "setne"},
      {"setnb", "setae"},    {"setnbe", "seta"},     {"setnl", "setge"},     {"setnle", "setg"},
      {"cmovnb", "cmovae"},  {"cmovnbe", "cmova"},   {"cmovnl", "cmovge"},   {"cmovnle", "cmovg"},
      {"loopn", "loopne"},   {"fstsw", "fnstsw"},    {"fstcw", "fnstcw"},    {"fstenv", "fnstenv"},
      {"fsave", "fnsave"},   {"fclex", "fnclex"},    {"finit", "fninit"},    {"wait", "fwait"},
      {"pusha", "pushad"},   {"popa", "popad"},      {"iret", "iretd"},      {"xlat", "xlat"},
      {"jcxz", "jecxz"},     {"pushf", "pushfd"},    {"popf", "popfd"},      {"movsb", "movs"},
      {"movsw", "movs"},     {"stosb", "stos"},      {"stosw", "stos"},      {"stosd", "stos"},
      {"stosq", "stos"},     {"lodsb", "lods"},      {"lodsw", "lods"},      {"lodsd", "lods"},
      {"lodsq", "lods"},     {"scasb", "scas"},      {"scasw", "scas"},      {"scasd", "scas"},
      {"scasq", "scas"},     {"cmpsb", "cmps"},      {"cmpsw", "cmps"},      {"cmpsd", "cmps"},
      {"cmpsq", "cmps"},     {"movsq", "movs"},      {"insb", "ins"},        {"insd", "ins"},
      {"outsb", "outs"},     {"outsd", "outs"},
  };
  // In x64 mode pushf and popf are compared as they stand, without being mapped to pushfd and
  // popfd.
  if (x64 && (m == "pushf" || m == "popf")) return m;
  const auto it = same.find(m);
  return it == same.end() ? m : it->second;
}

bool SameMnemonic(const std::string &ours, const std::string &theirs, bool x64) {
  const std::string a = Canonical(ours, x64), b = Canonical(theirs, x64);
  if (a == b) return true;
  if (ours == "movsd" && theirs == "movs") return true;  // the string move, not the SSE one
  if (ours == "mov" && theirs == "movabs") return true;  // 64-bit immediate or offset
  if (ours == "nop" && theirs == "xchg") return true;    // 0x66 0x90, "xchg ax, ax"
  return false;
}

// `total` counts every usable objdump instruction. `decoded` counts only those whose length
// matched and that we did not print as DB, so the mnemonic share is measured over those alone. The
// miss maps count how often each key occurs.
struct Agreement {
  size_t total = 0, lengthAgrees = 0;
  size_t decoded = 0, mnemonicAgrees = 0;
  std::map<std::string, int> lengthMisses, mnemonicMisses;

  void Add(const Section &s, TDisAsmMode mode) {
    const TDisAsm dis(mode);
    const bool x64 = mode == TDisAsmMode::X64;
    for (const Insn &insn : s.insns) {
      if (insn.mnemonic == "(bad)" || insn.mnemonic.empty()) continue;
      ++total;
      // The span reaches to the end of the section rather than to objdump's length. The decoder
      // therefore picks its own length, and an over-long decode shows up as a length miss instead
      // of being cut short.
      const std::span<const uint8_t> code(s.bytes.data() + insn.offset, s.bytes.size() - insn.offset);
      size_t size = 0;
      std::string text = dis.Disassemble(code, insn.address, size);
      // A prefix printed on its own line is added to the decode that follows it. For example, a
      // one-byte "rep" followed by a two-byte instruction gives length 3, which is compared with
      // objdump's single line.
      size_t length = size;
      // lock and rep are lines of their own in our listing; objdump joins them with what follows.
      while ((text == "lock" || text == "rep" || text == "repne") && length < code.size()) {
        text = dis.Disassemble(code.subspan(length), insn.address + length, size);
        length += size;
      }
      // Our "int     3" has a space in it, so taking its first word would give "int". It is mapped
      // to objdump's "int3" instead.
      const std::string ours = text == "int     3" ? "int3" : FirstWord(text);
      if (length == insn.length) {
        ++lengthAgrees;
      } else {
        // A length miss is keyed by up to three leading bytes in hex plus objdump's mnemonic, so
        // misses group by opcode.
        std::ostringstream key;
        for (size_t k = 0; k < std::min<size_t>(insn.length, 3); ++k)
          key << std::hex << int(s.bytes[insn.offset + k]) << ' ';
        ++lengthMisses[key.str() + insn.mnemonic];
      }
      if (ours == "DB" || length != insn.length) continue;
      ++decoded;
      if (SameMnemonic(ours, insn.mnemonic, x64)) ++mnemonicAgrees;
      else ++mnemonicMisses[ours + " / " + insn.mnemonic];
    }
  }

  // Both shares are 0 when nothing was counted, so an empty section fails the 99.5 thresholds
  // instead of passing them.
  double LengthShare() const { return total ? 100.0 * lengthAgrees / total : 0; }
  double MnemonicShare() const { return decoded ? 100.0 * mnemonicAgrees / decoded : 0; }

  void Print(const std::string &title) const {
    std::printf("%s: %zu instructions, length agrees %.3f %%, decoded %zu, mnemonic agrees %.3f %%\n",
                title.c_str(), total, LengthShare(), decoded, MnemonicShare());
    // Prints at most twelve keys per map, sorted by count from highest to lowest, with ties broken
    // by key in reverse order.
    auto top = [](const std::map<std::string, int> &m, const char *what) {
      std::vector<std::pair<int, std::string>> v;
      for (const auto &[k, n] : m) v.push_back({n, k});
      std::sort(v.rbegin(), v.rend());
      for (size_t i = 0; i < v.size() && i < 12; ++i)
        std::printf("  %s %5d  %s\n", what, v[i].first, v[i].second.c_str());
    };
    top(lengthMisses, "length  ");
    top(mnemonicMisses, "mnemonic");
  }
};

TEST(DisAsmObjdump, Ia32LengthsAndMnemonicsAgreeOnCompiledCode) {
  if (!HaveTool("objdump") || !HaveTool("gcc")) GTEST_SKIP() << "needs gcc and objdump";
  const fs::path corpus = fs::path(TEST_SOURCE_DIR) / "disasm_corpus";
  // The directory name includes the process id, so runs that happen at the same time do not share
  // object files.
  const fs::path out = fs::temp_directory_path() / ("disasm_corpus_" + std::to_string(getpid()));
  fs::create_directories(out);
  Agreement a;
  int compiled = 0;
  for (const auto &entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".c") continue;
    const fs::path object = out / entry.path().filename().replace_extension(".o");
    // DISASM_CORPUS_FLAGS tries other code generation (-O0, -Os, -march=...) by hand.
    const char *flags = std::getenv("DISASM_CORPUS_FLAGS");
    const std::string cmd = "gcc -m32 " + std::string(flags ? flags : "-O2") + " -ffreestanding -c '" + entry.path().string() + "' -o '" +
                            object.string() + "' 2>&1";
    const std::string diagnostics = RunCommand(cmd);
    // gcc writes no object when it lacks 32-bit support, and the whole test is then skipped.
    if (!fs::exists(object)) GTEST_SKIP() << "gcc -m32 cannot compile here: " << diagnostics;
    a.Add(ReadSection(object.string(), ".text"), TDisAsmMode::IA32);
    ++compiled;
  }
  fs::remove_all(out);
  a.Print("IA-32 (gcc -m32 " + std::string(std::getenv("DISASM_CORPUS_FLAGS") ? std::getenv("DISASM_CORPUS_FLAGS") : "-O2") + ")");
  // These minimums keep the percentages from passing on a corpus that is too small to mean
  // anything.
  ASSERT_GE(compiled, 4);
  ASSERT_GT(a.total, 500u);
  EXPECT_GE(a.LengthShare(), 99.5);
  EXPECT_GE(a.MnemonicShare(), 99.5);
}

TEST(DisAsmObjdump, X64LengthsAndMnemonicsAgreeOnAProgramOfOurs) {
  if (!HaveTool("objdump")) GTEST_SKIP() << "needs objdump";
  // The application when it is built, otherwise this test program (our code, gtest, the reporter).
  fs::path program = fs::path(PROJECT_BINARY_DIR) / "app" / "balancos";
  // Falls back to the running test binary through Linux's /proc/self/exe.
  if (!fs::exists(program)) program = fs::read_symlink("/proc/self/exe");
  Agreement a;
  a.Add(ReadSection(program.string(), ".text"), TDisAsmMode::X64);
  a.Print("x86-64 (" + program.filename().string() + ")");
  ASSERT_GT(a.total, 10000u);
  EXPECT_GE(a.LengthShare(), 99.5);
  EXPECT_GE(a.MnemonicShare(), 99.5);
}

}  // namespace
