// The confirmations of terminate (dialog 193), suspend (200) and page out (219):
// the process's icon, name and company above the dialog's fixed text.
#pragma once

#include <windows.h>

namespace larkon {

// Shows the dialog for that process (modal, through the program's dialog seam);
// TRUE only when the user chose OK.
BOOL ConfirmProcessCommand(HWND owner, UINT dialog, DWORD pid);
// The one procedure of the three dialogs; the process ID is its parameter.
INT_PTR CALLBACK ConfirmProcessProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace larkon
