#include "larkon/shell/mainwindow.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "kinetra/procctl.h"
#include "larkon/shell/aboutdialog.h"
#include "larkon/shell/buttonrenderer.h"
#include "larkon/shell/finddialog.h"
#include "larkon/shell/icontable.h"
#include "larkon/shell/listextras.h"
#include "larkon/shell/mainoptions.h"
#include "larkon/shell/mainthreads.h"
#include "larkon/shell/optionsdialog.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/processactions.h"
#include "larkon/shell/processcommands.h"
#include "larkon/shell/processmenu.h"
#include "larkon/shell/processnotes.h"
#include "larkon/shell/rundialog.h"
#include "larkon/shell/perfwindow.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/statusbar.h"
#include "larkon/shell/taskmgrreplace.h"
#include "larkon/shell/taskpanel.h"
#include "larkon/shell/toolbar.h"
#include "larkon/shell/viewmenu.h"
#include "quarl/appinfo.h"
#include "quarl/base/procaddr.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "quarl/winhelpers.h"
#include "quarl/base/strfmt.h"
#include "dovrak/runtime.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

// Posted at the end of a menu loop: the commands the loop posted come first.
constexpr UINT WM_MENULOOP_DONE = WM_APP + 10;

// ---- window set-up --------------------------------------------------------------

void ApplyListLook(HWND dlg) {
  // Before Vista the list has no themed frame of its own.
  if (!MainWindowEnv().isVistaOrLater()) quarl::EmStaticEdge(dlg, IDC_PROCESS_LIST);
  using PFN = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  auto setTheme = quarl::BindProc<PFN>(LoadLibraryW(L"uxtheme.dll"), "SetWindowTheme");
  if (!setTheme) return;
  setTheme(GetDlgItem(dlg, IDC_PROCESS_LIST), L"Explorer", nullptr);
  setTheme(GetDlgItem(dlg, IDC_PROCESS_TREE), L"Explorer", nullptr);
}

// Set while the window itself changes rows or the selection state: the list
// view's notifications meanwhile are no pick of the user's.
BOOL g_changingRows;
// The rows' processes at the last refresh that could read the list, by PID.
std::vector<ROWPROCESS> g_shownProcesses;

// ---- the selection --------------------------------------------------------------
//
// The selected process is the one of the row the user last picked (before any
// pick, the one of the marked row, or of row 2). When it ends, its row goes at
// the next refresh and the list view leaves its selection mark at the same index,
// which then names the next row's process. The selection must not pass to a
// process the user never picked: it stays on the ended process (by ID and
// creation time), so that commands find no process, until the user picks a row.

ULONGLONG ShownCreation(DWORD pid, BOOL* shown) {
  auto it = std::lower_bound(g_shownProcesses.begin(), g_shownProcesses.end(), pid,
                             [](const ROWPROCESS& r, DWORD p) { return r.pid < p; });
  *shown = it != g_shownProcesses.end() && it->pid == pid;
  return *shown ? it->createdUtc : 0;
}

void RebuildProcessMenu(_MAINWINDOW* state, BOOL opening = FALSE);

// The image name of a listed process, the name of its note; empty for none.
void ImageNameOf(DWORD pid, wchar_t* buf, size_t cch) {
  buf[0] = 0;
  if (pid == kNoProcess) return;
  g_processList.HoldPasses();
  const int index = g_processList.GetItemByPID(pid);
  if (index >= 0)
    if (const wchar_t* name = g_processList.GetItemImageName(index)) quarl::CopyW(buf, cch, name);
  g_processList.ReleasePasses();
}

// The note and the Process menu follow the selection.
void SelectProcess(_MAINWINDOW* state, DWORD pid) {
  BOOL shown;
  ULONGLONG created = ShownCreation(pid, &shown);
  if (pid == state->selectedProcess && created == state->selectedCreated) return;
  state->selectedProcess = pid;
  state->selectedCreated = created;
  HWND notes = PanelNotesEdit();
  SaveEditedNote(notes, state->notesValueName);
  ImageNameOf(pid, state->notesValueName, 512);
  LoadNoteIntoEdit(notes, state->notesValueName);
  RebuildProcessMenu(state);
}

// Selection steps 1 to 3: the marked row's process.
void SelectMarkedRow(_MAINWINDOW* state) {
  EnsureSelectionMark(state->listView.listView);
  SelectProcess(state, GetSelectedProcessID(state->listView.listView));
}

