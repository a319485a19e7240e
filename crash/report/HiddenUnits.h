#pragma once
// The reporter's own units, hidden from call stacks, and the extension that names a unit's source file.
#include <string>
#include <string_view>
#include <vector>

// Appended to unit names that have no extension (exported names, old blocks), and carried by the
// hidden unit names; the fault-log reader uses the same one.
inline constexpr const char *kUnitSourceExtension = ".cpp";

// Sorted, case-insensitive.
const std::vector<std::string> &HiddenUnits();
bool IsHiddenUnit(std::string_view unitName);

// Set while the reporter reports an error inside itself: then its own units are shown.
void SetHandlingOwnError(bool on);
bool HandlingOwnError();
