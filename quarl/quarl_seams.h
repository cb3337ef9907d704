// What tests of the application runtime replace or call directly: the system
// entry points the runtime goes through, the theme answer, the fatal-error
// report and the end of the process after it, the address resolver's driver
// list and symbol engine, and the track button's painting into a DC of the
// test's own. Programs of the suite include the public headers only.
#pragma once

#include <windows.h>

#include "quarl/base/errornames.h"
#include "quarl/base/trayicon.h"
#include "quarl/dbghelpbinder.h"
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
// How the fatal-error report opens its dialog (quarl::DialogBoxParamW); -1 from
// it stands for a dialog that could not be created.
using PFN_FatalDialogBox = INT_PTR (*)(HINSTANCE module, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param);
QUARL_API PFN_FatalDialogBox SetFatalDialogHook(PFN_FatalDialogBox fn);
// With an end hook set, the fatal-error report and the exception filter call it
// with the exit code after their dialog instead of ending the process, and
// return. The waiting hook is called when a report from a second thread starts
// waiting for the first one to end the process. Null removes either.
using PFN_ProcessEnd = void (*)(UINT exitCode);
QUARL_API PFN_ProcessEnd SetProcessEndHook(PFN_ProcessEnd fn);
using PFN_CrashWaiting = void (*)();
QUARL_API PFN_CrashWaiting SetCrashWaitingHook(PFN_CrashWaiting fn);

// The rows behind GetExceptionCodeStr, as they stand.
QUARL_API const base::ERRORNAME* GetExceptionNameTable(size_t* count);

// The address resolver's list of driver bases (EnumDeviceDrivers) and driver
// file names (GetDeviceDriverFileNameW); Wine lists no drivers.
using PFN_EnumDeviceDrivers = BOOL(WINAPI*)(LPVOID* bases, DWORD bytes, LPDWORD needed);
QUARL_API PFN_EnumDeviceDrivers SetEnumDeviceDriversHook(PFN_EnumDeviceDrivers fn);
using PFN_GetDeviceDriverFileNameW = DWORD(WINAPI*)(LPVOID base, LPWSTR name, DWORD cch);
QUARL_API PFN_GetDeviceDriverFileNameW SetDriverFileNameHook(PFN_GetDeviceDriverFileNameW fn);
// Where the address resolver takes its debug-help entry points from (GetDbgHelp).
// The process-wide debug-help lock is taken all the same.
using PFN_GetDbgHelp = const DBGHELP_ENTRIES& (*)();
QUARL_API PFN_GetDbgHelp SetAddressResolverEngine(PFN_GetDbgHelp fn);

// Paints a subclassed track button into dc, as its WM_PAINT does into its own DC.
QUARL_API BOOL DrawTrackButton(HWND button, HDC dc);

}  // namespace quarl