// Nothing in the list stands for the ended process: no row stays highlighted and
// no mark names a row.
void HoldEndedSelection(_MAINWINDOW* state) {
  HWND lv = state->listView.listView;
  state->selectionEnded = TRUE;
  g_changingRows = TRUE;
  ListView_SetItemState(lv, -1, 0, LVIS_SELECTED);
  ListView_SetSelectionMark(lv, -1);
  g_changingRows = FALSE;
}

// After the window changed the rows (a refresh, a sort).
void RowsChanged(_MAINWINDOW* state, VIEWREFRESH& refresh) {
  // A list that could not be read changed nothing, and says nothing of the
  // selected process.
  if (refresh.skipped) return;
  g_shownProcesses.swap(refresh.shown);
  if (state->selectionEnded) return;
  const DWORD pid = state->selectedProcess;
  if (pid != kNoProcess) {
    BOOL shown;
    ULONGLONG created = ShownCreation(pid, &shown);
    // Gone, or its ID now names a younger process.
    if (!shown || (state->selectedCreated && created && created != state->selectedCreated)) {
      HoldEndedSelection(state);
      return;
    }
    if (!state->selectedCreated) state->selectedCreated = created;
    // The mark stays with the selected process's row wherever the rows moved.
    HWND lv = state->listView.listView;
    int row = FindProcessRow(lv, pid);
    if (row >= 0 && row != ListView_GetSelectionMark(lv)) ListView_SetSelectionMark(lv, row);
  }
  SelectMarkedRow(state);
}

// The panel shows the selection: an ended one leaves it as it was.
void RefreshPanel(_MAINWINDOW* state) {
  if (state->selectionEnded) return;
  RefreshTaskPanel(state->listView.processList, state->selectedProcess, state->selectedCreated);
}

// ---- the Process menu ---------------------------------------------------------------
//
// The menu is rebuilt at every refresh, but never while a menu is open: a
// refresh comes inside the menu's own loop, and the popup the user looks at
// would be destroyed under them. Commands take the process the menu was built
// for when it was opened.
//
// Its window count is the one fact that costs a walk over every top-level
// window (a round trip to the window server for each): it is counted when the
// selection moves to another process and when the menu bar is opened, which is
// the only time the user sees the count, not at every refresh.

BOOL g_inMenuLoop;
PROCESSREF g_menuRef = {kNoProcess, 0};  // the process of the Process menu
PROCESSREF g_loopRef = {kNoProcess, 0};  // the same, as it was when the menu loop began

// The selected process as a command takes it now.
PROCESSREF SelectedRef(_MAINWINDOW* state) { return ProcessRefOf(state->listView.processList, FindSelectedProcess(state)); }

struct WINDOWCOUNT {
  PROCESSREF ref;
  int windows;  // -1: not counted
};
WINDOWCOUNT g_counted = {{kNoProcess, 0}, -1};

// `opening`: the menu bar is being opened; the facts are read afresh, windows
// included, and the menu is built for the process selected now.
void RebuildProcessMenu(_MAINWINDOW* state, BOOL opening) {
  if ((g_inMenuLoop && !opening) || !state->window) return;
  const PROCESSREF ref = SelectedRef(state);
  const BOOL counted =
      !opening && g_counted.windows >= 0 && g_counted.ref.pid == ref.pid && g_counted.ref.created == ref.created;
  const PROCESSMENUFACTS facts =
      GatherProcessMenuFacts(state->listView.processList, ref.pid, counted ? g_counted.windows : -1);
  g_counted = {ref, facts.windows};
  const BOOL rebuilt = ReplaceProcessMenu(GetMenu(state->window), facts);
  g_menuRef = ref;
  if (opening) g_loopRef = ref;
  // The notebook's pause button says what it will do (unchanged with the menu).
  const TASKPANEL& panel = GetTaskPanel();
  if (rebuilt && panel.notebook) {
    wchar_t text[128];
    quarl::CopyW(text, 128, g_langModule.GetLangString(facts.paused ? IDS_RESUME_CAPTION : IDS_PAUSE_CAPTION));
    BRVT_SetDlgItemText(panel.notebook, IDC_NOTEBOOK_PAUSE, text);
  }
}

