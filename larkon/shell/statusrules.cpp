#include "larkon/shell/statusrules.h"

#include "quarl/base/strfmt.h"

namespace larkon {

STATUSPANES ComputeStatusPanes(int w) {
  STATUSPANES p = {};
  p.edges[0] = w <= 200 ? 50 : 100;
  p.edges[1] = w <= 200 ? 75 : (w <= 350 ? 125 : 250);
  p.edges[2] = p.edges[1] + (w <= 500 ? 25 : 205);
  p.edges[3] = p.edges[2] + 25;
  p.edges[4] = -1;
  return p;
}

int CpuLoadStep(DWORD percent) { return percent >= 100 ? 10 : int(percent / 10); }

UINT CpuLoadIcon(int step) {
  static const UINT kIcons[kCpuSteps] = {163, 164, 165, 166, 167, 168, 172, 169, 170, 171, 338};
  if (step < 0) step = 0;
  if (step >= kCpuSteps) step = kCpuSteps - 1;
  return kIcons[step];
}

MEMORYFIGURE PhysicalMemoryFigure(ULONGLONG totalKB, ULONGLONG availableKB) {
  MEMORYFIGURE f = {};
  if (availableKB > totalKB) availableKB = totalKB;
  // The share as the program has always worked it out (in tenths of the total),
  // but in 64 bits: available times ten wraps a 32-bit word above 400 GiB.
  const ULONGLONG tenth = totalKB / 10;
  if (tenth) {
    const ULONGLONG free = availableKB * 10 / tenth;
    f.percent = free >= 100 ? 0 : DWORD(100 - free);
  }
  f.megabytes = (totalKB - availableKB) >> 10;
  return f;
}

MEMORYFIGURE CommitFigure(ULONGLONG commitKB, ULONGLONG limitKB) {
  MEMORYFIGURE f = {};
  const ULONGLONG tenth = limitKB / 10;
  if (tenth) {
    const ULONGLONG used = commitKB * 10 / tenth;
    f.percent = used >= 100 ? 100 : DWORD(used);
  }
  f.megabytes = commitKB >> 10;
  return f;
}

void FormatMemoryFigure(const MEMORYFIGURE& figure, wchar_t* buf, size_t cch) {
  quarl::FormatW(buf, cch, L"(%u %%) %I64u MB", figure.percent, figure.megabytes);
}

POINT PlacePerfWindow(const PLACEMENT& p) {
  const LONG w = p.window.cx, h = p.window.cy;
  const BOOL glass = p.vista && p.themed;
  POINT pt;
  if (!p.hasAnchor) {
    const LONG mx = glass ? 16 : 8, my = glass ? 16 : 6;
    const RECT& a = p.workArea;
    pt.x = p.taskbar == TASKBAREDGE::Left ? a.left + mx : a.right - w - mx;
    pt.y = p.taskbar == TASKBAREDGE::Top ? a.top + my : a.bottom - h - my;
  } else {
    const LONG gap = p.vista ? 15 : 0;
    pt.x = p.anchor.left;
    pt.y = p.anchor.bottom + gap;
    if (pt.y + h > p.screen.bottom) pt.y = p.anchor.top - h - gap;
  }
  // Inside the screen on every side; the top-left corner wins on a small screen.
  if (pt.x + w > p.screen.right) pt.x = p.screen.right - w;
  if (pt.y + h > p.screen.bottom) pt.y = p.screen.bottom - h;
  if (pt.x < p.screen.left) pt.x = p.screen.left;
  if (pt.y < p.screen.top) pt.y = p.screen.top;
  return pt;
}

}  // namespace larkon
