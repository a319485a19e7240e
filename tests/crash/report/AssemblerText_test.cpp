// GetAssemblerText over real code: functions of this program read from its own memory, and a page of
// hand-written IA-32 code mapped below 4 GB. Names and lines of this program's functions come from its
// own symbol table and line table (nm, addr2line).
#include "crash/report/AssemblerText.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/support/Command.h"
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

using zeriru::GetAssemblerText;
using zeriru::TAssemblerEnvironment;
using zeriru::TAssemblerLocation;
using zeriru::TAssemblerText;
using zeriru::TDisAsm;
using zeriru::TDisAsmMode;

extern "C" {
extern uint64_t g_asmLeafReturnAddress;
int AsmTargetLeaf(const int *v, int n);
int AsmTargetCaller(const int *v, int n);
}

namespace {

// What the command printed on standard output.
std::string RunCommand(const std::string &command) { return testsupport::RunCommand(command).output; }

std::vector<std::string> Lines(const std::string &listing) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < listing.size()) {
    const size_t end = listing.find("\r\n", pos);
    if (end == std::string::npos) break;
    lines.push_back(listing.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// This process's memory, as /proc/self/maps shows it when the environment is made.
class ProcessMemory : public TAssemblerEnvironment {
 public:
  ProcessMemory() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      uint64_t lo = 0, hi = 0;
      char perms[8] = {};
      if (std::sscanf(line.c_str(), "%lx-%lx %7s", &lo, &hi, perms) == 3 && perms[0] == 'r')
        readable_.push_back({lo, hi});
    }
  }
  bool IsReadable(uint64_t address, size_t size) const override {
    for (const auto &[lo, hi] : readable_)
      if (address >= lo && address < hi) return size <= hi - address || IsReadable(hi, size - (hi - address));
    return false;
  }
  void ReadMemory(uint64_t address, void *buffer, size_t size) const override {
    std::memcpy(buffer, reinterpret_cast<const void *>(address), size);
  }
  TAssemblerLocation Resolve(uint64_t) const override { return {1, "", 0, 0}; }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> readable_;
};

// Names of the AsmTarget functions from the symbol table and lines from the line table.
class ProgramSymbols : public ProcessMemory {
 public:
  ProgramSymbols() {
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&AsmTargetLeaf), &info);
    base_ = reinterpret_cast<uint64_t>(info.dli_fbase);
    exe_ = info.dli_fname && *info.dli_fname ? info.dli_fname : "/proc/self/exe";
    std::istringstream nm(RunCommand("nm -S --defined-only '" + exe_ + "'"));
    std::string line;
    while (std::getline(nm, line)) {
      std::istringstream f(line);
      std::string addr, size, type, name;
      if (!(f >> addr >> size >> type >> name) || name.rfind("AsmTarget", 0) != 0) continue;
      const uint64_t start = std::stoull(addr, nullptr, 16);
      functions_.push_back({start, start + std::stoull(size, nullptr, 16), name});
    }
  }
  bool Valid() const { return functions_.size() == 2; }

  // Lines of every address in [from, to), from one addr2line run.
  void LoadLines(uint64_t from, uint64_t to) {
    std::string command = "addr2line -e '" + exe_ + "'";
    char buf[32];
    for (uint64_t a = from; a < to; ++a) {
      std::snprintf(buf, sizeof buf, " %lx", static_cast<unsigned long>(a - base_));
      command += buf;
    }
    std::istringstream out(RunCommand(command));
    std::string line;
    for (uint64_t a = from; a < to && std::getline(out, line); ++a) {
      const auto colon = line.rfind(':');
      lines_[a] = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    }
  }

  TAssemblerLocation Resolve(uint64_t address) const override {
    const uint64_t rel = address - base_;
    for (const auto &f : functions_) {
      if (rel < f.start || rel >= f.end) continue;
      const int line = LineAt(address);
      const int first = LineAt(f.start + base_);
      if (!line || !first) return {2, f.name, 0, 0};
      return {4, f.name, line, line >= first ? line - first : 0};
    }
    return {1, "", 0, 0};
  }

 private:
  int LineAt(uint64_t address) const {
    const auto it = lines_.find(address);
    return it == lines_.end() ? 0 : it->second;
  }
  struct Function {
    uint64_t start, end;
    std::string name;
  };
  uint64_t base_ = 0;
  std::string exe_;
  std::vector<Function> functions_;
  std::map<uint64_t, int> lines_;
};

