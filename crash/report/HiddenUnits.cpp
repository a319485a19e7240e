/*
 * Keeps the reporter's own unit names, each with kUnitSourceExtension appended, in a list built
 * once and sorted with a case-insensitive order. IsHiddenUnit binary-searches that list with the
 * same order, and a process-wide atomic flag says whether those units should be shown.
 */
#include "crash/report/HiddenUnits.h"

#include <algorithm>
#include <atomic>
#include <strings.h>

namespace {

// Compares the common prefix case-insensitively, then the shorter string sorts first: "ecore.cpp"
// and "ECore.cpp" are each not less than the other, so they count as equal.
bool LessNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = ::strncasecmp(a.data(), b.data(), n);
  return c != 0 ? c < 0 : a.size() < b.size();
}

std::vector<std::string> MakeHiddenUnits() {
  static const char *const names[] = {
      "EAbout",     "EBase64",     "EBaseModule", "EForeignDebug", "ECheck",   "ECmdLine",     "ECommon",
      "EConsts",    "ECore",       "ECrc32",      "EDebug",        "EDesign",  "EDisAsm",      "EEncrypt",
      "EHash",      "EHook",       "EIDEOptions", "ELang",         "ELeaks",   "EListView",    "ELogManager",
      "EMain",      "EMessages",   "EOption",     "EParser",       "EResource", "ESockets",    "EToolsAPI",
      "EToolServices", "ETypes",   "EVariables",  "EWait",         "EWebTools", "ExceptionLog", "EXMLBuilder",
      "EZip",       "EZlib"};
  std::vector<std::string> list;
  for (const char *n : names) list.push_back(std::string(n) + kUnitSourceExtension);
  // Sorting uses the same LessNoCase as the lookup; std::lower_bound needs the list ordered by its
  // own comparator.
  std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return LessNoCase(a, b); });
  return list;
}

// Atomic so that a flag set on one thread is read whole on another.
std::atomic<bool> gHandlingOwnError{false};

}  // namespace

const std::vector<std::string> &HiddenUnits() {
  // A function-local static: built on the first call only, and its initialisation is thread-safe
  // in C++11.
  static const std::vector<std::string> list = MakeHiddenUnits();
  return list;
}

bool IsHiddenUnit(std::string_view unitName) {
  const auto &list = HiddenUnits();
  const auto it = std::lower_bound(list.begin(), list.end(), unitName,
                                   [](const std::string &a, std::string_view b) { return LessNoCase(a, b); });
  // lower_bound already gives !(*it < name); checking !(name < *it) as well makes the two equal
  // under LessNoCase.
  return it != list.end() && !LessNoCase(unitName, *it);
}

void SetHandlingOwnError(bool on) { gHandlingOwnError = on; }
bool HandlingOwnError() { return gHandlingOwnError; }
