// What the process list offers beyond its rows: the search field at the right
// end of the toolbar that filters the rows as the user types, and the marks on
// processes that came or went since the last refresh. The rules are in
// rowmarkrules.h; this is their window side, on the main window's thread.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "larkon/shell/processlistview.h"

namespace larkon {

struct _MAINWINDOW;

// The field's greatest width, in pixels.
constexpr int kSearchFieldWidth = 180;

// Creates the search field (control IDC_SEARCH_FIELD of the main window, cue
// text in the language of the run); null when it cannot be made.
HWND CreateSearchField(HWND mainWindow);
// Places the field at the right end of the toolbar's row, right of its last
// button; hidden when the row has no room for it.
void LayoutSearchField(HWND mainWindow, HWND toolbar);

// The extras of the next list refresh: the filter typed, the highlights with
// their options as stored now, the clock.
ROWEXTRAS CurrentRowExtras();
// While held, list refreshes show the rows again without a step of the
// highlights (a sort, the filter typed): marks last by refreshes of the timer.
void HoldRowMarks(BOOL hold);
// A new main window starts with no filter and no marks.
void ResetRowExtras();

// The field's text changed (its EN_CHANGE): the list is refreshed with it at once.
void SearchTextChanged(_MAINWINDOW* state);
// Empties the field (and so the filter) when it holds text; TRUE when it did.
BOOL ClearSearchField(HWND mainWindow);
// The folded filter in force; empty for none.
const wchar_t* CurrentFilter();

// Keys of the main window's thread before the dialog manager sees them:
// Ctrl+E and Ctrl+F put the focus into the field, Ctrl+Shift+F opens the find
// dialog. TRUE when the key was taken.
BOOL TakeListExtrasKey(HWND mainWindow, const MSG& msg);

// The list's custom draw: marked rows get their colours. TRUE when handled,
// with the result for the control in *result.
BOOL ListCustomDraw(const _PROCESSLISTVIEW* view, NMLVCUSTOMDRAW* draw, LRESULT* result);
// Background of new and ended rows, text of kept ancestors.
constexpr COLORREF kNewRowColour = RGB(0xA0, 0xE8, 0xA0);
constexpr COLORREF kEndedRowColour = RGB(0xF0, 0xA0, 0xA0);

// The highlight controls of the process-list options page: their texts and
// the stored options at initialisation, the options from them at apply.
void InitHighlightOptions(HWND page);
void ApplyHighlightOptions(HWND page);

// The stored options' defaults. An ended process's row staying for one more
// refresh is off unless asked for: the list's own rule removes a vanished row
// at the next refresh, and programs that read the rows rely on it.
constexpr BOOL kHighlightNewDefault = TRUE;
constexpr BOOL kHighlightEndedDefault = FALSE;

// The clock of the highlights (milliseconds); null restores GetTickCount64.
void SetRowMarkClock(ULONGLONG (*clock)());

}  // namespace larkon
