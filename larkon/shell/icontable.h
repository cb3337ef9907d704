// The program's table of small icons, shared by the toolbar, the task-info
// panel, the buttons, the status bar and the menus: each icon of the program's
// resources at 16 x 16 and at 32 x 32 pixels, loaded once and kept for the
// life of the process (the windows that show them never own them).
#pragma once

#include <windows.h>

namespace larkon {

// Loads the table from the program's resources (the stored instance); later
// calls do nothing. Safe from any thread.
void LoadIconTable();
// The icon of that resource id from the table (loaded on first use); null for
// an id the table does not hold.
HICON TableIcon(UINT id, BOOL large = FALSE);

}  // namespace larkon
