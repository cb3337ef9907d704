// Dialog 175: the start-up warning that the shutdown privilege was denied.
#pragma once

#include <windows.h>

namespace larkon {

// Shows the warning with that text; returns the "do not show this warning
// again" state.
BOOL ShowShutdownWarning(HWND owner, const wchar_t* text);

}  // namespace larkon
