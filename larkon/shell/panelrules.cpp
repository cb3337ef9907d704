#include "larkon/shell/panelrules.h"

#include <algorithm>

#include "quarl/base/strfmt.h"
#include "resources/larkon_ids.h"

namespace larkon {

PANELLAYOUT ComputePanelLayout(LONG width, LONG height) {
  PANELLAYOUT l = {};
  const LONG left = std::clamp(width / 3 + 50, kSummaryMinWidth, kSummaryMaxWidth);
  l.summary = {0, 0, left, height};
  LONG x = left + kNotebookGap;
  LONG cx = width - x;
  if (cx > kNotebookMaxWidth) {
    x = width - kNotebookMaxWidth;
    cx = kNotebookMaxWidth;
  }
  l.notebook = {x, 0, cx > 0 ? cx : 0, height};
  return l;
}

COLORREF FocusFaceColour(COLORREF face) {
  auto up = [](BYTE c) { return BYTE(c > 245 ? 255 : c + 10); };
  return RGB(up(GetRValue(face)), up(GetGValue(face)), up(GetBValue(face)));
}

BUTTONPARTS LayoutButtonParts(const RECT& item, BOOL hasIcon) {
  BUTTONPARTS p = {};
  p.face = {item.left + 1, item.top + 1, item.right - 1, item.bottom - 1};
  const LONG x = p.face.left + 6;
  p.icon = {x, p.face.top + (p.face.bottom - p.face.top - kButtonIconSize) / 2};
  p.text = {hasIcon ? x + 21 : x, p.face.top, p.face.right, p.face.bottom};
  return p;
}

BOOL IsDayBefore(const SYSTEMTIME& day, const SYSTEMTIME& now) {
  // Midnight of today, one day back, through the system's calendar.
  SYSTEMTIME midnight = {};
  midnight.wYear = now.wYear;
  midnight.wMonth = now.wMonth;
  midnight.wDay = now.wDay;
  FILETIME ft;
  if (!SystemTimeToFileTime(&midnight, &ft)) return FALSE;
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  t.QuadPart -= 24ULL * 60 * 60 * 10000000;
  ft.dwLowDateTime = t.LowPart;
  ft.dwHighDateTime = t.HighPart;
  SYSTEMTIME before;
  if (!FileTimeToSystemTime(&ft, &before)) return FALSE;
  return day.wYear == before.wYear && day.wMonth == before.wMonth && day.wDay == before.wDay;
}

void FormatStartText(const SYSTEMTIME& start, const SYSTEMTIME& now, BOOL parentListed, const STARTTEXTS& texts,
                     wchar_t* buf, size_t cch) {
  if (start.wYear == 0 || start.wYear == 1601) {
    quarl::CopyW(buf, cch, L"");
    return;
  }
  wchar_t prefix[64];
  if (start.wYear == now.wYear && start.wMonth == now.wMonth && start.wDay == now.wDay)
    quarl::CopyW(prefix, 64, L"");
  else if (IsDayBefore(start, now))
    quarl::CopyW(prefix, 64, texts.yesterday ? texts.yesterday : L"");
  else
    quarl::FormatW(prefix, 64, texts.datePrefix ? texts.datePrefix : L"%d/%d/%d, ", start.wMonth, start.wDay,
                   start.wYear);
  wchar_t time[128];
  quarl::FormatW(time, 128, parentListed ? L"%s%.2d:%.2d:%.2d by" : L"%s%.2d:%.2d:%.2d", prefix, start.wHour,
                 start.wMinute, start.wSecond);
  quarl::FormatW(buf, cch, texts.started && *texts.started ? texts.started : L"Started %s", time);
}

const PRIORITYCLASS kPriorityClasses[6] = {
    {IDM_PRIO_REALTIME, REALTIME_PRIORITY_CLASS, IDS_PRIO_REALTIME},
    {IDM_PRIO_HIGH, HIGH_PRIORITY_CLASS, IDS_PRIO_HIGH},
    {IDM_PRIO_ABOVE_NORMAL, ABOVE_NORMAL_PRIORITY_CLASS, IDS_PRIO_ABOVE_NORMAL},
    {IDM_PRIO_NORMAL, NORMAL_PRIORITY_CLASS, IDS_PRIO_NORMAL},
    {IDM_PRIO_BELOW_NORMAL, BELOW_NORMAL_PRIORITY_CLASS, IDS_PRIO_BELOW_NORMAL},
    {IDM_PRIO_IDLE, IDLE_PRIORITY_CLASS, IDS_PRIO_IDLE},
};

DWORD PriorityOfCommand(UINT command) {
  for (const PRIORITYCLASS& p : kPriorityClasses)
    if (p.command == command) return p.value;
  return 0;
}

UINT PriorityNameId(DWORD priorityClass) {
  for (const PRIORITYCLASS& p : kPriorityClasses)
    if (p.value == priorityClass) return p.name;
  return 0;
}

void DoubleAmpersands(const wchar_t* text, wchar_t* buf, size_t cch) {
  if (!buf || !cch) return;
  size_t n = 0;
  for (const wchar_t* p = text ? text : L""; *p; ++p) {
    const size_t need = *p == L'&' ? 2 : 1;
    if (n + need >= cch) break;
    buf[n++] = *p;
    if (*p == L'&') buf[n++] = L'&';
  }
  buf[n] = 0;
}

}  // namespace larkon