// Where a command's menu opens: below the panel control it came from.
BOOL BelowPanelControl(int id, POINT* at) {
  HWND control = GetDlgItem(GetTaskPanel().summary, id);
  if (!control) return FALSE;
  RECT rc;
  GetWindowRect(control, &rc);
  *at = {rc.left, rc.bottom};
  return TRUE;
}

// A process command: for the process of the Process menu when it came from that
// menu, else for the selected process as it is now.
void ProcessCommand(HWND dlg, _MAINWINDOW* state, UINT id, LPARAM source) {
  const PROCESSREF ref = !source && g_inMenuLoop ? g_loopRef : SelectedRef(state);
  POINT at;
  const POINT* where = nullptr;
  HWND owner = dlg;
  if ((id == IDM_FRONT_MENU || id == IDM_PRIORITY_MENU) && BelowPanelControl(int(id), &at)) {
    where = &at;
    if (id == IDM_PRIORITY_MENU) owner = GetTaskPanel().summary;
  }
  RunProcessCommand(owner, id, ref, where);
}

// A notification from the list view: the user may have picked a row.
void ListNotified(_MAINWINDOW* state) {
  if (g_changingRows) return;
  HWND lv = state->listView.listView;
  if (state->selectionEnded) {
    // Only a row the user selects ends the hold.
    int row = ListView_GetNextItem(lv, -1, LVNI_SELECTED);
    if (row < 0) return;
    ListView_SetSelectionMark(lv, row);
    state->selectionEnded = FALSE;
  }
  SelectMarkedRow(state);
}

// ---- list, sort, refresh rate, topmost -------------------------------------------

// A list refresh reads many getters; no pass may change the list between them.
// Without waitForPass a running pass is not waited for (the refresh is then
// skipped): the refresh right after it comes anyway.
VIEWREFRESH RefreshList(_MAINWINDOW* state, BOOL waitForPass) {
  TL_PROCESSLIST* list = state->listView.processList;
  VIEWREFRESH result = {};
  result.skipped = TRUE;
  if (waitForPass)
    list->HoldPasses();
  else if (!list->TryHoldPasses())
    return result;
  // New processes' icons join the image list here, on the thread that draws it.
  list->UpdateImageList();
  g_changingRows = TRUE;
  const ROWEXTRAS extras = CurrentRowExtras();
  result = RefreshProcessListView(&state->listView, LiveRowSource(list), regOptions.GetOptionBOOL(L"BlankZero", TRUE),
                                  &extras);
  g_changingRows = FALSE;
  list->ReleasePasses();
  return result;
}

// The language module's texts live in a small ring shared by all threads: a
// title is copied out before the items take further ones.
void ReplaceViewSubmenuTitled(_MAINWINDOW* state, int position, UINT title, HMENU submenu) {
  wchar_t text[128];
  quarl::CopyW(text, 128, g_langModule.GetLangString(title));
  ReplaceViewSubmenu(GetMenu(state->window), position, submenu, text);
  DrawMenuBar(state->window);
}

void RebuildSortMenu(_MAINWINDOW* state) {
  const _PROCESSLISTVIEW& lv = state->listView;
  ReplaceViewSubmenuTitled(state, 0, IDS_SORT_MENU, BuildSortMenu(lv.sortMode, lv.reverse));
}

void ChangeSort(_MAINWINDOW* state, DWORD mode, BOOL reverse) {
  state->listView.sortMode = mode;
  state->listView.reverse = reverse;
  HoldRowMarks(TRUE);
  VIEWREFRESH refresh = RefreshList(state, FALSE);
  HoldRowMarks(FALSE);
  RowsChanged(state, refresh);
  RebuildSortMenu(state);
}

void SetRefreshInterval(_MAINWINDOW* state, DWORD interval) {
  if (g_perfSource) g_perfSource->SetUpdateInterval(interval, interval / 2);
  if (state->listView.processList) state->listView.processList->SetUpdateInterval(interval);
  state->refreshInterval = interval;
  ReplaceViewSubmenuTitled(state, 1, IDS_RATE_MENU, BuildRateMenu(interval));
}

