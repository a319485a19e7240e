/*
 * Builds the Assembler listing around an exception address. It first finds a start from which
 * whole instructions land exactly on the address, then disassembles forward with TDisAsm, whose
 * callbacks name jump, call and address targets and preview strings. Headers from env.Resolve mark
 * each change of procedure or source line. The listing is cut to begin at the header of the
 * procedure holding the address, and the comments are aligned to one column. Every memory read
 * goes through the environment and is preceded by a readability test.
 */
#include "crash/report/AssemblerText.h"

#include <algorithm>
#include <vector>

namespace zeriru {
namespace {

constexpr int kWindow = 70;             // bytes before and after the exception address
constexpr int kMaxBefore = 10;          // instructions listed before it
constexpr int kMaxAfter = 10;           // and after it
constexpr size_t kMaxInstruction = 16;  // bytes offered to the decoder per instruction
// The most characters a string preview shows before it ends with an ellipsis.
constexpr int kPreviewChars = 32;

std::string HexAddress(uint64_t v, int digits) {
  static const char *hex = "0123456789ABCDEF";
  std::string s(digits, '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[i] = hex[v & 15];
  return s;
}

std::string Trim(const std::string &s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Only kinds 2 to 4 name a procedure; 0 and 1 give neither a header nor a name.
bool HasLocation(const TAssemblerLocation &l) { return l.Kind >= 2 && l.Kind <= 4; }

// The readable bytes at `address`, at most `max`.
std::vector<uint8_t> ReadCode(const TAssemblerEnvironment &env, uint64_t address, size_t max) {
  size_t n = max;
  while (n > 0 && !env.IsReadable(address, n)) --n;
  std::vector<uint8_t> bytes(n);
  if (n) env.ReadMemory(address, bytes.data(), n);
  return bytes;
}

// The listing's naming callback for OnJump, OnCall and OnAddress.
void NameTarget(const TAssemblerEnvironment &env, uint64_t value, std::string &text) {
  // Stubs are followed first, so a call through one is named by its target; the line is added only
  // when LineOffset exceeds 1, and otherwise an object's class name is tried.
  const TAssemblerLocation loc = env.Resolve(env.FollowImportStub(value));
  if (HasLocation(loc)) {
    std::string name = loc.Name;
    if (loc.LineOffset > 1) name += " (Line=" + std::to_string(loc.Line) + ")";
    text = name;
  } else if (auto cls = env.ObjectClassName(value)) {
    text = *cls;
  }
}

// The listing's OnImmediate: the text a 32-bit immediate points to.
void PreviewText(const TAssemblerEnvironment &env, int size, std::string &text, bool isSigned) {
  if (size != 4 || isSigned) return;
  const auto dollar = text.find('$');
  if (dollar == std::string::npos) return;
  uint64_t value = 0;
  // Up to 8 upper-case hex digits after the first $ are read, e.g. $00401000 gives 0x401000.
  for (size_t i = dollar + 1; i < text.size() && i <= dollar + 8; ++i) {
    const char c = text[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    value = value << 4 | uint64_t(d);
  }
  std::string chars;
  bool endedByZero = false;
  // Control bytes show as dots; the ellipsis is added unless a zero byte ended the text.
  for (uint64_t a = value; int(chars.size()) < kPreviewChars && env.IsReadable(a, 1); ++a) {
    uint8_t b = 0;
    env.ReadMemory(a, &b, 1);
    if (b == 0) {
      endedByZero = true;
      break;
    }
    chars += b < 32 ? '.' : char(b);
  }
  text += "  ; '" + chars + "'" + (endedByZero ? "" : "...");
}

}  // namespace

size_t TAssemblerEnvironment::InstructionLength(uint64_t address) const {
  const std::vector<uint8_t> code = ReadCode(*this, address, kMaxInstruction);
  if (code.empty()) return 0;
  size_t size = 0;
  const std::string text = TDisAsm(ModeAt(address)).Disassemble(code, address, size);
  // A result starting with DB is TDisAsm's data form, so it counts as no instruction.
  return text.rfind("DB ", 0) == 0 ? 0 : size;
}

TAssemblerText GetAssemblerText(uint64_t ea, const TAssemblerEnvironment &env,
                                const std::string &headingLabel) {
  TAssemblerText result;
  if (!env.IsReadable(ea, 4)) return result;

  // Window start: the first readable byte at most 70 bytes before the address.
  uint64_t start = ea >= kWindow ? ea - kWindow : 0;
  while (start < ea && !env.IsReadable(start, 1)) ++start;

  // Synchronise: the first start from which whole instructions land exactly on the address.
  int before = 0;
  // Each candidate is walked by decoded lengths, where an undecodable byte advances by one and is
  // not counted; the first start that lands exactly on ea wins. ea itself always lands, with no
  // instructions before it.
  for (uint64_t s = start; s <= ea; ++s) {
    uint64_t p = s;
    int count = 0;
    while (p < ea) {
      const size_t len = env.InstructionLength(p);
      if (len) ++count;
      p += len ? len : 1;
    }
    if (p == ea) {
      start = s;
      before = count;
      break;
    }
  }
  // Drops leading instructions until at most 10 remain before the address.
  for (; before > kMaxBefore; ) {
    const size_t len = env.InstructionLength(start);
    start += len ? len : 1;
    if (len) --before;
  }

  uint64_t end = ea + kWindow;
  while (end > ea && !env.IsReadable(end, 1)) --end;

  const TDisAsmMode mode = env.ModeAt(ea);
  const int digits = mode == TDisAsmMode::IA32 ? 8 : 16;
  TDisAsm dis(mode);
  auto name = [&env](void *, uint64_t, uint64_t value, std::string &text) {
    NameTarget(env, value, text);
  };
  dis.OnJump = name;
  dis.OnCall = name;
  dis.OnAddress = name;
  dis.OnImmediate = [&env](void *, uint64_t, int size, std::string &text, bool isSigned) {
    PreviewText(env, size, text, isSigned);
  };
  dis.OnMemoryOperand = [](void *, const TRegUsage &, int, std::string &) {};

  std::vector<std::string> lines;
  std::string lastName, lastLineText;
  size_t width = 0;
  int after = 0;
  size_t cut = 0;
  for (uint64_t p = start; p <= end;) {
    if (p > ea) ++after;
    const std::vector<uint8_t> code = ReadCode(env, p, kMaxInstruction);
    if (code.empty()) break;
    size_t size = 0;
    std::string line = HexAddress(p, digits) + "  " + dis.Disassemble(code, p, size);
    const auto semicolon = line.find(';');
    // Tracks the longest instruction text without its comment, which sets the shared comment
    // column.
    width = std::max(width, semicolon == std::string::npos ? line.size()
                                                           : Trim(line.substr(0, semicolon)).size());
    if (p == ea) line += "  ; <-- EXCEPTION";

    std::string header;
    const TAssemblerLocation loc = env.Resolve(p);
    if (HasLocation(loc)) {
      const std::string locName = loc.Name + " ";
      const std::string lineText =
          "Line=" + std::to_string(loc.Line) + " - Offset=" + std::to_string(loc.LineOffset);
      if (locName != lastName) {
        lastName = locName;
        header = locName;
        // cut keeps the position of the last procedure header at or before ea, so the lines of
        // earlier procedures can be dropped.
        if (p <= ea) cut = lines.size();
      }
      if (lineText != lastLineText) {
        lastLineText = lineText;
        // A new line alone gives "Line=.. - Offset=.."; a new procedure with a new line gives
        // "Name (Line=.. - Offset=..)".
        header = header.empty() ? lineText : header + "(" + lineText + ")";
      }
    }
    if (!header.empty()) {
      if (!lines.empty()) lines.push_back(";");
      lines.push_back("; " + header);
      lines.push_back("; " + std::string(header.size(), '-'));
    }
    lines.push_back(line);

    // Stops after the tenth line past ea, or at a first byte from 0xC2 to 0xCB after ea;
    // unreadable code has already ended the walk.
    if (after == kMaxAfter || (p > ea && code[0] >= 0xC2 && code[0] <= 0xCB)) break;
    p += size ? size : 1;
  }

  // Begin with the header of the procedure that holds the address.
  lines.erase(lines.begin(), lines.begin() + std::min(cut, lines.size()));
  if (!lines.empty() && lines.front() == ";") lines.erase(lines.begin());

  // One column for all comments.
  const size_t column = width + 2;
  for (auto &line : lines) {
    const auto semicolon = line.find(';');
    // Header lines start with ';' and are left alone; only instruction lines are padded.
    if (semicolon == std::string::npos || semicolon == 0) continue;
    std::string text = line.substr(0, semicolon);
    if (text.size() < column) text.append(column - text.size(), ' ');
    line = text + line.substr(semicolon);
  }

  // The heading's rule is as long as the longest listing line, and at least as long as the label
  // with its colon.
  size_t rule = headingLabel.size() + 1;
  for (const auto &line : lines) {
    result.Listing += line + "\r\n";
    rule = std::max(rule, line.size());
  }
  result.Heading = headingLabel + ":\r\n" + std::string(rule, '-');
  return result;
}

}  // namespace zeriru
