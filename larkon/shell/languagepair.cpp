#include "larkon/shell/languagepair.h"

#include <windows.h>

#include "larkon/shell/programstate.h"
#include "quarl/language.h"

namespace larkon {

const wchar_t* LanguagePair(const wchar_t* english, const wchar_t* german) {
  WORD language = g_langModule.GetLanguage();
  if (!language) return quarl::HardcodeLangString(english, german);
  return PRIMARYLANGID(language) == LANG_GERMAN ? german : english;
}

}  // namespace larkon