BOOL IsTopmost(HWND window) { return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

void PlaceTopmost(HWND window, BOOL on) {
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  SetWindowPos(window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, flags);
  if (IsTopmost(window) == (on ? TRUE : FALSE)) return;
  // Wine keeps a window's own pop-ups (its list's hidden tooltip, say) above
  // it, and makes the window topmost only when the window that follows the place
  // below them is topmost too. With no other topmost window around, a hidden one
  // stands in for that place for the moment of the move. Leaving the top, a
  // window that sits right above its owner (a properties window) is placed
  // after itself and stays where it is: a hidden window at the top of the
  // others gives it a place to go.
  HWND standIn = CreateWindowExW((on ? WS_EX_TOPMOST : 0) | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0,
                                 nullptr, nullptr, nullptr, nullptr);
  if (!standIn) return;
  if (on) {
    SetWindowPos(standIn, HWND_TOPMOST, 0, 0, 0, 0, flags);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, flags);
  } else {
    SetWindowPos(standIn, HWND_TOP, 0, 0, 0, 0, flags);
    SetWindowPos(window, standIn, 0, 0, 0, 0, flags);
  }
  DestroyWindow(standIn);
}

void SetTopmost(_MAINWINDOW* state, BOOL on) {
  HMENU view = GetSubMenu(GetMenu(state->window), 1);
  if (view)
    ModifyMenuW(view, 3, MF_BYPOSITION | MF_STRING | (on ? MF_CHECKED : MF_UNCHECKED), IDM_TOPMOST,
                g_langModule.GetLangString(IDS_TOPMOST));
  // A window the main window owns (a properties window) is kept above its owner:
  // it leaves the top only after the main window has, and joins it before.
  if (!on) PlaceTopmost(state->window, on);
  for (DWORD i = 0; i < state->registeredCount; ++i) PlaceTopmost(state->registered[i], on);
  if (on) PlaceTopmost(state->window, on);
}

// Commands whose windows or actions are not part of the program yet: their
// menu items, toolbar buttons and panel buttons are shown, but disabled. (None
// at present; the list may be empty.)
constexpr std::array<UINT, 0> kUnavailableCommands = {};

void SetUpMenu(_MAINWINDOW* state) {
  HMENU bar = GetMenu(state->window);
  for (UINT id : kUnavailableCommands) EnableMenuItem(bar, id, MF_BYCOMMAND | MF_GRAYED);
  RebuildSortMenu(state);
}

// ---- commands ---------------------------------------------------------------------

void OpenShell(HWND dlg, const wchar_t* target) {
  ShellExecuteW(dlg, nullptr, target, nullptr, nullptr, SW_SHOWNORMAL);
}

void OpenHelp(HWND dlg) {
  // The help file lies next to the program.
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) path[0] = 0;
  PathRemoveFileSpecW(path);
  wchar_t file[MAX_PATH];
  quarl::FormatW(file, MAX_PATH, path[0] ? L"%s\\%s" : L"%s%s", path, g_langModule.GetLangString(IDS_HELP_FILE));
  INT_PTR r = reinterpret_cast<INT_PTR>(ShellExecuteW(dlg, nullptr, file, nullptr, nullptr, SW_SHOWNORMAL));
  if (r <= 32) {
    wchar_t text[256], caption[128];
    quarl::CopyW(text, 256, g_langModule.GetLangString(IDS_HELP_MISSING));
    quarl::CopyW(caption, 128, g_langModule.GetLangString(IDS_HELP));
    MessageBoxW(dlg, text, caption, MB_OK | MB_ICONERROR);
  }
}

// A failed write leaves the option as it was.
void ToggleOption(const wchar_t* name, BOOL fallback) {
  regOptions.SetOptionBOOL(name, !regOptions.GetOptionBOOL(name, fallback));
}

