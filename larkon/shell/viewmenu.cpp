#include "larkon/shell/viewmenu.h"

#include "larkon/shell/mainoptions.h"
#include "larkon/shell/programstate.h"
#include "resources/larkon_ids.h"

namespace larkon {
namespace {

struct SORTITEM {
  UINT command;
  UINT text;
  DWORD mode;
};
// In menu order; command 0 marks a separator.
const SORTITEM kSortItems[] = {
    {IDM_SORT_TREE, IDS_SORT_TREE, 1},
    {IDM_SORT_START, IDS_SORT_START, 0},
    {0, 0, 0xFF},
    {IDM_SORT_NAME, IDS_SORT_NAME, 2},
    {IDM_SORT_PID, IDS_SORT_PID, 8},
    {IDM_SORT_CPU, IDS_SORT_CPU, 3},
    {IDM_SORT_MEMORY, IDS_SORT_MEMORY, 4},
    {IDM_SORT_DESCRIPTION, IDS_SORT_DESCRIPTION, 5},
    {IDM_SORT_COMPANY, IDS_SORT_COMPANY, 6},
    {IDM_SORT_PATH, IDS_SORT_PATH, 7},
    {IDM_SORT_USER, IDS_SORT_USER, 9},
    {IDM_SORT_HANDLES, IDS_SORT_HANDLES, 10},
    {IDM_SORT_USEROBJECTS, IDS_SORT_USEROBJECTS, 11},
    {IDM_SORT_GDIOBJECTS, IDS_SORT_GDIOBJECTS, 12},
};

struct RATEITEM {
  UINT command;
  UINT text;
  DWORD interval;
};
const RATEITEM kRateItems[] = {
    {IDM_RATE_3S, IDS_RATE_3S, 3000},     {IDM_RATE_1S, IDS_RATE_1S, 1000},
    {IDM_RATE_500MS, IDS_RATE_500MS, 500}, {IDM_RATE_250MS, IDS_RATE_250MS, 250},
    {IDM_RATE_100MS, IDS_RATE_100MS, 100},
};

}  // namespace

BOOL ApplySortCommand(UINT command, DWORD* mode, BOOL* reverse) {
  if (command == IDM_SORT_REVERSE) {
    *reverse = !*reverse;
    return TRUE;
  }
  for (const SORTITEM& s : kSortItems) {
    if (s.command && s.command == command) {
      *mode = s.mode;
      return TRUE;
    }
  }
  return FALSE;
}

DWORD RateCommandInterval(UINT command) {
  for (const RATEITEM& r : kRateItems)
    if (r.command == command) return r.interval;
  return 0;
}

HMENU BuildSortMenu(DWORD mode, BOOL reverse) {
  HMENU menu = CreatePopupMenu();
  for (const SORTITEM& s : kSortItems) {
    if (!s.command) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    AppendMenuW(menu, MF_STRING | (s.mode == mode ? MF_CHECKED : 0), s.command, g_langModule.GetLangString(s.text));
  }
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING | (reverse ? MF_CHECKED : 0), IDM_SORT_REVERSE,
              g_langModule.GetLangString(IDS_SORT_REVERSE));
  return menu;
}

HMENU BuildRateMenu(DWORD interval) {
  HMENU menu = CreatePopupMenu();
  DWORD current = EffectiveInterval(interval);
  for (const RATEITEM& r : kRateItems)
    AppendMenuW(menu, MF_STRING | (r.interval == current ? MF_CHECKED : 0), r.command,
                g_langModule.GetLangString(r.text));
  return menu;
}

void ReplaceViewSubmenu(HMENU bar, int position, HMENU submenu, const wchar_t* text) {
  HMENU view = GetSubMenu(bar, 1);
  if (!view) {
    DestroyMenu(submenu);
    return;
  }
  HMENU old = GetSubMenu(view, position);
  // Inserting before removing keeps the other items' positions.
  if (!InsertMenuW(view, UINT(position), MF_BYPOSITION | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(submenu),
                   text)) {
    DestroyMenu(submenu);
    return;
  }
  RemoveMenu(view, UINT(position + 1), MF_BYPOSITION);
  if (old) DestroyMenu(old);
}

}  // namespace larkon
