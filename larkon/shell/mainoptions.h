// The main window's options in the program's option key: read once at window
// set-up, written when the window closes or the session ends.
#pragma once

#include <windows.h>

#include "larkon/shell/processrules.h"

namespace larkon {

struct _MAINWINDOW;

constexpr DWORD kDefaultInterval = 1000;
// A stored interval of 0 is read as 100 ms everywhere it is used.
inline DWORD EffectiveInterval(DWORD interval) { return interval ? interval : 100; }

struct MAINOPTIONS {
  DWORD sortMode;   // "TaskListSortMode": 0 to 12, else 1
  BOOL reverse;     // "TaskListSortReverse"
  DWORD interval;   // "UpdateInterval" in ms, as stored (0 stays 0)
  BOOL topmost;     // "Topmost"
  // "TaskListColumns": used only when it is 52 bytes and names every column once,
  // so that the header never shows a column twice or never.
  BOOL haveColumns;
  int columns[kProcessColumns];
};

// The stored options, defaults for what is missing or unusable.
MAINOPTIONS LoadMainOptions();
// What the window holds now: its placement ("MainWndPlacement"), sort mode and
// flag, refresh interval (0 written as 100), topmost state and the list view's
// column order.
void SaveMainOptions(const _MAINWINDOW* state);

}  // namespace larkon