BOOL OnCommand(HWND dlg, _MAINWINDOW* state, UINT id, LPARAM source) {
  if (IsProcessCommand(id)) {
    ProcessCommand(dlg, state, id, source);
    return TRUE;
  }
  _PROCESSLISTVIEW& lv = state->listView;
  DWORD mode = lv.sortMode;
  BOOL reverse = lv.reverse;
  if (ApplySortCommand(id, &mode, &reverse)) {
    ChangeSort(state, mode, reverse);
    return TRUE;
  }
  if (DWORD interval = RateCommandInterval(id)) {
    SetRefreshInterval(state, interval);
    return TRUE;
  }
  switch (id) {
    case IDM_CLOSE:
    case IDM_QUIT_ALT:
    case IDM_QUIT_ELEVATED:
      DestroyWindow(dlg);
      PostQuitMessage(id);
      return TRUE;
    case IDM_TOPMOST:
      SetTopmost(state, !IsTopmost(dlg));
      return TRUE;
    case IDM_SHOW_HIDE:
      ToggleMainWindow(dlg);
      return TRUE;
    case IDM_TRAY_PERF_WINDOW:
      ToggleOption(L"ShowTrayPerfWnd", TRUE);
      return TRUE;
    case IDM_STATUS_CPU_WINDOW:
      ToggleOption(L"StatusBarShowCPUPerf", TRUE);
      return TRUE;
    case IDM_STATUS_MEMORY_WINDOW:
      ToggleOption(L"StatusBarShowMemPerf", TRUE);
      return TRUE;
    case IDM_REQUEST_ELEVATION:
      ToggleOption(L"RequestElevation", FALSE);
      return TRUE;
    case IDM_LIMITED_OPTIONS:
      ShowLimitedAccessDialog(dlg);
      return TRUE;
    case IDM_RESUME_ALL:
      ResumeAllCommand(dlg);
      return TRUE;
    case IDM_REBOOT:
    case IDM_LOGOFF:
    case IDM_POWEROFF:
      SystemCommand(dlg, id);
      return TRUE;
    case IDM_HELP:
      OpenHelp(dlg);
      return TRUE;
    case IDM_LOADSENTRY:
      StartCompanion(kLoadGaugeFile);
      return TRUE;
    case IDM_HEAPSENTRY:
      StartCompanion(kHeapGaugeFile);
      return TRUE;
    case IDM_WEB:
      OpenShell(dlg, kMakerSite);
      return TRUE;
    case IDM_OPTIONS:
      ShowOptionsDialog(dlg);
      return TRUE;
    case IDM_NEW_TASK:
      OpenRunDialog(dlg);
      return TRUE;
    case IDM_INFO:
      ShowAboutDialog(dlg);
      return TRUE;
    case IDM_FIND_OBJECT:
      ShowFindDialog(dlg);
      return TRUE;
    case IDM_UPDATES:
      OpenShell(dlg, g_langModule.GetLangString(IDS_PRODUCT_PAGE));
      return TRUE;
    case IDM_LANGUAGE:
      // The language module keeps a value of its own for the next start; both
      // must name the new language, or the next run would mix two.
      quarl::LanguageSettingsDialog(dlg);
      if (DWORD stored = regOptions.GetOptionDWORD(L"LangID", 0)) g_langModule.SelectLanguage(stored);
      return TRUE;
  }
  return FALSE;
}

BOOL OnNotify(_MAINWINDOW* state, const NMHDR* hdr) {
  _PROCESSLISTVIEW& lv = state->listView;
  if (state->statusBar && hdr->hwndFrom == state->statusBar->bar) {
    if (hdr->code == NM_CLICK) StatusBarClicked(state->statusBar, DWORD(reinterpret_cast<const NMMOUSE*>(hdr)->dwItemSpec));
    return FALSE;
  }
  if (hdr->hwndFrom != lv.listView) return FALSE;
  LRESULT drawn;
  if (hdr->code == NM_CUSTOMDRAW &&
      ListCustomDraw(&lv, reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(hdr)), &drawn)) {
    SetWindowLongPtrW(state->window, DWLP_MSGRESULT, drawn);
    return TRUE;
  }
  // Painting notifications come by the row and never move the selection.
  if (hdr->code != NM_CUSTOMDRAW) {
    ListNotified(state);
    if (!g_changingRows && !state->selectionEnded && state->selectedProcess != GetTaskPanel().shownPid)
      RefreshPanel(state);
  }
  if (hdr->code == NM_RCLICK) {
    POINT at;
    GetCursorPos(&at);
    ShowProcessContextMenu(state->window, SelectedRef(state), at);
    return TRUE;
  }
  if (hdr->code == NM_DBLCLK) {
    // The panel's Properties button when there is a panel, else the command itself.
    if (HWND summary = GetTaskPanel().summary)
      PostMessageW(summary, WM_COMMAND, IDM_PROPERTIES, 0);
    else
      PostMessageW(state->window, WM_COMMAND, IDM_PROPERTIES, 0);
    return TRUE;
  }
  if (hdr->code == LVN_COLUMNCLICK) {
    DWORD mode = lv.sortMode;
    BOOL reverse = lv.reverse;
    if (ApplyColumnClick(reinterpret_cast<const NMLISTVIEW*>(hdr)->iSubItem, &mode, &reverse))
      ChangeSort(state, mode, reverse);
    return TRUE;
  }
  return FALSE;  // the control's defaults for everything else
}

