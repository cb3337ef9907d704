// The Imports page of the properties window: the import table of the process's
// executable file as a tree of modules and their functions, built once, the
// first time the page is shown.
#pragma once

#include <windows.h>

namespace larkon {

INT_PTR CALLBACK ImportsPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// What tests watch and replace.
struct IMPORTSPAGE_SEAMS {
  // The file read for a process the list found (the list's path otherwise).
  BOOL (*imagePath)(DWORD pid, wchar_t* path, size_t cch);
  // After the tree was built (empty or not).
  void (*loaded)(HWND page);
};
// Null restores the real behaviour.
void SetImportsPageSeams(const IMPORTSPAGE_SEAMS* seams);

}  // namespace larkon
