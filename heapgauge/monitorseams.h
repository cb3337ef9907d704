// What tests of the monitors' shared shell replace: the system version that
// decides between the Vista and the older looks, the cursor the mini window
// follows, and the shell that opens pages and files. Programs include the
// public headers only.
#pragma once

#include <windows.h>

namespace monitor {

// 1 forces Vista and later, 0 an older system, -1 asks the system again.
void SetVistaOverride(int state);

// Where the mini window reads the cursor from; null restores GetCursorPos.
// Returns the source in use before.
using PFN_CursorPos = BOOL(WINAPI*)(LPPOINT);
PFN_CursorPos SetMiniCursorSource(PFN_CursorPos fn);

// What opens a page or a file with its default program; null restores
// ShellExecuteW. Returns the one in use before.
using PFN_ShellOpen = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
PFN_ShellOpen SetShellOpenSource(PFN_ShellOpen fn);

}  // namespace monitor