void OnTimer(HWND dlg, _MAINWINDOW* state, UINT_PTR id) {
  if (id == kTimerHotKey) {
    auto down = MainWindowEnv().asyncKeyState;
    if ((down(VK_MENU) & 0x8000) && (down(VK_LCONTROL) & 0x8000) && (down(VK_F11) & 0x8000)) {
      ShowWindow(dlg, SW_SHOW);
      if (IsIconic(dlg)) {
        ShowWindow(dlg, SW_RESTORE);
        SetForegroundWindow(dlg);
      }
    }
  } else if (id == kTimerRearm) {
    SetTimer(dlg, kTimerRearm, EffectiveInterval(state->refreshInterval), nullptr);
  } else if (id == kTimerBalloonOff) {
    StatusBalloonOff(state->statusBar);
  }
}

// ---- window set-up --------------------------------------------------------------

void SetUpListView(_MAINWINDOW* state, HWND dlg, const MAINOPTIONS& options) {
  _PROCESSLISTVIEW& lv = state->listView;
  lv.processList = &g_processList;
  SetUpProcessListView(&lv, GetDlgItem(dlg, IDC_PROCESS_LIST), g_processList.GetImageList(),
                       options.haveColumns ? options.columns : nullptr);
  lv.sortMode = options.sortMode;
  lv.reverse = options.reverse;
  state->selectedProcess = kNoProcess;
  state->selectedCreated = 0;
  state->selectionEnded = FALSE;
}

BOOL OnInitDialog(HWND dlg, _MAINWINDOW* state) {
  state->window = dlg;
  state->registeredCount = 0;  // a new window has no followers yet
  g_hMainWnd = dlg;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  SetWindowTextW(dlg, quarl::GetAppNameFull());

  HINSTANCE inst = quarl::GetStoredInstance();
  HICON big = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(IDI_LARKON), IMAGE_ICON, 32, 32, 0));
  HICON small = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(IDI_LARKON), IMAGE_ICON, 16, 16, 0));
  SendMessageW(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));

  // The menu of the current language replaces the template's own.
  HMENU old = GetMenu(dlg);
  SetMenu(dlg, g_langModule.LoadLangMenu(IDM_MAIN));
  if (old) DestroyMenu(old);
  LoadIconTable();
  state->toolbar = CreateToolbar(dlg);
  ResetRowExtras();
  CreateSearchField(dlg);
  // The load images first: the status bar shows one of them too.
  SetUpTray(&g_tray, dlg);
  state->statusBar = CreateStatusBar(state, !g_fullAccess && MainWindowEnv().isVistaOrLater());
  state->cpuWindow = CreatePerfWindow(PERFKIND::Cpu, &g_cpuGraph);
  state->memWindow = CreatePerfWindow(PERFKIND::Memory, &g_memGraph);

  const MAINOPTIONS options = LoadMainOptions();
  SetUpListView(state, dlg, options);
  SetUpMenu(state);
  SetRefreshInterval(state, options.interval);
  UINT period = EffectiveInterval(state->refreshInterval);
  SetTimer(dlg, kTimerHotKey, period, nullptr);
  SetTimer(dlg, kTimerRearm, period, nullptr);
  SetTimer(dlg, kTimerIdle, period, nullptr);
  SetTimer(dlg, kTimerBalloonOff, 5000, nullptr);
  CreateTaskPanel(dlg);

  ApplyListLook(dlg);
  // A window stored minimised or hidden opens shown at its stored place.
  if (!quarl::RestoreWindowPlacement(dlg, L"MainWndPlacement", TRUE, FALSE))
    SetWindowPos(dlg, nullptr, 0, 0, kDefaultWidth, kDefaultHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  VIEWREFRESH refresh = RefreshList(state, TRUE);
  RowsChanged(state, refresh);
  ShowWindow(dlg, SW_SHOW);
  BringWindowToTop(dlg);
  SetTopmost(state, options.topmost);
  LayoutMainWindow(state);

  StartRefreshWorker(state);
  return TRUE;
}

