// The rules of the status bar, the tray icon and the small performance windows
// that need no window: the panes' edges, the CPU load step, the memory texts
// and where a performance window goes.
#pragma once

#include <windows.h>

#include <cstddef>

namespace larkon {

// The right edges of the five panes for a status bar of that width (the last
// reaches the end: -1).
struct STATUSPANES {
  int edges[5];
};
STATUSPANES ComputeStatusPanes(int width);

// The CPU load in eleven steps: the usage in percent divided by 10, at most 10.
constexpr int kCpuSteps = 11;
int CpuLoadStep(DWORD percent);
// The icon resource of a step.
UINT CpuLoadIcon(int step);

// The memory window's two values: the share in percent (0 to 100; 0 when the
// total or limit is not known) and the megabytes, in 64 bits throughout.
struct MEMORYFIGURE {
  DWORD percent;
  ULONGLONG megabytes;
};
// Physical memory in use: total less available.
MEMORYFIGURE PhysicalMemoryFigure(ULONGLONG totalKB, ULONGLONG availableKB);
// Committed memory against the commit limit.
MEMORYFIGURE CommitFigure(ULONGLONG commitKB, ULONGLONG limitKB);
// "(%d %%) %d MB".
void FormatMemoryFigure(const MEMORYFIGURE& figure, wchar_t* buf, size_t cch);

// Where a performance window goes. Without an anchor: into the corner of the
// work area next to the notification area (bottom right, or top right under a
// top taskbar, or bottom left beside a left one), 16 pixels in on Vista and
// later with visual styles, else 8 across and 6 up. With an anchor (screen
// coordinates): below it, 15 pixels lower on Vista and later, or above it when
// it would leave the screen at the bottom. Always inside the screen.
enum class TASKBAREDGE { Bottom, Top, Left, Right };
struct PLACEMENT {
  RECT screen;
  RECT workArea;
  TASKBAREDGE taskbar;
  SIZE window;
  BOOL hasAnchor;
  RECT anchor;
  BOOL vista;   // Vista or later
  BOOL themed;  // visual styles active
};
POINT PlacePerfWindow(const PLACEMENT& p);

}  // namespace larkon
