#pragma once
// The header part of the report (banner and numbered sections) as a rich-text document: the banner
// in colour 1, headings and rules in 3, item numbers in 5, labels in 2, values in 4.
#include <string>

#include "crash/report/RtfDocument.h"

std::string RenderGeneralRtf(const std::string &text, const TRtfFrame &frame);
