#include "crash/report/SymbolName.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Past an "operator" token starting at i, so that the brackets of "operator()" or "operator<" do not
// count as nesting. i is returned unchanged when no operator starts there.
std::size_t SkipOperator(std::string_view s, std::size_t i) {
  constexpr std::string_view op = "operator";
  if (s.substr(i, op.size()) != op) return i;
  if (i > 0 && IsIdentChar(s[i - 1])) return i;
  std::size_t j = i + op.size();
  if (j < s.size() && IsIdentChar(s[j])) return i;  // "operator_x" is a plain name
  if (j < s.size() && s[j] == ' ') {
    // new, delete or a conversion: up to the parameter list, keeping template brackets balanced
    int angle = 0;
    while (j < s.size() && !(s[j] == '(' && angle == 0)) {
      if (s[j] == '<') ++angle;
      else if (s[j] == '>' && angle > 0) --angle;
      else if (s[j] == '[' && s.substr(j, 2) == "[]") ++j;
      ++j;
    }
    return j;
  }
  if (s.substr(j, 2) == "()" || s.substr(j, 2) == "[]") return j + 2;
  while (j < s.size() && std::string_view("<>=!+-*/%^&|~,").find(s[j]) != std::string_view::npos) ++j;
  if (s.substr(j, 2) == " <") ++j;  // "operator< <T>": the blank only separates the template arguments
  return j;
}

bool Opens(char c) { return c == '(' || c == '<' || c == '[' || c == '{'; }
bool Closes(char c) { return c == ')' || c == '>' || c == ']' || c == '}'; }

}  // namespace

std::string DemangleSymbol(std::string_view symbol) {
  const std::string s(symbol.substr(0, symbol.find('.')));  // clone suffixes are not part of the name
  if (s.size() < 2 || s[0] != '_' || s[1] != 'Z') return s;
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> text(abi::__cxa_demangle(s.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : s;
}

TSymbolParts SplitDemangledName(std::string_view name) {
  // The last parameter list at the outer level ends the qualified name.
  std::size_t paramsAt = std::string_view::npos;
  int depth = 0;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t past = depth == 0 ? SkipOperator(name, i) : i;
    if (past != i) {
      i = past;
      continue;
    }
    const char c = name[i];
    if (Opens(c)) {
      if (c == '(' && depth == 0) paramsAt = i;
      ++depth;
    } else if (Closes(c) && depth > 0) {
      --depth;
    }
    ++i;
  }
  std::string_view qualified = name.substr(0, paramsAt);

  // A return type (template functions) stands before the last outer blank that is not an operator's.
  std::size_t nameStart = 0, lastScope = std::string_view::npos;
  depth = 0;
  for (std::size_t i = 0; i < qualified.size();) {
    const std::size_t past = depth == 0 ? SkipOperator(qualified, i) : i;
    if (past != i) {
      i = past;
      continue;
    }
    const char c = qualified[i];
    if (Opens(c)) ++depth;
    else if (Closes(c) && depth > 0) --depth;
    else if (depth == 0 && c == ' ') {
      nameStart = i + 1;
      lastScope = std::string_view::npos;
    } else if (depth == 0 && c == ':' && i + 1 < qualified.size() && qualified[i + 1] == ':') {
      lastScope = i;
      i += 2;
      continue;
    }
    ++i;
  }
  TSymbolParts parts;
  if (lastScope == std::string_view::npos) {
    parts.ProcedureName = std::string(qualified.substr(nameStart));
  } else {
    parts.ClassName = std::string(qualified.substr(nameStart, lastScope - nameStart));
    parts.ProcedureName = std::string(qualified.substr(lastScope + 2));
  }
  return parts;
}

TSymbolParts SplitSymbolName(std::string_view symbol) {
  // The same symbols come back in every stack (the event loop, the thread starts): each is
  // demangled once. A call that finds the cache taken (a fault inside another) does without it.
  // Never destroyed: a report may be made after the static destructors ran.
  static auto *lock = new std::mutex;
  static auto *known = new std::unordered_map<std::string, TSymbolParts>;
  constexpr std::size_t kKnownAtMost = 8192;
  std::unique_lock hold(*lock, std::try_to_lock);
  if (hold.owns_lock())
    if (auto it = known->find(std::string(symbol)); it != known->end()) return it->second;
  TSymbolParts parts = SplitDemangledName(DemangleSymbol(symbol));
  if (hold.owns_lock()) {
    if (known->size() >= kKnownAtMost) known->clear();
    known->emplace(std::string(symbol), parts);
  }
  return parts;
}
