// The pick of a compiled-in German/English text pair for the program's windows.
#pragma once

namespace larkon {

// The German or English text of a pair, by the language module's language.
//
// Two rules pick the text of a compiled-in pair. The runtime's
// HardcodeLangString follows the stored language ("LangID"), which is what the
// program's other compiled-in pairs use. The windows' string-table texts,
// though, come from the language module, whose language is fixed for the run
// and may differ from "LangID" until the next start (after the language
// settings dialog, say). A window that mixes pairs with string-table texts
// (the list's headers, the toolbar's tooltips beside the menus) takes the
// module's language, so that it never shows two languages at once.
const wchar_t* LanguagePair(const wchar_t* english, const wchar_t* german);

}  // namespace larkon
