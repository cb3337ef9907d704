// What tests of the compatibility runtime replace or call directly: the system
// entry points of the tray icon and the static link, and the warning dialog's
// layout arithmetic. Programs of the suite include the public headers only.
#pragma once

#include <windows.h>

#include "dovrak/dovrakapi.h"
#include "quarl/base/trayicon.h"

// What SKRN_SYSTRAYICON sends to the notification area. Null restores the system.
using SKRN_PFN_NotifyIcon = quarl::base::PFN_NotifyIcon;
BRVT_API SKRN_PFN_NotifyIcon SKRN_SetNotifyIconHook(SKRN_PFN_NotifyIcon fn);

// Where SKRN_HandleStaticLink reads the cursor from. Null restores the system.
using SKRN_PFN_GetCursorPos = BOOL(WINAPI*)(LPPOINT);
BRVT_API SKRN_PFN_GetCursorPos SKRN_SetCursorPosSource(SKRN_PFN_GetCursorPos fn);

// Where the warning dialog puts its parts (client pixels), from the measured
// heights of the word-wrapped heading and text (ignored when that text is empty).
struct SKRN_WARNINGLAYOUT {
  BOOL showHeading;
  RECT heading;
  BOOL showText;
  RECT text;
  POINT ok;     // the OK button's top-left corner; it keeps its size
  SIZE client;  // the client area the window is sized for
};
// The OK button keeps 10 pixels to the right edge: at x 269 for the template's
// 75-pixel button, further left where the dialog font makes it wider.
constexpr int SKRN_WARNING_TEXT_WIDTH = 290;
constexpr int SKRN_WARNING_OK_WIDTH = 75;
BRVT_API SKRN_WARNINGLAYOUT SKRN_LayoutWarning(BOOL hasHeading, int headingHeight, BOOL hasText, int textHeight,
                                               int okWidth = SKRN_WARNING_OK_WIDTH);
// The window size that gives the layout's client area: the whole frame around
// it (left and top edges included, so nothing on the right or bottom is cut).
BRVT_API SIZE SKRN_WarningWindowSize(const SKRN_WARNINGLAYOUT& layout, DWORD style, DWORD exStyle);

// How the crash report reads the memory around a faulting data address
// (ReadProcessMemory of the own process). Null restores the system.
using BRVT_PFN_ReadMemory = BOOL(WINAPI*)(HANDLE process, LPCVOID address, LPVOID buffer, SIZE_T bytes,
                                          SIZE_T* read);
BRVT_API BRVT_PFN_ReadMemory BRVT_SetMemoryReader(BRVT_PFN_ReadMemory fn);
// With an end hook set, the crash path calls it with the exit code after its
// dialog instead of ending the process, and returns. The waiting hook is called
// when a fault on a second thread starts waiting for the first report to end
// the process. Null removes either.
using BRVT_PFN_ProcessEnd = void (*)(UINT exitCode);
BRVT_API BRVT_PFN_ProcessEnd BRVT_SetProcessEndHook(BRVT_PFN_ProcessEnd fn);
using BRVT_PFN_CrashWaiting = void (*)();
BRVT_API BRVT_PFN_CrashWaiting BRVT_SetCrashWaitingHook(BRVT_PFN_CrashWaiting fn);
