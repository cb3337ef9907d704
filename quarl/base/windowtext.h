// The compare-and-set of a window's text that both runtimes' flicker-free
// setters are built on; each runtime decides what counts as the same text.
#pragma once

#include <windows.h>

namespace quarl::base {

// Sets a window's text only when `same` finds it different from the whole current
// text, so that unchanged texts neither flicker nor cost a repaint. TRUE when
// equal or set; FALSE when the current text could not be read into memory.
using PFN_SameText = bool (*)(const wchar_t* current, const wchar_t* text);
BOOL SetWindowTextWhenChanged(HWND window, const wchar_t* text, PFN_SameText same);

}  // namespace quarl::base
