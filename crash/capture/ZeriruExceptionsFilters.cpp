/*
 * Keeps the ordered filter list of one module's options and chooses the filter that applies to an
 * exception. Every edit (Add, Delete, Clear, AssignFrom) ends with Changed, which forwards to the
 * owning options so that they can publish the change. Match compares the exception's class and its
 * ancestors, gathered by walking the C++ run-time type information, with each filter's class in
 * list order.
 */
#include "crash/capture/ZeriruExceptionsFilters.h"

#include "platform/Exception.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "crash/capture/ZeriruModuleOptions.h"

// owner_ may be null, and then edits are not announced to anybody.
void TZeriruExceptionsFilters::Changed() {
  if (owner_) owner_->Changed();
}

void TZeriruExceptionsFilters::Add(const TZeriruExceptionFilter &filter) {
  items_.push_back(filter);
  Changed();
}

void TZeriruExceptionsFilters::Delete(int index) {
  // A bad index throws before anything changes, so no Changed is sent.
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  items_.erase(items_.begin() + index);
  Changed();
}

void TZeriruExceptionsFilters::Clear() {
  items_.clear();
  Changed();
}

void TZeriruExceptionsFilters::AssignFrom(const TZeriruExceptionsFilters &source) {
  // Assigning a list to itself returns at once and announces nothing.
  if (&source == this) return;
  items_ = source.items_;
  Changed();
}

namespace {
// Whitespace-only input gives an empty string; " Foo\t" gives "foo".
std::string TrimLower(const std::string &s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  std::string t = s.substr(b, e - b + 1);
  for (auto &c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}
}  // namespace

int TZeriruExceptionsFilters::Match(const std::vector<std::string> &classAndAncestors, bool handled) const {
  std::vector<std::string> names;
  for (const auto &n : classAndAncestors) names.push_back(TrimLower(n));
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto &f = items_[i];
    if (!f.Enabled) continue;
    if ((f.ExceptionKind == 1 && !handled) || (f.ExceptionKind == 2 && handled)) continue;
    // The first match wins, so list order decides. With "exception" at index 0 and "bad_alloc" at
    // index 1, a bad_alloc returns 0, because "exception" is among its ancestors.
    if (std::find(names.begin(), names.end(), TrimLower(f.ExceptionClass)) != names.end())
      return static_cast<int>(i);
  }
  return -1;
}

int TZeriruExceptionsFilters::Match(const std::exception &e, bool handled) const {
  return Match(ExceptionClassAndAncestors(e), handled);
}

namespace {

// Depth first: single-inheritance info has one base, and multiple-inheritance info lists each
// base. A name reached twice is added once but still walked. A class without bases ends the
// recursion.
void Walk(const std::type_info *type, std::vector<std::string> &out) {
  const std::string name = UnqualifiedTypeName(*type);
  if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  if (auto si = dynamic_cast<const abi::__si_class_type_info *>(type)) {
    Walk(si->__base_type, out);
  } else if (auto vmi = dynamic_cast<const abi::__vmi_class_type_info *>(type)) {
    for (unsigned i = 0; i < vmi->__base_count; ++i) Walk(vmi->__base_info[i].__base_type, out);
  }
}
}  // namespace

std::vector<std::string> ExceptionClassAndAncestors(const std::exception &e) {
  std::vector<std::string> names;
  Walk(&typeid(e), names);
  return names;
}
