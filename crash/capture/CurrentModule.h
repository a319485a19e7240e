#pragma once
// The module (executable or library) this reporter code is linked into.
#include <cstdint>
#include <string>

std::uintptr_t CurrentModuleHandle();
std::string CurrentModuleFileName();
