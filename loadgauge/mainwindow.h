// The performance monitor's main window (dialog 129), filled with child panels:
// a graph and an info panel per processor slot, the I/O graph and the system
// panel; its menu, the notification icon with its menu, and the mini window.
#pragma once

#include <windows.h>

#include "heapgauge/miniwindow.h"
#include "kinetra/sysperfinfo.h"
#include "loadgauge/cpufigures.h"
#include "quarl/perfgraph.h"
#include "quarl/systray.h"

namespace loadgauge {

constexpr UINT WM_TRAYNOTIFY = 4500;
constexpr UINT kTrayIconId = 0;
constexpr UINT_PTR kRefreshTimer = 4000;
constexpr UINT_PTR kPollTimer = 4002;
constexpr DWORD kPollMs = 100;
constexpr DWORD kDefaultRate = 500;
constexpr DWORD kGraphSpanMs = 180000;
constexpr DWORD kGraphIntervalMs = 500;

inline DWORD EffectiveRate(DWORD rate) { return rate ? rate : kDefaultRate; }

struct LG_SLOT {
  HWND graphPanel;
  HWND infoPanel;
};

// The main window's state: one object for the program's life.
struct LG_MAINWINDOW {
  HWND window;
  LG_SLOT slots[kProcessorSlots];
  int slotCount;
  quarl::PERFGRAPH cpuGraphs[kProcessorSlots];
  HWND ioPanel, systemPanel;
  quarl::_SYSTRAYICON tray;
  monitor::MINIWINDOW mini;
  DWORD refreshRate;
  BOOL autostart;  // started hidden in the notification area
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
