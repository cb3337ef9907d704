// The about box both monitors show: the program's icon, name and version, a
// link to the maker's home page and, where the dialog has one, a banner across
// its top. Each program names its own dialog, controls and images.
#pragma once

#include <windows.h>

namespace monitor {

struct ABOUTBOX {
  int dialogId;
  int iconId;  // the program's icon, shown at 48 x 48
  int iconControl, nameControl, versionControl, linkControl;
  int bannerId;  // a bitmap stretched across the dialog, 40 units high; 0: none
  int bannerControl;
};

// Runs the about box modally over `owner`.
void ShowAboutBox(HWND owner, const ABOUTBOX& box);

}  // namespace monitor
