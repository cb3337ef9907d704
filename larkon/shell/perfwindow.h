// The two small history windows of the system's CPU and memory use, shown by
// the taskbar or against a pane of the status bar while the mouse rests there,
// and kept as ordinary windows once the user pins them.
#pragma once

#include <windows.h>

#include "quarl/base/objhdr.h"
#include "quarl/perfgraph.h"

namespace larkon {

enum class PERFKIND { Cpu, Memory };

struct _PERFWINDOW {
  quarl::OBJHEADER header;
  // The area shown against (screen coordinates); all zero: by the taskbar.
  RECT anchor;
  HWND window;
  // The cursor when the window was last shown.
  POINT cursor;
  // Set while a menu of the owner is open: the window does not show meanwhile.
  volatile BOOL menuOpen;
  PERFKIND kind;
  quarl::PERFGRAPH* graph;
};

// Timer of a shown window: hides it once the cursor has moved away.
constexpr UINT kTimerPerfHide = 4001;
constexpr UINT kPerfHideMs = 250;

// Creates the window (dialog 343, no owner) on this thread, hidden.
_PERFWINDOW* CreatePerfWindow(PERFKIND kind, quarl::PERFGRAPH* graph);
// Destroys the window; the record stays for the refresh worker until
// FreePerfWindow (after the worker has ended).
void DestroyPerfWindow(_PERFWINDOW* w);
void FreePerfWindow(_PERFWINDOW** w);

// A pinned window (it has a system menu) stays until the user closes it.
BOOL IsPerfWindowPinned(const _PERFWINDOW* w);
// Shows the window against the anchor (screen coordinates) or, without one, by
// the taskbar; nothing while it is pinned or a menu of the owner is open.
void ShowPerfWindow(_PERFWINDOW* w, const RECT* anchor);
// Hides it unless it is pinned.
void HidePerfWindow(_PERFWINDOW* w);
// The values and the graph of a shown window, from any thread (the refresh
// worker's every cycle); a hidden one is left alone.
void RefreshPerfWindow(_PERFWINDOW* w);
// The graph alone, into that DC (null: the control's own).
void DrawPerfGraph(_PERFWINDOW* w, HDC dc);

// The two values of a window, formatted.
void FormatPerfValues(PERFKIND kind, wchar_t* first, wchar_t* second, size_t cch);

}  // namespace larkon
