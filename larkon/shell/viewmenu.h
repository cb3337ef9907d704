// The main window's View menu: the sort and refresh-rate submenus and what their
// commands choose.
#pragma once

#include <windows.h>

namespace larkon {

// The sort after a command of the sort submenu; FALSE for other commands.
BOOL ApplySortCommand(UINT command, DWORD* mode, BOOL* reverse);
// The interval of a refresh-rate command in ms; 0 for other commands.
DWORD RateCommandInterval(UINT command);
// The sort and refresh-rate submenus with the current state checked.
HMENU BuildSortMenu(DWORD mode, BOOL reverse);
HMENU BuildRateMenu(DWORD interval);
// Puts a new submenu with that text at the position of the View menu (position
// 1 of the bar), destroying the one it replaces.
void ReplaceViewSubmenu(HMENU bar, int position, HMENU submenu, const wchar_t* text);

}  // namespace larkon
