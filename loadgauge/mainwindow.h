// The performance monitor's main window (dialog 129), filled with child panels:
// a graph and an info panel per processor slot, the I/O graph and the system
// panel; its menu, the notification icon with its menu, and the mini window.
#pragma once

#include <windows.h>

#include "heapgauge/monitorwindow.h"
#include "kinetra/sysperfinfo.h"
#include "loadgauge/cpufigures.h"
#include "quarl/perfgraph.h"

namespace loadgauge {

using monitor::EffectiveRate;
using monitor::kDefaultRate;
using monitor::kGraphIntervalMs;
using monitor::kGraphSpanMs;
using monitor::kPollTimer;
using monitor::kRefreshTimer;
using monitor::WM_TRAYNOTIFY;
constexpr UINT kTrayIconId = 0;
constexpr DWORD kPollMs = 100;

struct LG_SLOT {
  HWND graphPanel;
  HWND infoPanel;
};

// The main window's state: one object for the program's life. The shared part
// holds the window, the notification icon, the mini window, the refresh rate
// and the autostart flag.
struct LG_MAINWINDOW : monitor::MONITORWINDOW {
  LG_SLOT slots[kProcessorSlots];
  int slotCount;
  quarl::PERFGRAPH cpuGraphs[kProcessorSlots];
  HWND ioPanel, systemPanel;
  kinetra::_SYSPERFINFO* counters;
  quarl::PERFGRAPH* ioGraph;
  // The control the I/O graph's kept surface was last rendered into: the
  // graph is shared with the mini window.
  HWND ioRenderedFor;
  SYSSAMPLE last;
  HICON bigIcon, smallIcon, trayIcon, ioIcon;
};

// The I/O graph's six registers, named in the current language.
BOOL InitIoGraph(quarl::PERFGRAPH* graph);
// A processor graph's three registers.
BOOL InitProcessorGraph(quarl::PERFGRAPH* graph);

// Creates the main window on the calling thread; it shows itself unless the
// autostart flag is set.
HWND CreateMainWindow(LG_MAINWINDOW* state);

// One refresh: counters, figures, graphs, and drawing when visible.
void RefreshMainWindow(LG_MAINWINDOW* state);
void RefreshMenu(LG_MAINWINDOW* state);
// The notification menu as it opens now; the caller destroys it.
HMENU BuildTrayMenu(LG_MAINWINDOW* state);
void RenderProcessorGraph(LG_MAINWINDOW* state, int slot, HDC dc);
void RenderIoGraph(LG_MAINWINDOW* state, HDC dc);

}  // namespace loadgauge
