#pragma once
// Text form of a module's options: the per-program options file that the build embeds, and what
// `zeriru options` prints. One "Name = value" line per stored field, "Filter = ..." per filter and
// "Text[n] = ..." per text slot; strings are quoted with C escapes; '#' starts a comment line.
#include <string>

#include "crash/capture/ZeriruModuleOptions.h"

// allTexts false writes only the text slots that differ from the defaults.
std::string OptionsToText(const TZeriruModuleOptions &options, bool allTexts = false);
// Applies the lines of text on top of the current values; EConvertError names the bad line.
void OptionsFromText(TZeriruModuleOptions &options, const std::string &text);