// The instruction lines of a listing: (address, text without its comment).
struct InstructionLine {
  uint64_t address;
  std::string text;
  std::string comment;
};

std::vector<InstructionLine> Instructions(const std::vector<std::string> &lines) {
  std::vector<InstructionLine> out;
  for (const auto &line : lines) {
    if (line.empty() || line[0] == ';') continue;
    InstructionLine i;
    i.address = std::stoull(line.substr(0, 16), nullptr, 16);
    const auto semi = line.find(';');
    std::string text = line.substr(18, semi == std::string::npos ? std::string::npos : semi - 18);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    i.text = text;
    i.comment = semi == std::string::npos ? "" : line.substr(semi);
    out.push_back(i);
  }
  return out;
}

int CallTheTargets() {
  static const int v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  return AsmTargetCaller(v, 8);
}

TEST(AssemblerText, ListsRealCodeAroundTheAddressWithoutDebugInformation) {
  CallTheTargets();
  const uint64_t ea = g_asmLeafReturnAddress;  // the instruction after the first call
  const ProcessMemory env;
  const TAssemblerText t = GetAssemblerText(ea, env, "Assembler Information");
  const auto lines = Lines(t.Listing);
  ASSERT_FALSE(lines.empty());
  // No resolution: no header lines, nothing removed.
  for (const auto &line : lines) EXPECT_NE(line[0], ';') << line;
  const auto ins = Instructions(lines);
  int before = 0, marked = 0;
  size_t at = 0;
  for (size_t k = 0; k < ins.size(); ++k) {
    if (ins[k].address < ea) ++before;
    if (ins[k].address == ea) {
      ++marked;
      at = k;
      EXPECT_EQ(ins[k].comment, "; <-- EXCEPTION");
    }
  }
  EXPECT_EQ(marked, 1);
  EXPECT_GE(before, 1);
  EXPECT_LE(before, 10);
  // The one before the address is the call, and each line is what TDisAsm makes of the bytes there.
  EXPECT_EQ(ins[at - 1].text.rfind("call    ", 0), 0u) << ins[at - 1].text;
  const TDisAsm dis(TDisAsmMode::X64);
  for (size_t k = 0; k + 1 < ins.size(); ++k) {
    size_t size = 0;
    const auto *p = reinterpret_cast<const uint8_t *>(ins[k].address);
    EXPECT_EQ(dis.Disassemble({p, 16}, ins[k].address, size).substr(0, 4), ins[k].text.substr(0, 4));
    EXPECT_EQ(ins[k].address + size, ins[k + 1].address);
  }
  // It stops at the 10th instruction after the address or at the first return-class byte after it.
  const size_t after = ins.size() - at - 1;
  EXPECT_LE(after, 10u);
  const uint8_t lastByte = *reinterpret_cast<const uint8_t *>(ins.back().address);
  if (after < 10) {
    EXPECT_TRUE(lastByte >= 0xC2 && lastByte <= 0xCB) << ins.back().text;
  }
  for (size_t k = at + 1; k + 1 < ins.size(); ++k) {
    const uint8_t b = *reinterpret_cast<const uint8_t *>(ins[k].address);
    EXPECT_FALSE(b >= 0xC2 && b <= 0xCB) << ins[k].text;
  }
  // The heading's rule is as long as the longest line.
  size_t longest = std::string("Assembler Information").size() + 1;
  for (const auto &line : lines) longest = std::max(longest, line.size());
  EXPECT_EQ(t.Heading, "Assembler Information:\r\n" + std::string(longest, '-'));
}

