// The network endpoints of one process: the stand-alone window (opened from
// the process actions, on a thread of its own) and the Network page of the
// properties window. Both keep a list view in step with a connection list of
// the network library, which the program binds when it first needs it.
#pragma once

#include <windows.h>

#include "linkgauge/linkgaugeabi.h"

namespace larkon {

// The page refreshes on this message as well as on its timer.
constexpr UINT WM_NETWORK_REFRESH = WM_USER + 16;
constexpr UINT_PTR kNetworkTimer = 4000;

// The window's record, from the process actions: the process (its creation
// time in the list's units, 0 for whichever has the ID) and the owner.
struct NETWORKWINDOWRECORD {
  DWORD pid;
  ULONGLONG created;
  HWND owner;
};

// The library's entry points, bound on first use; null when the library or
// its entry is missing.
const LG_API* NetworkLibrary();
// Tests hand in a table of their own (null: the library's again).
void SetNetworkLibrary(const LG_API* api);

INT_PTR CALLBACK NetworkWindowProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK NetworkPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Command 268: the window for that process; returns when it has closed.
void OpenNetworkWindow(DWORD pid, ULONGLONG created, HWND owner);

}  // namespace larkon
