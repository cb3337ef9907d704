// What tests of the application runtime replace or call directly: the system
// entry points the runtime goes through, the theme answer, the fatal-error
// report, and the track button's painting into a DC of the test's own. Programs
// of the suite include the public headers only.
#pragma once

#include <windows.h>

#include "quarl/base/trayicon.h"
#include "quarl/quarlapi.h"

struct hostent;

namespace quarl {

// The shell's start of an elevated copy (LaunchElevatedInstance).
using PFN_ShellExecuteW = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
QUARL_API PFN_ShellExecuteW SetShellExecuteHook(PFN_ShellExecuteW fn);
// The host-address look-up of GetMachineIPAddresses.
using PFN_gethostbyname = hostent*(WINAPI*)(const char*);
QUARL_API PFN_gethostbyname SetHostLookupHook(PFN_gethostbyname fn);

// Forces the themed (1) or the classic (0) look; -1 asks the system again.
QUARL_API void SetThemeActiveOverride(int state);
// Where the static links read the cursor from.
using PFN_GetCursorPos = BOOL(WINAPI*)(LPPOINT);
QUARL_API PFN_GetCursorPos SetCursorPosSource(PFN_GetCursorPos fn);
// What _SYSTRAYICON sends to the notification area.
using PFN_Shell_NotifyIconW = base::PFN_NotifyIcon;
QUARL_API PFN_Shell_NotifyIconW SetNotifyIconHook(PFN_Shell_NotifyIconW fn);

// With a hook set, a fatal-error report calls it with the message, the code
// address and the error code and returns, instead of showing the message and
// ending the process.
using PFN_FatalErrorHook = void (*)(const wchar_t* text, void* codeAddress, DWORD errorCode);
QUARL_API PFN_FatalErrorHook SetFatalErrorHook(PFN_FatalErrorHook fn);

// Paints a subclassed track button into dc, as its WM_PAINT does into its own DC.
QUARL_API BOOL DrawTrackButton(HWND button, HDC dc);

}  // namespace quarl
