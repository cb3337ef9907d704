// The small graph window that pops up by the notification area when the mouse
// moves over a monitor's icon: placed in the corner of the work area by the
// taskbar, hidden again when the mouse leaves, pinned (and draggable) once it
// is pressed. Shared by both monitors; each paints its own content.
#pragma once

#include <windows.h>

namespace monitor {

constexpr UINT_PTR kMiniContentTimer = 4000;
constexpr UINT_PTR kMiniHideTimer = 4001;
constexpr UINT kMiniTimerMs = 250;
constexpr int kMiniGlassBottom = 47;

struct MINIWINDOW;
// Writes the values and renders the graph: into dc when given (the graph
// control's own paint), else into the control's window.
using PFN_MiniPaint = void (*)(MINIWINDOW* mini, HDC dc);

struct MINIWINDOW {
  HWND window;
  POINT popupCursor;  // where the cursor was when it popped up
  BOOL pinned;
  BOOL glass;         // the bottom of the client area is glass
  HBRUSH black;       // white text on black: one brush for the window's life
  PFN_MiniPaint paint;
  void* context;        // the program's own state, for paint
  const int* boldIds;
  int boldCount;
  // Glass on Vista and later only with visual styles active (the memory
  // monitor), or whatever the theme (the performance monitor).
  BOOL glassNeedsTheme;
};

// Where the window goes: in the corner of the work area next to the taskbar
// (ABE_* edge; the bottom when unknown), `margin` pixels from both sides, the
// right one for a bottom or top taskbar, the bottom one for a side taskbar.
// Margins: 16 on Vista and later, 8 from the side and 6 from the bottom earlier.
POINT MiniWindowPosition(const RECT& workArea, SIZE window, UINT taskbarEdge, BOOL vistaOrLater);

// The edge the taskbar sits at, ABE_BOTTOM when the system does not say (an
// absent or empty taskbar, as under Wine).
UINT TaskbarEdge();

// Whether a popped-up window stays: the cursor has not moved since it popped
// up, or it is inside the window.
BOOL MiniWindowKeeps(POINT cursor, POINT popupCursor, const RECT& window);

// Creates the hidden window from the program's dialog template (owned by
// `owner`); mini must live as long as the window.
HWND CreateMiniWindow(MINIWINDOW* mini, HINSTANCE module, int dialogId, HWND owner);
// The pop-up for a mouse move over the notification icon (nothing when pinned).
void PopUpMiniWindow(MINIWINDOW* mini);
// Unpins and hides it, as its close box does.
void CloseMiniWindow(MINIWINDOW* mini);

}  // namespace monitor