TEST(AssemblerText, BeginsWithTheFaultingProcedureAndNamesCallTargets) {
  CallTheTargets();
  ProgramSymbols env;
  if (!env.Valid()) GTEST_SKIP() << "nm cannot read this program's symbols";
  const uint64_t ea = g_asmLeafReturnAddress;
  env.LoadLines(ea - 80, ea + 80);
  const auto lines = Lines(GetAssemblerText(ea, env, "Assembler Information").Listing);
  ASSERT_GE(lines.size(), 3u);
  // Header of the procedure, with the line of the first instruction shown, and its rule.
  const TAssemblerLocation first = env.Resolve(Instructions(lines)[0].address);
  const std::string header = "AsmTargetCaller (Line=" + std::to_string(first.Line) +
                             " - Offset=" + std::to_string(first.LineOffset) + ")";
  EXPECT_EQ(lines[0], "; " + header);
  EXPECT_EQ(lines[1], "; " + std::string(header.size(), '-'));
  // The call before the fault names its target; the target is the start of a procedure, so the
  // name stands alone.
  const auto ins = Instructions(lines);
  bool namedCall = false;
  for (const auto &i : ins)
    if (i.text == "call    AsmTargetLeaf") namedCall = true;
  EXPECT_TRUE(namedCall) << testing::PrintToString(lines);
  // A new source line inside the procedure: separator, "Line=" header and its rule.
  for (size_t k = 2; k < lines.size(); ++k) {
    if (lines[k] != ";") continue;
    ASSERT_LT(k + 2, lines.size());
    EXPECT_EQ(lines[k + 1].rfind("; ", 0), 0u);
    EXPECT_EQ(lines[k + 2], "; " + std::string(lines[k + 1].size() - 2, '-'));
  }
}

TEST(AssemblerText, AFaultAtAProcedureStartBeginsWithThatProcedure) {
  ProgramSymbols env;
  if (!env.Valid()) GTEST_SKIP() << "nm cannot read this program's symbols";
  const uint64_t ea = reinterpret_cast<uint64_t>(&AsmTargetLeaf);
  env.LoadLines(ea - 80, ea + 80);
  const auto lines = Lines(GetAssemblerText(ea, env, "Assembler Information").Listing);
  ASSERT_GE(lines.size(), 3u);
  const TAssemblerLocation loc = env.Resolve(ea);
  EXPECT_EQ(lines[0], "; AsmTargetLeaf (Line=" + std::to_string(loc.Line) + " - Offset=0)");
  const auto ins = Instructions(lines);
  EXPECT_EQ(ins[0].address, ea);
  EXPECT_EQ(ins[0].comment, "; <-- EXCEPTION");
}

// ---------------------------------------------------------------------------------------------
// A page of hand-written IA-32 code after an unreadable page, both below 4 GB so that 32-bit
// immediates can point at texts.

class CodePage : public ProcessMemory {
 public:
  CodePage() {
    void *m = mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT,
                   -1, 0);
    if (m == MAP_FAILED) return;
    base_ = static_cast<uint8_t *>(m);
    mprotect(base_, kPage, PROT_NONE);
  }
  ~CodePage() override {
    if (base_) munmap(base_, 2 * kPage);
  }
  bool Valid() const { return base_ != nullptr; }
  uint8_t *Code() const { return base_ + kPage; }
  uint64_t Address(size_t offset) const { return reinterpret_cast<uint64_t>(Code() + offset); }
  // The maps as they are after the page was written.
  void Seal() {
    mprotect(Code(), kPage, PROT_READ);
    fresh_ = std::make_unique<ProcessMemory>();
  }
  bool IsReadable(uint64_t a, size_t n) const override { return fresh_->IsReadable(a, n); }
  TDisAsmMode ModeAt(uint64_t) const override { return TDisAsmMode::IA32; }

  static constexpr size_t kPage = 4096;

 private:
  uint8_t *base_ = nullptr;
  std::unique_ptr<ProcessMemory> fresh_;
};

void Put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// An address as the IA-32 listing writes it.
std::string Hex8(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%08llX", static_cast<unsigned long long>(v));
  return b;
}

TEST(AssemblerText, PreviewsTextsAlignsCommentsAndStopsAtAReturn) {
  CodePage page;
  if (!page.Valid()) GTEST_SKIP() << "no memory below 4 GB";
  uint8_t *c = page.Code();
  const uint8_t code[] = {0x55,                          // push ebp
                          0x8B, 0xEC,                    // mov ebp, esp
                          0x68, 0, 0, 0, 0,              // push <text>
                          0x68, 0, 0, 0, 0,              // push $00000000
                          0x8B, 0x00,                    // mov eax, [eax]   (the fault)
                          0xE8, 0x10, 0x00, 0x00, 0x00,  // call +$10
                          0x68, 0, 0, 0, 0,              // push <long text>
                          0xC3,                          // ret
                          0x90, 0x90};
  std::memcpy(c, code, sizeof code);
  std::strcpy(reinterpret_cast<char *>(c + 0x100), "Hi\tthere");
  std::memset(c + 0x200, 'x', 40);
  Put32(c + 4, uint32_t(page.Address(0x100)));
  Put32(c + 21, uint32_t(page.Address(0x200)));
  page.Seal();

  const TAssemblerText t = GetAssemblerText(page.Address(13), page, "Assembler Information");
  auto at = [&page](size_t offset) { return Hex8(page.Address(offset)); };
  // The widest instruction texts (the call, the faulting move) have 28 characters: comments start
  // in column 30.
  const std::string expected =
      at(0) + "  push    ebp\r\n" +
      at(1) + "  mov     ebp, esp\r\n" +
      at(3) + "  push    $" + at(0x100) + "   ; 'Hi.there'\r\n" +
      at(8) + "  push    $00000000   ; ''...\r\n" +
      at(13) + "  mov     eax, [eax]  ; <-- EXCEPTION\r\n" +
      at(15) + "  call    +$00000010\r\n" +
      at(20) + "  push    $" + at(0x200) + "   ; '" + std::string(32, 'x') + "'...\r\n" +
      at(25) + "  ret\r\n";
  EXPECT_EQ(t.Listing, expected);
}

