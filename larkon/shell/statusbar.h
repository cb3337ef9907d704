// The main window's status bar (process count, CPU, committed memory and, for a
// run without full access, the limited-access pane with its balloon), the
// notification-area icon with the CPU load, and the menus of both.
#pragma once

#include <windows.h>

#include "dovrak/skyren.h"
#include "larkon/shell/statusrules.h"
#include "quarl/base/objhdr.h"

namespace larkon {

struct _MAINWINDOW;

// The status bar tells its parent of mouse moves with this message, wParam
// kStatusMouseMove and the bar's client point in lParam.
constexpr UINT WM_STATUS_MOUSE = WM_USER + 40;
constexpr WPARAM kStatusMouseMove = 512;
// The notification icon's callback message, the mouse message in lParam's low word.
constexpr UINT WM_TRAYNOTIFY = 4500;
constexpr UINT kTrayIconId = 1035;
// Posted by the refresh worker with the CPU load step in wParam.
constexpr UINT WM_CPU_STEP = WM_APP + 11;

struct _STATUSBAR {
  quarl::OBJHEADER header;
  _MAINWINDOW* main;
  HWND bar;
  HWND tooltip;
  WNDPROC previousProc;
  // What the panes show, so that each is written only when it changes.
  wchar_t texts[3][128];
  int shownStep;  // the pane 1 icon's step, -1 for none yet
  BOOL balloon;   // the limited-access balloon is still up
};

// Creates the bar (id 110) on the main window; with `limited` also the
// limited-access pane's icon and its balloon.
_STATUSBAR* CreateStatusBar(_MAINWINDOW* main, BOOL limited);
void FreeStatusBar(_STATUSBAR** bar);
// Lets the bar size itself and sets the pane edges for the main window's width
// where they changed. The bar's height.
int LayoutStatusBar(_STATUSBAR* bar, int clientWidth);
// The three pane texts and the CPU icon, each only when it changed.
void RefreshStatusBar(_STATUSBAR* bar, DWORD processes, DWORD cpuPercent, DWORD commitKB);
// Follows the main window when it moves (the balloon points at pane 3).
void StatusBarMoved(_STATUSBAR* bar);
// Turns the balloon into an ordinary, hidden tooltip of pane 3 (once).
void StatusBalloonOff(_STATUSBAR* bar);
// A mouse move over the bar at that client point: the CPU window over pane 1,
// the memory window over pane 2.
void StatusBarMouseMove(_STATUSBAR* bar, LPARAM clientPoint);
// A click on a pane: its menu; the chosen command goes to the main window.
void StatusBarClicked(_STATUSBAR* bar, DWORD pane);
// The pane's rectangle in screen coordinates.
RECT StatusPaneScreenRect(const _STATUSBAR* bar, int pane);

// The menus (the caller destroys them).
HMENU BuildStatusPaneMenu(int pane, BOOL fullAccess, BOOL vista);
HMENU BuildTrayMenu(BOOL mainVisible, BOOL topmost);

// The notification icon and the eleven CPU load images it and pane 1 show.
struct _TRAY {
  SKRN_SYSTRAYICON icon;
  HWND window;
  HICON program;
  HICON images[kCpuSteps];
  int step;  // -1 for none yet
};
extern _TRAY g_tray;

// Loads the images, adds the icon and keeps it only when "ShowTrayIcon" is set.
void SetUpTray(_TRAY* tray, HWND mainWindow);
// The icon shows the load's step; TRUE when the image changed.
BOOL SetTrayCpuStep(_TRAY* tray, int step);
// The shell started again: the icon is added anew when it is to be shown.
void TrayTaskbarCreated(_TRAY* tray);
// Removes the icon (the main window closes).
void DeleteTray(_TRAY* tray);
// Destroys the images; only once nothing can show them any more.
void FreeTrayImages(_TRAY* tray);
// A callback message's mouse event.
void TrayNotified(_TRAY* tray, _MAINWINDOW* main, UINT mouseMessage);

// Command 174: shows a hidden main window (restored and in front when it was
// minimised), hides a visible one.
void ToggleMainWindow(HWND mainWindow);

// Dialog 277, modal over the owner.
void ShowLimitedAccessDialog(HWND owner);

}  // namespace larkon
