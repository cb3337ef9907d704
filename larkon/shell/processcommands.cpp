#include "larkon/shell/processcommands.h"

#include "larkon/inspect/handleviews.h"
#include "larkon/inspect/memviewer.h"
#include "larkon/inspect/networkview.h"
#include "larkon/inspect/propertieswindow.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/panelrules.h"
#include "larkon/shell/processactions.h"
#include "larkon/shell/processmenu.h"
#include "larkon/shell/processwindows.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellui.h"
#include "resources/larkon_ids.h"

namespace larkon {

BOOL IsProcessCommand(UINT command) {
  switch (command) {
    case IDM_TERMINATE:
    case IDM_RESUME:
    case IDM_PAUSE:
    case IDM_OPEN_FOLDER:
    case IDM_PAGE_OUT:
    case IDM_RESTART:
    case IDM_BRING_TO_FRONT:
    case IDM_CLOSE_WINDOW:
    case IDM_FRONT_MENU:
    case IDM_PRIORITY_MENU:
    case IDM_PROPERTIES:
    case IDM_HANDLES:
    case IDM_MEMORY_VIEWER:
    case IDM_NETWORK:
      return TRUE;
  }
  return PriorityOfCommand(command) != 0;
}

void RunProcessCommand(HWND owner, UINT command, const PROCESSREF& ref, const POINT* at) {
  if (IsCommandUnavailable(command)) return;
  if (PriorityOfCommand(command)) {
    PriorityCommand(owner, ref, command);
    return;
  }
  switch (command) {
    case IDM_TERMINATE:
      TerminateProcessCommand(owner, ref);
      break;
    case IDM_RESUME:
    case IDM_PAUSE:
      PauseOrResumeCommand(owner, ref);
      break;
    case IDM_PAGE_OUT:
      PageOutCommand(owner, ref);
      break;
    case IDM_RESTART:
      RestartCommand(owner, ref);
      break;
    case IDM_OPEN_FOLDER:
      OpenFolderCommand(ref);
      break;
    case IDM_PROPERTIES:
      if (ref.pid != kNoProcess) OpenProcessProperties(ref.pid, ref.created, owner, g_mainWindow.window);
      break;
    case IDM_NETWORK:
      if (ref.pid != kNoProcess) OpenNetworkWindow(ref.pid, ref.created, owner);
      break;
    case IDM_HANDLES:
      if (ref.pid != kNoProcess) OpenHandleListWindow(ref.pid, owner);
      break;
    case IDM_MEMORY_VIEWER:
      if (ref.pid != kNoProcess) OpenMemoryViewer(ref.pid, ref.created, owner);
      break;
    case IDM_BRING_TO_FRONT:
    case IDM_FRONT_MENU:
      BringProcessToFront(owner, ref, at);
      break;
    case IDM_CLOSE_WINDOW:
      CloseProcessWindow(owner, ref, at);
      break;
    case IDM_PRIORITY_MENU: {
      POINT pt;
      if (at)
        pt = *at;
      else
        GetCursorPos(&pt);
      ShowPriorityMenu(owner, ref, pt);
      break;
    }
  }
}

void ShowProcessContextMenu(HWND owner, const PROCESSREF& ref, POINT at) {
  HMENU menu = BuildProcessMenu(GatherProcessMenuFacts(&g_processList, ref.pid));
  if (!menu) return;
  const UINT chosen = TrackMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, owner);
  DestroyMenu(menu);
  if (chosen) RunProcessCommand(owner, chosen, ref, nullptr);
}

void ShowPriorityMenu(HWND owner, const PROCESSREF& ref, POINT at) {
  HMENU menu = BuildPriorityMenu(GatherProcessMenuFacts(&g_processList, ref.pid));
  if (!menu) return;
  const UINT chosen = TrackMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, owner);
  DestroyMenu(menu);
  if (chosen) RunProcessCommand(owner, chosen, ref, nullptr);
}

}  // namespace larkon
