// The main window: its state, its messages and the refresh of its views. Its
// thread and the refresh worker are in mainthreads.h.
#pragma once

#include <windows.h>

#include "larkon/shell/processlistview.h"

namespace larkon {

// WM_USER is also the dialog manager's DM_GETDEFID; only this marker in wParam
// makes it a refresh request.
constexpr UINT WM_REFRESH = WM_USER;
constexpr WPARAM kRefreshMarker = 4000;

// A properties window follows the topmost state from its opening to its end.
constexpr UINT WM_PROPERTIES_OPENED = WM_USER + 256;
constexpr UINT WM_PROPERTIES_CLOSED = WM_USER + 257;
// A properties window stored a note (wParam = the image name, lParam = the text,
// both the sender's until it returns): the notes panel takes the text when it
// shows that image's note. Sent, so the panel is only touched on its own thread.
constexpr UINT WM_NOTE_SAVED = WM_USER + 258;

// The main window's timers, by what they do.
constexpr UINT kTimerHotKey = 4000;       // shows the window while Alt, left Ctrl and F11 are down
constexpr UINT kTimerRearm = 4001;        // starts itself again with the current refresh interval
constexpr UINT kTimerIdle = 4002;         // runs with the first interval and does nothing
constexpr UINT kTimerBalloonOff = 4003;   // turns the status bar's balloon tooltip off, every 5 s

constexpr int kDefaultWidth = 656, kDefaultHeight = 580;

struct _STATUSBAR;
struct _TOOLBAR;
struct _PERFWINDOW;

struct _MAINWINDOW {
  // 0 is read as 100 everywhere; other windows read it for their own timers.
  volatile DWORD refreshInterval;
  int showCommand;
  HWND window;
  // The selected process: its ID and creation time (0 while unknown). When it
  // ends it stays selected, marked as ended, until the user picks a row again.
  DWORD selectedProcess;
  ULONGLONG selectedCreated;
  BOOL selectionEnded;
  _PROCESSLISTVIEW listView;
  wchar_t notesValueName[512];
  DWORD registeredCount;
  HWND registered[128];
  _STATUSBAR* statusBar;
  _TOOLBAR* toolbar;
  _PERFWINDOW* cpuWindow;
  _PERFWINDOW* memWindow;
};

// The main dialog's procedure (template 129, the state as its parameter).
INT_PTR CALLBACK MainDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// The process that commands for the selection act on: the selected process
// while it runs (the same ID and creation time), else kNoProcess.
DWORD FindSelectedProcess(_MAINWINDOW* state);

// Whether the program does not carry out that command yet: its menu items,
// toolbar buttons and panel buttons are shown disabled.
BOOL IsCommandUnavailable(UINT command);

// One refresh of the visible parts of the main window, on its thread.
void RefreshViews(_MAINWINDOW* state);

// Whether the process (ID and creation time in the list's units) is paused by
// this suite. Within one refresh of the views the record is read once, however
// many views ask for the same process.
BOOL IsProcessPausedNow(DWORD pid, ULONGLONG created);
// Lays out the children after a size change.
void LayoutMainWindow(_MAINWINDOW* state);

}  // namespace larkon
