// The modal parts of the main program's windows, each through the test seam
// (SHELLUI_ENV): popup menus that return their choice, warnings, message boxes
// and the program's own modal dialogs.
#pragma once

#include <windows.h>

namespace larkon {

// A popup menu at a screen point, owned by the window: the chosen command, or 0.
// The choice is returned, never sent: a menu item's id may mean something else
// as a command of the owner.
UINT TrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner);
// The warning dialog of the compatibility runtime (heading, text, caption).
INT_PTR ShowWarning(HWND owner, const wchar_t* heading, const wchar_t* text, const wchar_t* caption);
// A warning with string-table texts (heading 0 for none).
INT_PTR ShowWarningIds(HWND owner, UINT heading, UINT text, UINT caption);
int AskUser(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);
INT_PTR ShowProgramDialog(UINT id, HWND owner, DLGPROC proc, LPARAM param);

}  // namespace larkon
