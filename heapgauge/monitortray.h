// The notification-area side of a monitor: its icon survives a restart of the
// shell, and its pop-up menus are tracked and freed in one place.
#pragma once

#include <windows.h>

#include "quarl/systray.h"

namespace monitor {

// The message the shell sends every top-level window when the taskbar has been
// created (again): an icon added before is gone with the old taskbar.
UINT TaskbarCreatedMessage();
// Adds the icon again, whatever state the old taskbar left it in.
void RestoreTrayIcon(quarl::_SYSTRAYICON* icon);

// Shows the menu at the cursor for `owner`, destroys it (whether or not a
// command was chosen) and returns the chosen command, 0 for none.
UINT TrackAndDestroyMenu(HWND owner, HMENU menu);

}  // namespace monitor
