// The Strings page of the properties window: the printable strings of the
// process's executable file, read on a thread of their own the first time the
// page is shown, with a wildcard filter and copying.
#pragma once

#include <windows.h>

#include "larkon/inspect/stringextract.h"

namespace larkon {

// The filter waits this long after the last keystroke.
constexpr UINT_PTR kStringsFilterTimer = 4000;
constexpr UINT kStringsFilterDelayMs = 500;
// At most this much of a file is read; a longer one is listed from its start.
constexpr ULONGLONG kStringsReadLimit = 128ull << 20;

INT_PTR CALLBACK StringsPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// What tests watch and replace.
struct STRINGSPAGE_SEAMS {
  // The file read for a process the list found (the list's path otherwise).
  BOOL (*imagePath)(DWORD pid, wchar_t* path, size_t cch);
  // On the loader thread, after the file is read and before the extraction.
  void (*fileRead)(const volatile LONG* cancel);
  // On the loader thread, as its last step.
  void (*loaderEnded)();
  // On the page's thread: the result is shown (loaded or failed), and the list
  // was rebuilt by the filter.
  void (*shown)(HWND page);
  void (*filtered)(HWND page);
};
// Null restores the real behaviour.
void SetStringsPageSeams(const STRINGSPAGE_SEAMS* seams);

// The loaders still running (each ends by itself once its page is gone).
LONG RunningStringLoaders();

}  // namespace larkon
