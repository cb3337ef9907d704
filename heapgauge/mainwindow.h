// The memory monitor's main window (dialog 129): the history graph and the
// figures, its menu, the notification icon with its menu, and the mini window.
#pragma once

#include <windows.h>

#include "heapgauge/memfigures.h"
#include "heapgauge/monitorwindow.h"
#include "kinetra/sysperfinfo.h"
#include "quarl/perfgraph.h"

namespace heapgauge {

using monitor::EffectiveRate;
using monitor::kDefaultRate;
using monitor::kGraphIntervalMs;
using monitor::kGraphSpanMs;
using monitor::kPollTimer;
using monitor::kRefreshTimer;
using monitor::WM_TRAYNOTIFY;
constexpr UINT kTrayIconId = 1;
constexpr DWORD kPollMs = 250;

// The main window's state: one object for the program's life. The shared part
// holds the window, the notification icon, the mini window, the refresh rate
// and the autostart flag.
struct HG_MAINWINDOW : monitor::MONITORWINDOW {
  BOOL limitedAccess;  // Vista or later without the debug privilege: button 1053 shows
  kinetra::_SYSPERFINFO* counters;
  quarl::PERFGRAPH* graph;
  HICON graphIcon;  // 130 at 16 x 16, drawn into the graph
  // The control the graph's kept surface was last rendered into: the graph is
  // shared with the mini window, and a hover must never copy one window's
  // picture into the other.
  HWND graphRenderedFor;
  MEMSAMPLE last;  // the latest reading
  BOOL haveLast;
  HICON bigIcon, smallIcon, trayIcon, buttonIcons[3];
};

// The graph's three registers, named in the current language.
BOOL InitMemoryGraph(quarl::PERFGRAPH* graph);

// Creates the main window on the calling thread (the window takes `state` as its
// own); it shows itself unless the autostart flag is set.
HWND CreateMainWindow(HG_MAINWINDOW* state);

// One refresh: reads the memory, writes the figures, feeds the graph and draws
// it when the window is visible.
void RefreshMainWindow(HG_MAINWINDOW* state);
// Rewrites, checks and greys the menu items that change.
void RefreshMenu(HG_MAINWINDOW* state);
// The notification menu as it opens now; the caller destroys it.
HMENU BuildTrayMenu(HG_MAINWINDOW* state);
// Renders the graph into control 1007 (or into dc when given).
void RenderMainGraph(HG_MAINWINDOW* state, HDC dc);

}  // namespace heapgauge