void OnDestroy(HWND dlg, _MAINWINDOW* state) {
  for (UINT id : {kTimerHotKey, kTimerRearm, kTimerIdle, kTimerBalloonOff}) KillTimer(dlg, id);
  SaveEditedNote(PanelNotesEdit(), state->notesValueName);
  SaveMainOptions(state);
  DestroyTaskPanel();
  // The icon goes with the window; its images stay until the worker has ended.
  DeleteTray(&g_tray);
  DestroyPerfWindow(state->cpuWindow);
  DestroyPerfWindow(state->memWindow);
  for (WPARAM kind : {ICON_BIG, ICON_SMALL}) {
    HICON icon = reinterpret_cast<HICON>(SendMessageW(dlg, WM_SETICON, kind, 0));
    if (icon) DestroyIcon(icon);
  }
}

}  // namespace

INT_PTR CALLBACK MainDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  auto state = reinterpret_cast<_MAINWINDOW*>(GetWindowLongPtrW(dlg, GWLP_USERDATA));
  if (msg == WM_INITDIALOG) return OnInitDialog(dlg, reinterpret_cast<_MAINWINDOW*>(lp));
  if (!state) return FALSE;
  if (msg == taskbarCreated && taskbarCreated) {
    TrayTaskbarCreated(&g_tray);
    return TRUE;
  }
  switch (msg) {
    case WM_STATUS_MOUSE:
      if (wp == kStatusMouseMove) StatusBarMouseMove(state->statusBar, lp);
      return TRUE;
    case WM_TRAYNOTIFY:
      TrayNotified(&g_tray, state, LOWORD(lp));
      return TRUE;
    case WM_CPU_STEP:
      SetTrayCpuStep(&g_tray, int(wp));
      return TRUE;
    case WM_MOVE:
      StatusBarMoved(state->statusBar);
      return FALSE;
    case WM_ACTIVATEAPP:
      if (!wp) StatusBalloonOff(state->statusBar);
      return FALSE;
    case WM_REFRESH:
      if (wp != kRefreshMarker) return FALSE;  // DM_GETDEFID and the like
      RefreshViews(state);
      return TRUE;
    case WM_SIZE:
      // Hidden only while the tray icon is there to bring it back.
      if (wp == SIZE_MINIMIZED && regOptions.GetOptionBOOL(L"HideWhenMinimized", FALSE) &&
          regOptions.GetOptionBOOL(L"ShowTrayIcon", TRUE))
        ShowWindow(dlg, SW_HIDE);
      LayoutMainWindow(state);
      return TRUE;
    case WM_SIZING:
      LimitMainSizing(wp, reinterpret_cast<RECT*>(lp));
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_TIMER:
      OnTimer(dlg, state, wp);
      return TRUE;
    case WM_NOTIFY:
      return OnNotify(state, reinterpret_cast<const NMHDR*>(lp));
    case WM_DRAWITEM:
      return DrawOwnerButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
    case WM_COMMAND:
      if (LOWORD(wp) == IDC_SEARCH_FIELD && lp) {
        if (HIWORD(wp) == EN_CHANGE) SearchTextChanged(state);
        return TRUE;
      }
      return OnCommand(dlg, state, LOWORD(wp), lp);
    case WM_ENTERMENULOOP:
      g_inMenuLoop = TRUE;
      g_loopRef = g_menuRef;
      return TRUE;
    case WM_INITMENU:
      // Before any of the bar's menus opens: its Process menu is made current.
      if (reinterpret_cast<HMENU>(wp) == GetMenu(dlg)) RebuildProcessMenu(state, TRUE);
      return TRUE;
    case WM_EXITMENULOOP:
      PostMessageW(dlg, WM_MENULOOP_DONE, 0, 0);
      return TRUE;
    case WM_MENULOOP_DONE:
      g_inMenuLoop = FALSE;
      RebuildProcessMenu(state);
      return TRUE;
    case WM_FIND_PICK:
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, PickFoundProcess(state, *reinterpret_cast<const FINDPICK*>(lp)));
      return TRUE;
    case WM_PROPERTIES_OPENED:
      RegisterFollower(state->registered, &state->registeredCount, reinterpret_cast<HWND>(wp));
      return TRUE;
    case WM_PROPERTIES_CLOSED:
      UnregisterFollower(state->registered, &state->registeredCount, reinterpret_cast<HWND>(wp));
      return TRUE;
    case WM_NOTE_SAVED:
      TakeStoredNote(PanelNotesEdit(), state->notesValueName, reinterpret_cast<const wchar_t*>(wp),
                     reinterpret_cast<const wchar_t*>(lp));
      return TRUE;
    case WM_QUERYENDSESSION:
      // Once the session ends the system ends the process without a destroy:
      // what closing would store is stored now, and again when the end is sure.
      SaveEditedNote(PanelNotesEdit(), state->notesValueName);
      SaveMainOptions(state);
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_ENDSESSION:
      if (wp) {
        SaveEditedNote(PanelNotesEdit(), state->notesValueName);
        SaveMainOptions(state);
      }
      return TRUE;
    case WM_DESTROY:
      OnDestroy(dlg, state);
      // Its menus go with it; a later window's handles may take their values.
      ForgetProcessMenu();
      g_counted = {{kNoProcess, 0}, -1};
      return TRUE;
  }
  return FALSE;
}

