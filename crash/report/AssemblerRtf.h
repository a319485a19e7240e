#pragma once
// The listing of the faulting code as a rich-text document: addresses in colour 5, mnemonics in 4 and
// bold, operands in 7, comments and the procedure headers in 6.
#include <string>

#include "crash/report/RtfDocument.h"

std::string RenderAssemblerRtf(const std::string &text, const TRtfFrame &frame);
