// The memory monitor's dialogs: optimization settings (134), limited access
// (153) and the about box (157). Each runs modally over its owner.
#pragma once

#include <windows.h>

namespace heapgauge {

// The settings of the optimizer; TRUE when OK stored them. The total is that of
// physical memory, for the trigger's size in MB.
BOOL ShowOptimizeSettings(HWND owner, ULONGLONG totalPhysKB);

// What to tell the user who lacks full access. Both buttons store "Request
// Elevation at Startup"; TRUE when "Restart as Administrator" started an
// elevated copy, which the caller gives way to by closing the program (the
// window's placement is stored first, for the new copy to read).
BOOL ShowLimitedAccess(HWND owner);

void ShowAbout(HWND owner);

// Opens the help file that lies beside the program (never one of that name in
// the current folder); when the shell cannot, tells the user so.
void OpenHelp(HWND owner);

}  // namespace heapgauge
