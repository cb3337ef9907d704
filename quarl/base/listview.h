// The list-view shortcuts that both runtimes export under their own names.
#pragma once

#include <windows.h>

namespace quarl::base {

// Inserts a column (format, width, text) at the index; its index or -1.
int ListViewAddColumn(HWND listView, int index, const wchar_t* text, int width, int format);
// -1 for item -1 (the list view is not asked); 0 when the item does not exist.
LPARAM ListViewGetItemParam(HWND listView, int item);

}  // namespace quarl::base