void LayoutMainWindow(_MAINWINDOW* state) {
  HWND dlg = state->window;
  if (!dlg) return;
  RECT rc;
  GetClientRect(dlg, &rc);
  SetWindowPos(GetDlgItem(dlg, IDC_PROCESS_TREE), nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
  LayoutToolbar(state->toolbar);
  LayoutSearchField(dlg, IsToolbar(state->toolbar) ? state->toolbar->window : nullptr);
  LayoutStatusBar(state->statusBar, rc.right - rc.left);
  const BOOL havePanel = GetTaskPanel().container != nullptr;
  MAINLAYOUT layout = ComputeMainLayout(rc, ToolbarHeight(state->toolbar), havePanel);
  const PLACE& l = layout.list;
  SetWindowPos(state->listView.listView, nullptr, l.x, l.y, l.cx > 0 ? l.cx : 0, l.cy > 0 ? l.cy : 0,
               SWP_NOZORDER | SWP_NOACTIVATE);
  PlaceTaskPanel(layout.panel, layout.showPanel, layout.showPanelRight);
}

BOOL IsCommandUnavailable(UINT command) {
  for (UINT id : kUnavailableCommands)
    if (id == command) return TRUE;
  return FALSE;
}

struct PAUSEMEMO {
  BOOL active, known;
  DWORD pid;
  ULONGLONG created;
  BOOL paused;
};
PAUSEMEMO g_pauseMemo;

BOOL IsProcessPausedNow(DWORD pid, ULONGLONG created) {
  PAUSEMEMO& m = g_pauseMemo;
  if (m.active && m.known && m.pid == pid && m.created == created) return m.paused;
  const BOOL paused = PRM_IsProcessSuspendedSince(pid, FILETIME{DWORD(created), DWORD(created >> 32)});
  if (m.active) m = {TRUE, TRUE, pid, created, paused};
  return paused;
}

void RefreshViews(_MAINWINDOW* state) {
  // A modal loop inside a refresh (a menu, a dialog) may be asked for the next
  // one: never a refresh within a refresh.
  static BOOL refreshing;
  if (refreshing) return;
  refreshing = TRUE;
  // Commands between refreshes change pause records: the memo lives for one
  // refresh only.
  g_pauseMemo = {TRUE, FALSE, 0, 0, FALSE};
  VIEWREFRESH refresh = RefreshList(state, TRUE);
  RowsChanged(state, refresh);
  RefreshPanel(state);
  RebuildProcessMenu(state);
  if (g_perfSource)
    RefreshStatusBar(state->statusBar, g_perfSource->GetSystemProcessCount(), g_perfSource->GetSystemProcessorUsage(),
                     g_perfSource->GetSystemCommitChargeTotalKB());
  g_pauseMemo = {};
  refreshing = FALSE;
  MainWindowEnv().refreshed();
}

DWORD FindSelectedProcess(_MAINWINDOW* state) {
  TL_PROCESSLIST* list = state->listView.processList;
  if (state->selectionEnded || state->selectedProcess == kNoProcess || !list) return kNoProcess;
  list->HoldPasses();
  int index = list->GetItemByPID(state->selectedProcess);
  ULONGLONG created = index >= 0 ? ProcessCreatedUtc(list, index) : 0;
  list->ReleasePasses();
  if (index < 0 || (state->selectedCreated && created && created != state->selectedCreated)) return kNoProcess;
  return state->selectedProcess;
}

}  // namespace larkon
