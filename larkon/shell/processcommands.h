// The dispatch of the process commands (menus, context menu, toolbar and panel
// buttons) to their actions, each for the process taken when it was chosen.
#pragma once

#include <windows.h>

#include "larkon/shell/actionrules.h"

namespace larkon {

// Whether the command acts on one process.
BOOL IsProcessCommand(UINT command);
// Carries the command out for that process. `at` is where a menu of the
// command opens (Bring to Front, Close Window, the priority menu); null for the
// cursor.
void RunProcessCommand(HWND owner, UINT command, const PROCESSREF& ref, const POINT* at);
// The context menu of that process at a screen point, owned by the window; the
// chosen command is carried out for the same process.
void ShowProcessContextMenu(HWND owner, const PROCESSREF& ref, POINT at);
// The priority submenu of that process at a screen point.
void ShowPriorityMenu(HWND owner, const PROCESSREF& ref, POINT at);

}  // namespace larkon
