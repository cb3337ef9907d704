// The Pagefaults page of the properties window: on request, the page faults of
// the process counted by the instruction that caused them, named where the
// symbols allow.
#pragma once

#include <windows.h>

#include "larkon/inspect/propertieswindow.h"

namespace larkon {

// Recording: the process's queue read every 10 ms. Display: the list brought
// up to date at the main window's refresh interval.
constexpr UINT_PTR kPagefaultRecordTimer = 1;
constexpr UINT_PTR kPagefaultDisplayTimer = 2;
constexpr UINT kPagefaultRecordMs = 10;

// The page's record; the frame keeps one per window (its watch goes with it).
// The window's `pagefaultPage` must be set before the page is created.
INT_PTR CALLBACK PagefaultPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// The list's context menu: start or stop (default item) and, with a selected
// row only, copy and clear. The caller destroys it.
HMENU BuildPagefaultMenu(BOOL monitoring, BOOL rowSelected);

// Brings the list up to date with the watch (what the display timer does).
void RefreshPagefaultPage(HWND dlg);

}  // namespace larkon
