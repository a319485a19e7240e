#pragma once
// The registers and the stack and memory dump as a rich-text document: register values, stack words
// and dump bytes in colour 4, dump characters in 5, headings and rules in 3; the dump's two columns
// are parted by a tab stop as wide as the stack column.
#include <cstddef>
#include <string>

#include "crash/report/RtfDocument.h"

// Register rows of the CPU text (RAX ... R15 in two columns).
inline constexpr std::size_t kCpuRegisterRows = 8;
// The dashes whose width in the fixed-pitch font places the tab stop: the stack column and the three
// blanks after it.
std::size_t CpuTabStopDashes();

// dashWidthPixels: the width of CpuTabStopDashes() "-" in the dialogs' fixed-pitch font on the screen.
std::string RenderCpuRtf(const std::string &text, const TRtfFrame &frame, int dashWidthPixels);
