#include "larkon/shell/processmenu.h"

#include "kinetra/processlist.h"
#include "kinetra/procctl.h"
#include "kinetra/procmem.h"
#include "larkon/shell/finddialog.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/panelrules.h"
#include "larkon/shell/processwindows.h"
#include "larkon/shell/programstate.h"
#include "quarl/base/strfmt.h"
#include "resources/larkon_ids.h"

namespace larkon {
namespace {

constexpr int kProcessMenuPosition = 2;

void Append(HMENU menu, UINT command, UINT text, BOOL enabled, BOOL checked = FALSE) {
  if (IsCommandUnavailable(command)) enabled = FALSE;
  AppendMenuW(menu, MF_STRING | (enabled ? 0 : MF_GRAYED) | (checked ? MF_CHECKED : 0), command,
              g_langModule.GetLangString(text));
}

void Separator(HMENU menu) { AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); }

}  // namespace

PROCESSMENUFACTS GatherProcessMenuFacts(TL_PROCESSLIST* list, DWORD pid, int windows) {
  PROCESSMENUFACTS f = {};
  if (!list || pid == kNoProcess) return f;
  list->HoldPasses();
  const int index = list->GetItemByPID(pid);
  BOOL lineKnown = FALSE;
  ULONGLONG created = 0;
  if (index >= 0) {
    f.listed = TRUE;
    created = ProcessCreatedUtc(list, index);
    f.priorityClass = list->GetItemProcessPriority(index);
    if (const kinetra::_TASKDATASTATIC* st = list->GetItemStaticData(index)) {
      if (st->IsCommandLineOK()) {
        lineKnown = TRUE;
        const wchar_t* line = st->GetCommandLineW();
        f.emptyCommandLine = !line || !*line;
      }
    }
  }
  list->ReleasePasses();
  if (!f.listed) return f;
  if (!lineKnown) {
    // Not read by the list yet: its first characters tell.
    wchar_t start[8] = L"";
    f.emptyCommandLine = !PDM_GetProcessCmdLine(pid, start, sizeof start) || !start[0];
  }
  f.self = pid == GetCurrentProcessId();
  // The list's creation time stands for the process: it need not be opened.
  f.paused = IsProcessPausedNow(pid, created);
  f.windows = windows >= 0 ? windows : int(CollectProcessWindows(pid).size());
  return f;
}

HMENU BuildPriorityMenu(const PROCESSMENUFACTS& f) {
  if (!f.listed) return nullptr;
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  for (const PRIORITYCLASS& p : kPriorityClasses)
    Append(menu, p.command, p.name, !(f.self && p.command == IDM_PRIO_IDLE), p.value == f.priorityClass);
  Separator(menu);
  Append(menu, f.paused ? IDM_RESUME : IDM_PAUSE, IDS_MENU_PAUSED, !f.self, f.paused);
  return menu;
}

HMENU BuildProcessMenu(const PROCESSMENUFACTS& f) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  if (!f.listed) {
    Append(menu, IDM_PROPERTIES, IDS_MENU_PROPERTIES_ONLY, FALSE);
    return menu;
  }
  if (f.paused)
    Append(menu, IDM_RESUME, IDS_MENU_RESUME, !f.self);
  else
    Append(menu, IDM_PAUSE, IDS_MENU_PAUSE, !f.self);
  Append(menu, IDM_PAGE_OUT, IDS_MENU_PAGE_OUT, TRUE);
  Separator(menu);
  HMENU priority = BuildPriorityMenu(f);
  AppendMenuW(menu, MF_POPUP | MF_STRING | (priority ? 0 : MF_GRAYED), reinterpret_cast<UINT_PTR>(priority),
              g_langModule.GetLangString(IDS_MENU_PRIORITY));
  Separator(menu);
  const BOOL several = f.windows > 1;
  Append(menu, IDM_CLOSE_WINDOW, several ? IDS_MENU_CLOSE_WINDOWS : IDS_MENU_CLOSE_WINDOW, f.windows > 0);
  Append(menu, IDM_BRING_TO_FRONT, several ? IDS_MENU_FRONT_WINDOWS : IDS_MENU_FRONT_WINDOW, f.windows > 0);
  Separator(menu);
  Append(menu, IDM_OPEN_FOLDER, IDS_MENU_OPEN_FOLDER, TRUE);
  Separator(menu);
  Append(menu, IDM_TERMINATE, IDS_MENU_TERMINATE, TRUE);
  Append(menu, IDM_RESTART, IDS_MENU_RESTART, !f.emptyCommandLine && !f.self);
  Separator(menu);
  Append(menu, IDM_PROPERTIES, IDS_MENU_PROPERTIES, TRUE);
  SetMenuDefaultItem(menu, IDM_PROPERTIES, FALSE);
  return menu;
}

namespace {
// The menu put in last and what it was built from: its items follow from the
// facts alone.
HMENU g_builtBar, g_builtMenu;
PROCESSMENUFACTS g_builtFacts;
bool SameFacts(const PROCESSMENUFACTS& a, const PROCESSMENUFACTS& b) {
  return a.listed == b.listed && a.self == b.self && a.paused == b.paused && a.priorityClass == b.priorityClass &&
         a.windows == b.windows && a.emptyCommandLine == b.emptyCommandLine;
}
}  // namespace

BOOL ReplaceProcessMenu(HMENU bar, const PROCESSMENUFACTS& facts) {
  if (!bar || GetMenuItemCount(bar) <= kProcessMenuPosition) return FALSE;
  if (g_builtMenu && bar == g_builtBar && GetSubMenu(bar, kProcessMenuPosition) == g_builtMenu &&
      SameFacts(facts, g_builtFacts))
    return FALSE;
  HMENU menu = BuildProcessMenu(facts);
  if (!menu) return FALSE;
  AppendFindObjectItem(menu);
  wchar_t title[128];
  quarl::CopyW(title, 128, g_langModule.GetLangString(IDS_MENU_PROCESS));
  // The title keeps the template's mnemonic.
  wchar_t current[128] = L"";
  if (GetMenuStringW(bar, kProcessMenuPosition, current, 128, MF_BYPOSITION) > 0) quarl::CopyW(title, 128, current);
  if (!InsertMenuW(bar, kProcessMenuPosition, MF_BYPOSITION | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(menu),
                   title)) {
    DestroyMenu(menu);
    return FALSE;
  }
  // The popup now after the new one is the one replaced.
  HMENU old = GetSubMenu(bar, kProcessMenuPosition + 1);
  RemoveMenu(bar, kProcessMenuPosition + 1, MF_BYPOSITION);
  if (old) DestroyMenu(old);
  g_builtBar = bar;
  g_builtMenu = menu;
  g_builtFacts = facts;
  return TRUE;
}

void ForgetProcessMenu() {
  g_builtBar = nullptr;
  g_builtMenu = nullptr;
}

}  // namespace larkon