TEST(AssemblerText, TheFaultingLineKeepsItsPreviewBeforeTheMark) {
  CodePage page;
  if (!page.Valid()) GTEST_SKIP() << "no memory below 4 GB";
  uint8_t *c = page.Code();
  const uint8_t code[] = {0x68, 0, 0, 0, 0, 0xC3};
  std::memcpy(c, code, sizeof code);
  std::strcpy(reinterpret_cast<char *>(c + 0x100), "ok");
  Put32(c + 1, uint32_t(page.Address(0x100)));
  page.Seal();
  const auto lines = Lines(GetAssemblerText(page.Address(0), page, "Assembler Information").Listing);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Hex8(page.Address(0)) + "  push    $" + Hex8(page.Address(0x100)) +
                          "  ; 'ok'  ; <-- EXCEPTION");
}

TEST(AssemblerText, AnUnreadableAddressGivesNothing) {
  CodePage page;
  if (!page.Valid()) GTEST_SKIP() << "no memory below 4 GB";
  page.Seal();
  const uint64_t unreadable = page.Address(0) - 100;
  const TAssemblerText t = GetAssemblerText(unreadable, page, "Assembler Information");
  EXPECT_EQ(t.Listing, "");
  EXPECT_EQ(t.Heading, "");
  // Three readable bytes before an unreadable one are not enough either.
  const TAssemblerText edge = GetAssemblerText(page.Address(CodePage::kPage - 3), page, "x");
  EXPECT_EQ(edge.Listing, "");
}

}  // namespace

namespace {

// Jumps and calls inside the listed code: each target is named as the resolution says, with the
// target's line when it lies more than one line into its procedure.
TEST(AssemblerText, JumpAndCallTargetsCarryTheirProcedureAndLine) {
  CallTheTargets();
  ProgramSymbols env;
  if (!env.Valid()) GTEST_SKIP() << "nm cannot read this program's symbols";
  const uint64_t ea = reinterpret_cast<uint64_t>(&AsmTargetLeaf) + 8;
  const uint64_t caller = reinterpret_cast<uint64_t>(&AsmTargetCaller);
  env.LoadLines(std::min(ea, caller) - 80, std::max(ea, caller) + 160);
  int checked = 0;
  for (uint64_t at : {reinterpret_cast<uint64_t>(&AsmTargetLeaf), g_asmLeafReturnAddress}) {
    const auto ins = Instructions(Lines(GetAssemblerText(at, env, "A").Listing));
    for (const auto &i : ins) {
      TDisAsm dis(TDisAsmMode::X64);
      uint64_t target = 0;
      bool relative = false;
      dis.OnJump = dis.OnCall = [&](void *, uint64_t, uint64_t t, std::string &) {
        target = t;
        relative = true;
      };
      size_t size = 0;
      const std::string plain =
          dis.Disassemble({reinterpret_cast<const uint8_t *>(i.address), 16}, i.address, size);
      if (!relative) continue;
      const TAssemblerLocation loc = env.Resolve(target);
      if (loc.Kind < 2) continue;
      std::string expected = plain.substr(0, 8) + loc.Name;
      if (loc.LineOffset > 1) expected += " (Line=" + std::to_string(loc.Line) + ")";
      EXPECT_EQ(i.text, expected);
      ++checked;
    }
  }
  EXPECT_GE(checked, 2);  // the calls in AsmTargetCaller at least
}

}  // namespace
