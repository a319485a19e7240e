/*
 * Opens a locale from the environment's character-type and identification settings, falling back
 * to the C locale. It copies the locale's language name and codeset into the result before freeing
 * the locale.
 */
#include "platform/LocaleFacts.h"

#include <langinfo.h>
#include <locale.h>

namespace platform {

LocaleFacts ReadLocaleFacts() {
  LocaleFacts facts;
  locale_t loc = ::newlocale(LC_CTYPE_MASK | LC_IDENTIFICATION_MASK, "", static_cast<locale_t>(0));
  if (!loc)
    loc = ::newlocale(LC_CTYPE_MASK | LC_IDENTIFICATION_MASK, "C", static_cast<locale_t>(0));
  if (!loc) return facts;
  if (const char *lang = ::nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, loc)) facts.language = lang;
  if (const char *set = ::nl_langinfo_l(CODESET, loc)) facts.codeset = set;
  ::freelocale(loc);
  return facts;
}

}  // namespace platform
