// An owner-painted push button with hover feedback: themed from four nine-slice
// bitmaps, or in the classic colours when visual styles are off.
#pragma once

#include <windows.h>

#include "quarl/quarlapi.h"

namespace quarl {

// Subclasses the button; its state lives until the button is destroyed. The
// caller gives it a small icon with WM_SETICON when it wants one. FALSE when the
// state could not be allocated (the button then stays a plain button).
QUARL_API BOOL SubClassTrackButton(HWND button, BOOL framed);

}  // namespace quarl
