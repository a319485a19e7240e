#pragma once
// The language and character set of the locale the process's environment selects (LC_ALL,
// LC_CTYPE / LC_MESSAGES, LANG), as the C library's locale data names them.
#include <string>

namespace platform {

struct LocaleFacts {
  std::string language;  // English name of the language ("Portuguese"); empty for the C locale
  std::string codeset;   // "UTF-8", "ISO-8859-1", ...
};
// A locale that is selected but not installed falls back to the C locale, as the C library does.
LocaleFacts ReadLocaleFacts();

}  // namespace platform
