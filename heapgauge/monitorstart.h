// The start and life of a monitor program, shared by the memory and the
// performance monitor: the 64-bit twin under WOW64, the command line, giving
// way to a copy that already runs, the elevation test and the thread that owns
// the windows.
#pragma once

#include <windows.h>

namespace monitor {

// The exit code of a second copy that gives way to the first.
constexpr int kExitSecondCopy = 183;

// The arguments of a command line: what follows the program name (quoted or
// not) and the blanks after it. Never null.
const wchar_t* ArgumentsOf(const wchar_t* commandLine);

// Whether the arguments match "*autostart*" (case does not matter). Only the
// arguments count: a folder name in the program's own path must not start it
// hidden.
BOOL IsAutostartCommandLine(const wchar_t* commandLine);

// Starts "<this program's folder>\<twinName> <arguments>" and waits for it;
// TRUE with its exit code, FALSE (nothing started) when it could not be
// started or its command line does not fit. The twin is started by its full
// path: a program of that name in the current folder or on the path is never
// run instead. With emptyOwnWorkingSet the waiting program gives its memory
// back once while it waits. The user started this program, so it lets the twin
// bring its window to the front (a twin that finds its first copy running asks
// that one to come forward).
BOOL RunWow64Twin(const wchar_t* twinName, const wchar_t* arguments, BOOL emptyOwnWorkingSet, DWORD* exitCode);

// The second-copy protocol: lets any process take the foreground (the copy
// that runs is asked to come forward and needs that permission), creates the
// open-request mutex, holds it for holdMs so the first copy's poll sees it, and
// returns kExitSecondCopy for the caller to end with.
int GiveWayToFirstCopy(DWORD holdMs);

// Vista or later (the system's answer unless a test decided).
BOOL IsVistaOrLater();

// Whether the process token is elevated (false when that cannot be told).
BOOL IsProcessElevated();

// Whether a copy should start itself elevated: on Vista and later, when the
// debug privilege could not be enabled, elevation is asked for, and this copy
// is not elevated already (an elevated copy that still lacks the privilege,
// by policy, would otherwise start the next one for ever).
BOOL ShouldRestartElevated(BOOL vistaOrLater, BOOL haveDebugPrivilege, BOOL requestElevation, BOOL elevated);

// Runs `create` on a thread of its own, which then pumps its messages (dialog
// messages go to the window `create` returned) until its queue ends; this
// thread dispatches its own messages meanwhile. Returns the thread's exit code
// (1 when no window could be created), or 0 when the thread could not be started.
using PFN_CreateMainWindow = HWND (*)(void* param);
DWORD RunUserInterfaceThread(PFN_CreateMainWindow create, void* param);

// Shows, restores and activates a window and brings it to the front.
void BringToFront(HWND window);

// Moves a window whose rectangle lies outside every monitor's work area (a
// monitor removed since its place was stored) fully into the nearest one.
void KeepOnWorkArea(HWND window);

// A rate per second from a count over `seconds`; 0 when nothing was measured,
// saturated at the top of 32 bits.
DWORD PerSecond(DWORD count, double seconds);

// Opens a page or a file with its default program; TRUE when the shell did
// (its answer above 32).
BOOL ShellOpen(HWND owner, const wchar_t* target);

// The home and update pages of the maker, opened in the default browser.
void OpenHomePage(HWND owner);
void OpenUpdatePage(HWND owner, const wchar_t* product);

}  // namespace monitor
