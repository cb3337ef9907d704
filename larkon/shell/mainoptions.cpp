#include "larkon/shell/mainoptions.h"

#include <commctrl.h>

#include "larkon/shell/mainwindow.h"
#include "quarl/regoptions.h"

namespace larkon {
namespace {

// A stored column order is used only when it names every column exactly once;
// anything else would leave the header with a column shown twice or never.
BOOL IsColumnOrder(const int* order) {
  bool seen[kProcessColumns] = {};
  for (int i = 0; i < kProcessColumns; ++i) {
    if (order[i] < 0 || order[i] >= kProcessColumns || seen[order[i]]) return FALSE;
    seen[order[i]] = true;
  }
  return TRUE;
}

}  // namespace

MAINOPTIONS LoadMainOptions() {
  MAINOPTIONS o = {};
  o.sortMode = regOptions.GetOptionDWORD(L"TaskListSortMode", kSortTree);
  if (o.sortMode >= DWORD(kSortModes)) o.sortMode = kSortTree;
  o.reverse = regOptions.GetOptionBOOL(L"TaskListSortReverse", FALSE);
  o.interval = regOptions.GetOptionDWORD(L"UpdateInterval", kDefaultInterval);
  o.topmost = regOptions.GetOptionBOOL(L"Topmost", FALSE);
  DWORD read = 0;
  o.haveColumns = regOptions.GetOptionBINARY(L"TaskListColumns", o.columns, sizeof o.columns, &read) &&
                  read == sizeof o.columns && IsColumnOrder(o.columns);
  if (!o.haveColumns)
    for (int i = 0; i < kProcessColumns; ++i) o.columns[i] = i;
  return o;
}

void SaveMainOptions(const _MAINWINDOW* state) {
  HWND dlg = state->window;
  quarl::SaveWindowPlacement(dlg, L"MainWndPlacement");
  regOptions.SetOptionDWORD(L"TaskListSortMode", state->listView.sortMode);
  regOptions.SetOptionBOOL(L"TaskListSortReverse", state->listView.reverse);
  regOptions.SetOptionDWORD(L"UpdateInterval", EffectiveInterval(state->refreshInterval));
  regOptions.SetOptionBOOL(L"Topmost", (GetWindowLongW(dlg, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
  int columns[kProcessColumns] = {};
  if (state->listView.listView) ListView_GetColumnOrderArray(state->listView.listView, kProcessColumns, columns);
  regOptions.SetOptionBINARY(L"TaskListColumns", columns, sizeof columns);
}

}  // namespace larkon
