// An owner-painted push button with hover feedback: themed from four nine-slice
// bitmaps, or in the classic colours when visual styles are off.
#pragma once

#include <windows.h>

#include "quarl/quarlapi.h"

namespace quarl {

// Subclasses the button; its state lives until the button is destroyed. The
// caller gives it a small icon with WM_SETICON when it wants one. A button that
// is one already keeps its state and takes the new framed flag. FALSE (the
// button stays as it was) for a null window, a window of another process, or
// when the state could not be set up.
//
// Each paint asks the parent for its background with WM_CTLCOLORDLG and deletes
// that brush afterwards, so the parent must hand out a brush that may be
// deleted: a system colour brush (as the dialog default gives; deleting it does
// nothing), a fresh brush each time, or one passed through GDITempStore (the
// store deletes it later; the button leaves it alone). A brush the parent keeps
// for itself is gone after the first paint.
QUARL_API BOOL SubClassTrackButton(HWND button, BOOL framed);

}  // namespace quarl
