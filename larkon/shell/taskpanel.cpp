#include "larkon/shell/taskpanel.h"

#include <commctrl.h>

#include "dovrak/runtime.h"
#include "dovrak/skyren.h"
#include "kinetra/processlist.h"
#include "kinetra/procctl.h"
#include "larkon/shell/buttonrenderer.h"
#include "larkon/shell/icontable.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/panelrules.h"
#include "larkon/shell/processlistview.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellui.h"
#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {
namespace {

TASKPANEL g_panel;

const UINT kTabCommands[kPanelPages] = {IDC_TAB_PERFORMANCE, IDC_TAB_GENERAL, IDC_TAB_NOTES, IDC_TAB_MEMORY};
const UINT kPageDialogs[kPanelPages] = {IDD_PAGE_PERFORMANCE, IDD_PAGE_GENERAL, IDD_PAGE_NOTES, IDD_PAGE_MEMORY};
constexpr int kPerformancePage = 0, kGeneralPage = 1, kNotesPage = 2;

HFONT g_notesFont;

// An icon a static shows, as the panel's own copy: the list destroys a process's
// icons one pass after the process ended, and a static keeps drawing the handle
// it was given. The copy is made again only when the process or the list's
// icon changed.
struct ICONCOPY {
  DWORD pid;
  ULONGLONG created;
  HICON source;
  HICON copy;
};
ICONCOPY g_processIcon, g_parentIcon;

void SetIconCopy(ICONCOPY* slot, HWND dialog, int id, DWORD pid, ULONGLONG created, HICON source) {
  if (slot->copy && slot->pid == pid && slot->created == created && slot->source == source) return;
  HICON copy = source ? CopyIcon(source) : nullptr;
  SendDlgItemMessageW(dialog, id, STM_SETICON, reinterpret_cast<WPARAM>(copy), 0);
  if (slot->copy) DestroyIcon(slot->copy);
  *slot = {pid, created, source, copy};
}

void FreeIconCopy(ICONCOPY* slot) {
  if (slot->copy) DestroyIcon(slot->copy);
  *slot = {};
}

void SetButtonIcon(HWND dialog, int id, UINT icon) {
  SendDlgItemMessageW(dialog, id, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(TableIcon(icon)));
}
void SetStaticIcon(HWND dialog, int id, UINT icon) {
  SendDlgItemMessageW(dialog, id, STM_SETICON, reinterpret_cast<WPARAM>(TableIcon(icon)), 0);
}

// A process command of a panel button goes to the main window, which carries
// out every process command for the selected process alike; the button is the
// command's source.
void Forward(HWND dialog, WPARAM wp, LPARAM lp) {
  HWND main = GetAncestor(dialog, GA_ROOT);
  if (main && main != dialog) SendMessageW(main, WM_COMMAND, wp, lp);
}

// The buttons whose commands the program does not carry out yet are disabled.
void EnableByCommand(HWND dialog, int id) { EnableWindow(GetDlgItem(dialog, id), !IsCommandUnavailable(UINT(id))); }

// ---- the container ----------------------------------------------------------------

INT_PTR CALLBACK ContainerProc(HWND, UINT msg, WPARAM, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_SIZE: {
      const PANELLAYOUT l = ComputePanelLayout(LOWORD(lp), HIWORD(lp));
      const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
      if (g_panel.summary)
        SetWindowPos(g_panel.summary, nullptr, l.summary.x, l.summary.y, l.summary.cx, l.summary.cy, flags);
      if (g_panel.notebook)
        SetWindowPos(g_panel.notebook, nullptr, l.notebook.x, l.notebook.y, l.notebook.cx, l.notebook.cy, flags);
      return TRUE;
    }
    case WM_COMMAND:
      return TRUE;  // the panel never ends itself (2, 8 and the like)
  }
  return FALSE;
}

// ---- the summary (181) ------------------------------------------------------------

void InitSummary(HWND dlg) {
  quarl::Embold(dlg, IDC_PANEL_NAME);
  quarl::Embold(dlg, IDC_PANEL_PROPERTIES);
  SetButtonIcon(dlg, IDC_PANEL_PROPERTIES, IDI_PROPERTIES);
  SetButtonIcon(dlg, IDC_PANEL_FRONT, IDI_FRONT);
  SetButtonIcon(dlg, IDC_PANEL_PAUSE, IDI_PAUSE);
  SetStaticIcon(dlg, IDC_PANEL_CPU_ICON, IDI_CPU);
  SetStaticIcon(dlg, IDC_PANEL_MEMORY_ICON, IDI_MEMORY);
  SetStaticIcon(dlg, IDC_PANEL_PRIORITY_ICON, IDI_PRIORITY);
  SetStaticIcon(dlg, IDC_PANEL_USER_ICON, IDI_USER);
  for (int id : {IDC_PANEL_PROPERTIES, IDC_PANEL_FRONT, IDC_PANEL_PAUSE}) EnableByCommand(dlg, id);
}

INT_PTR CALLBACK SummaryProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // The priority is a link once its menu is something the program carries out.
  if (!IsCommandUnavailable(IDM_PRIORITY_MENU)) {
    if (LRESULT brush = SKRN_HandleStaticLink(dlg, IDC_PANEL_PRIORITY, msg, wp, lp)) return INT_PTR(brush);
  }
  switch (msg) {
    case WM_INITDIALOG:
      InitSummary(dlg);
      return TRUE;
    case WM_DRAWITEM:
      return DrawOwnerButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDCANCEL:
        case 8:
          return TRUE;  // ending a program-wide child would leave its handle dangling
        case IDC_PANEL_PROPERTIES:
        case IDC_PANEL_FRONT:
        case IDC_PANEL_PRIORITY:
        case IDC_PANEL_PAUSE:
          // A link's click comes without a control: the link itself is the source.
          Forward(dlg, wp, lp ? lp : reinterpret_cast<LPARAM>(GetDlgItem(dlg, LOWORD(wp))));
          return TRUE;
      }
      return TRUE;
  }
  return FALSE;
}

// ---- the notebook (184) -----------------------------------------------------------

// The widths the template gives the tabs and the action buttons, before any
// layout narrowed them.
int g_tabWidths[3], g_actionWidths[2];
const int kLaidOutTabs[3] = {IDC_TAB_PERFORMANCE, IDC_TAB_GENERAL, IDC_TAB_NOTES};
const int kActions[2] = {IDC_NOTEBOOK_TERMINATE, IDC_NOTEBOOK_PAUSE};

int WidthOf(HWND dlg, int id) {
  RECT rc;
  GetWindowRect(GetDlgItem(dlg, id), &rc);
  return rc.right - rc.left;
}

// Places a row of buttons from x at their template widths, or all of one width
// that shares `room` when those do not fit.
void LayoutRow(HWND dlg, const int* ids, const int* widths, int count, int x, int y, int room) {
  int total = 0;
  for (int i = 0; i < count; ++i) total += widths[i] + (i ? 1 : 0);
  for (int i = 0; i < count; ++i) {
    const int w = total <= room ? widths[i] : (room - (count - 1)) / count;
    HWND button = GetDlgItem(dlg, ids[i]);
    RECT rc;
    GetWindowRect(button, &rc);
    SetWindowPos(button, nullptr, x, y, w > 0 ? w : 0, rc.bottom - rc.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    x += w + 1;
  }
}

// The tabs on top, the two action buttons at the bottom right, the pages between.
// A notebook too narrow for the buttons' own widths shares its width among them.
void LayoutNotebook(HWND dlg, int width, int height) {
  RECT rc;
  GetWindowRect(GetDlgItem(dlg, IDC_TAB_PERFORMANCE), &rc);
  const int tabHeight = rc.bottom - rc.top;
  GetWindowRect(GetDlgItem(dlg, IDC_NOTEBOOK_TERMINATE), &rc);
  const int buttonHeight = rc.bottom - rc.top;
  LayoutRow(dlg, kLaidOutTabs, g_tabWidths, 3, 0, 0, width);
  const int actions = g_actionWidths[0] + 1 + g_actionWidths[1];
  const int x = actions <= width ? width - actions : 0;
  LayoutRow(dlg, kActions, g_actionWidths, 2, x, height - buttonHeight, width);
  const int top = tabHeight + 2;
  const int pageHeight = height - top - buttonHeight - 2;
  for (HWND page : g_panel.pages)
    if (page)
      SetWindowPos(page, nullptr, 0, top, width, pageHeight > 0 ? pageHeight : 0, SWP_NOZORDER | SWP_NOACTIVATE);
}

void InitNotebook(HWND dlg) {
  for (int i = 0; i < 3; ++i) g_tabWidths[i] = WidthOf(dlg, kLaidOutTabs[i]);
  for (int i = 0; i < 2; ++i) g_actionWidths[i] = WidthOf(dlg, kActions[i]);
  quarl::Embold(dlg, IDC_PANEL_PROPERTIES);
  SetButtonIcon(dlg, IDC_TAB_PERFORMANCE, IDI_GRAPH);
  SetButtonIcon(dlg, IDC_TAB_GENERAL, IDI_INFO);
  SetButtonIcon(dlg, IDC_TAB_NOTES, IDI_NOTES);
  SetButtonIcon(dlg, IDC_TAB_MEMORY, IDI_MEMORY);
  SetButtonIcon(dlg, IDC_NOTEBOOK_TERMINATE, IDI_TERMINATE);
  SetButtonIcon(dlg, IDC_NOTEBOOK_PAUSE, IDI_PAUSE);
  SetButtonIcon(dlg, IDC_PANEL_PROPERTIES, IDI_PROPERTIES);
  for (int id : {IDC_NOTEBOOK_TERMINATE, IDC_NOTEBOOK_PAUSE}) EnableByCommand(dlg, id);
}

INT_PTR CALLBACK NotebookProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      InitNotebook(dlg);
      return TRUE;
    case WM_SIZE:
      LayoutNotebook(dlg, LOWORD(lp), HIWORD(lp));
      return TRUE;
    case WM_DRAWITEM:
      return DrawOwnerButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_TAB_PERFORMANCE:
        case IDC_TAB_GENERAL:
        case IDC_TAB_NOTES:
        case IDC_TAB_MEMORY:
          ShowPanelPage(LOWORD(wp));
          return TRUE;
        case IDC_NOTEBOOK_TERMINATE:
        case IDC_NOTEBOOK_PAUSE:
        case IDC_PANEL_PROPERTIES:
          Forward(dlg, wp, lp);
          return TRUE;
      }
      return TRUE;
  }
  return FALSE;
}

// ---- the pages ----------------------------------------------------------------------

// The graph of the selected process, on the control's draw request (main
// thread): passes are held off, so that no pass retires the item meanwhile.
void DrawGraphRequest(const DRAWITEMSTRUCT* item) {
  TL_PROCESSLIST* list = g_mainWindow.listView.processList;
  if (!list || g_mainWindow.selectionEnded || g_mainWindow.selectedProcess == kNoProcess) {
    FillRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return;
  }
  list->HoldPasses();
  if (!DrawPanelGraph(list, g_mainWindow.selectedProcess, g_mainWindow.selectedCreated, item->hDC))
    FillRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  list->ReleasePasses();
}

INT_PTR CALLBACK PerformancePageProc(HWND dlg, UINT msg, WPARAM, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_SIZE:
      SetWindowPos(GetDlgItem(dlg, IDC_PERF_GRAPH), nullptr, 0, 0, LOWORD(lp), HIWORD(lp),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    case WM_DRAWITEM: {
      auto item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (item->CtlID != IDC_PERF_GRAPH) return FALSE;
      DrawGraphRequest(item);
      return TRUE;
    }
    case WM_COMMAND:
      return TRUE;
  }
  return FALSE;
}

HBRUSH GeneralBrush() { return GetSysColorBrush(COLOR_BTNHIGHLIGHT); }

// The path's menu: the path itself (not a command), then the folder's command,
// which follows the main window's dispatch.
void PathMenu(HWND dlg) {
  wchar_t path[1024] = L"";
  GetDlgItemTextW(dlg, IDC_GENERAL_PATH, path, 1024);
  if (!path[0]) return;
  wchar_t item[2048];
  DoubleAmpersands(path, item, 2048);
  wchar_t folder[256];
  quarl::CopyW(folder, 256, g_langModule.GetLangString(IDS_OPEN_FOLDER));
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, item);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING | (IsCommandUnavailable(IDM_OPEN_FOLDER) ? MF_GRAYED : 0), IDM_OPEN_FOLDER, folder);
  RECT rc;
  GetWindowRect(GetDlgItem(dlg, IDC_GENERAL_PATH), &rc);
  HWND main = GetAncestor(dlg, GA_ROOT);
  UINT chosen = TrackMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, rc.left, rc.bottom, main);
  DestroyMenu(menu);
  if (chosen) SendMessageW(main, WM_COMMAND, chosen, reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_GENERAL_PATH)));
}

INT_PTR CALLBACK GeneralPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (SKRN_HandleStaticLink(dlg, IDC_GENERAL_PATH, msg, wp, lp) && msg == WM_CTLCOLORSTATIC) {
    // The link keeps its colour on the page's background.
    SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNHIGHLIGHT));
    return INT_PTR(GeneralBrush());
  }
  switch (msg) {
    case WM_INITDIALOG:
      SetStaticIcon(dlg, IDC_GENERAL_PATH_ICON, IDI_FOLDER);
      SetStaticIcon(dlg, IDC_GENERAL_START_ICON, IDI_CLOCK);
      return TRUE;
    case WM_SIZE:
      // The texts end inside the page's frame.
      for (int id : {IDC_GENERAL_PATH, IDC_GENERAL_START, IDC_GENERAL_PARENT}) {
        HWND text = GetDlgItem(dlg, id);
        RECT rc;
        GetWindowRect(text, &rc);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&rc), 2);
        const int w = LOWORD(lp) - 4 - rc.left;
        SetWindowPos(text, nullptr, 0, 0, w > 0 ? w : 0, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return TRUE;
    case WM_CTLCOLORDLG:
      return INT_PTR(GeneralBrush());
    case WM_CTLCOLORSTATIC:
      SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNHIGHLIGHT));
      return INT_PTR(GeneralBrush());
    case WM_SHOWWINDOW:
      if (wp) InvalidateRect(dlg, nullptr, TRUE);
      return FALSE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dlg, &ps);
      RECT rc;
      GetClientRect(dlg, &rc);
      FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW));
      EndPaint(dlg, &ps);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDC_GENERAL_PATH) PathMenu(dlg);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK NotesPageProc(HWND dlg, UINT msg, WPARAM, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      if (!g_notesFont)
        g_notesFont = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New");
      SendDlgItemMessageW(dlg, IDC_NOTES_EDIT, WM_SETFONT, reinterpret_cast<WPARAM>(g_notesFont), FALSE);
      SendDlgItemMessageW(dlg, IDC_NOTES_EDIT, EM_SETLIMITTEXT, kNoteChars, 0);
      return TRUE;
    case WM_SIZE:
      SetWindowPos(GetDlgItem(dlg, IDC_NOTES_EDIT), nullptr, 0, 0, LOWORD(lp), HIWORD(lp),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    case WM_COMMAND:
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK MemoryPageProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      quarl::Embold(dlg, IDC_MEMORY_LABEL);
      SetStaticIcon(dlg, IDC_MEMORY_ICON, IDI_MEMORY);
      return TRUE;
    case WM_COMMAND:
      return TRUE;
  }
  return FALSE;
}

const DLGPROC kPageProcs[kPanelPages] = {PerformancePageProc, GeneralPageProc, NotesPageProc, MemoryPageProc};

// ---- the refresh ----------------------------------------------------------------------

// What the panel shows of one process, copied out of the list while no pass runs.
struct PANELFACTS {
  wchar_t displayName[512];
  wchar_t company[512];
  wchar_t path[1024];
  DWORD cpu;
  ULONGLONG ram;
  DWORD priority;
  BOOL haveUser;
  wchar_t user[256];
  SYSTEMTIME started;
  BOOL parentListed;
  DWORD parentPid;
  ULONGLONG parentCreated;
  wchar_t parentName[512];
};

const wchar_t* Text(const wchar_t* s) { return s ? s : L""; }

// The panel's controls by dialog and ID, looked up once: each lookup is a trip
// to the window server, and a refresh writes a dozen of them. The controls live
// as long as the panel; the table belongs to the window's thread.
struct CONTROLSLOT {
  HWND dialog;
  int id;
  HWND control;
};
CONTROLSLOT g_controls[48];
int g_controlCount;

HWND PanelControl(HWND dialog, int id) {
  for (int i = 0; i < g_controlCount; ++i)
    if (g_controls[i].dialog == dialog && g_controls[i].id == id) return g_controls[i].control;
  HWND c = GetDlgItem(dialog, id);
  if (c && g_controlCount < int(sizeof g_controls / sizeof g_controls[0])) g_controls[g_controlCount++] = {dialog, id, c};
  return c;
}

void SetText(HWND dialog, int id, const wchar_t* text) { BRVT_SetWindowText(PanelControl(dialog, id), text); }

// A window is shown or hidden only when that changes its own state. Its own
// style bit tells, not IsWindowVisible: on a page that is not shown every
// control counts as hidden, and each refresh would show it again.
void ShowOwn(HWND w, BOOL show) {
  if (!w) return;
  const BOOL shown = (GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE) != 0;
  if (shown != (show != 0)) ShowWindow(w, show ? SW_SHOWNA : SW_HIDE);
}

void ShowItem(HWND dialog, int id, BOOL show) { ShowOwn(PanelControl(dialog, id), show); }

}  // namespace

BOOL CreateTaskPanel(HWND mainWindow) {
  g_controlCount = 0;
  g_panel = TASKPANEL{};
  g_panel.shownPid = kNoProcess;
  g_panel.container = g_langModule.LoadDialog(IDD_PANEL_CONTAINER, mainWindow, ContainerProc);
  if (!g_panel.container) return FALSE;
  g_panel.summary = g_langModule.LoadDialog(IDD_PANEL_SUMMARY, g_panel.container, SummaryProc);
  g_panel.notebook = g_langModule.LoadDialog(IDD_PANEL_NOTEBOOK, g_panel.container, NotebookProc);
  if (g_panel.notebook)
    for (int i = 0; i < kPanelPages; ++i)
      g_panel.pages[i] = g_langModule.LoadDialog(kPageDialogs[i], g_panel.notebook, kPageProcs[i]);
  if (g_panel.summary) ShowWindow(g_panel.summary, SW_SHOWNA);
  if (g_panel.notebook) {
    RECT rc;
    GetClientRect(g_panel.notebook, &rc);
    LayoutNotebook(g_panel.notebook, rc.right, rc.bottom);
    ShowWindow(g_panel.notebook, SW_SHOWNA);
  }
  if (g_panel.pages[kPerformancePage]) g_panel.graph = GetDlgItem(g_panel.pages[kPerformancePage], IDC_PERF_GRAPH);
  ShowPanelPage(IDC_TAB_PERFORMANCE);
  return TRUE;
}

void DestroyTaskPanel() {
  FreeIconCopy(&g_processIcon);
  FreeIconCopy(&g_parentIcon);
  if (g_notesFont) DeleteObject(g_notesFont);
  g_notesFont = nullptr;
  g_panel = TASKPANEL{};
  g_panel.shownPid = kNoProcess;
  g_controlCount = 0;
}

const TASKPANEL& GetTaskPanel() { return g_panel; }

HWND PanelNotesEdit() {
  return g_panel.pages[kNotesPage] ? GetDlgItem(g_panel.pages[kNotesPage], IDC_NOTES_EDIT) : nullptr;
}

void PlaceTaskPanel(const PLACE& place, BOOL show, BOOL showNotebook) {
  if (!g_panel.container) return;
  SetWindowPos(g_panel.container, nullptr, place.x, place.y, place.cx > 0 ? place.cx : 0, place.cy > 0 ? place.cy : 0,
               SWP_NOZORDER | SWP_NOACTIVATE);
  ShowOwn(g_panel.notebook, showNotebook);
  ShowOwn(g_panel.container, show);
}

void ShowPanelPage(UINT tabCommand) {
  for (int i = 0; i < kPanelPages; ++i) {
    const bool on = kTabCommands[i] == tabCommand;
    if (on) g_panel.page = i;
    if (g_panel.pages[i]) ShowWindow(g_panel.pages[i], on ? SW_SHOWNA : SW_HIDE);
    if (g_panel.notebook) SendDlgItemMessageW(g_panel.notebook, int(kTabCommands[i]), BM_SETSTATE, on, 0);
  }
}

void RefreshTaskPanel(TL_PROCESSLIST* list, DWORD pid, ULONGLONG created) {
  if (!list || pid == kNoProcess || !g_panel.summary) return;
  static PANELFACTS f;  // the main window's thread only; too big for its stack twice
  f = PANELFACTS{};
  // Everything is read in one hold, so that the values belong together and the
  // icons are copied while their item is alive.
  list->HoldPasses();
  const int index = list->GetItemByPID(pid);
  const ULONGLONG itemCreated = index >= 0 ? ProcessCreatedUtc(list, index) : 0;
  if (index < 0 || (created && itemCreated && created != itemCreated)) {
    list->ReleasePasses();
    return;  // gone: the panel keeps what it showed
  }
  quarl::CopyW(f.displayName, 512, Text(list->GetItemDisplayName(index)));
  quarl::CopyW(f.company, 512, Text(list->GetItemInfoCompanyName(index)));
  quarl::CopyW(f.path, 1024, Text(list->GetItemPathName(index)));
  f.cpu = list->GetItemCPUUsage(index);
  f.ram = list->GetItemRAMUsage(index);
  f.priority = list->GetItemProcessPriority(index);
  if (const kinetra::_TASKDATASTATIC* st = list->GetItemStaticData(index)) {
    f.haveUser = st->IsUserOK() && st->GetUsername() && *st->GetUsername();
    if (f.haveUser) quarl::CopyW(f.user, 256, st->GetUsername());
  }
  f.started = list->GetItemCreationTime(index);
  const DWORD parent = list->GetItemParentPID(index);
  const int parentIndex = parent && parent != kinetra::kNoParent ? list->GetItemByPID(parent) : -1;
  f.parentListed = parentIndex >= 0;
  if (f.parentListed) {
    f.parentPid = parent;
    f.parentCreated = ProcessCreatedUtc(list, parentIndex);
    quarl::CopyW(f.parentName, 512, Text(list->GetItemDisplayName(parentIndex)));
  }
  HWND general = g_panel.pages[kGeneralPage];
  SetIconCopy(&g_processIcon, g_panel.summary, IDC_PANEL_ICON, pid, itemCreated, list->GetItemIcon(index));
  if (general && f.parentListed)
    SetIconCopy(&g_parentIcon, general, IDC_GENERAL_PARENT_ICON, f.parentPid, f.parentCreated,
                list->GetItemIconSmall(parentIndex));
  list->ReleasePasses();

  // The summary.
  HWND s = g_panel.summary;
  wchar_t text[600];
  SetText(s, IDC_PANEL_NAME, f.displayName);
  SetText(s, IDC_PANEL_COMPANY, f.company);
  SetText(s, IDC_PANEL_PATH, f.path);
  quarl::FormatW(text, 600, L"%u%%", f.cpu);
  SetText(s, IDC_PANEL_CPU, text);
  quarl::FormatW(text, 600, L"%I64u KB", f.ram / 1024);
  SetText(s, IDC_PANEL_MEMORY, text);
  wchar_t name[128];
  const UINT nameId = PriorityNameId(f.priority);
  quarl::CopyW(name, 128, nameId ? g_langModule.GetLangString(nameId) : kPriorityUnknown);
  if (IsProcessPausedNow(pid, itemCreated)) {
    wchar_t format[128];
    quarl::CopyW(format, 128, g_langModule.GetLangString(IDS_PRIORITY_PAUSED));
    quarl::FormatW(text, 600, format[0] ? format : L"%s (Paused) \u00BB", name);
  } else {
    quarl::FormatW(text, 600, L"%s \u00BB", name);
  }
  SetText(s, IDC_PANEL_PRIORITY, text);
  if (f.haveUser)
    SetText(s, IDC_PANEL_USER, f.user);
  else
    SetText(s, IDC_PANEL_USER, g_langModule.GetLangString(IDS_UNKNOWN_USER));
  quarl::FormatW(text, 600, L"%u", pid);
  SetText(s, IDC_PANEL_PID, text);
  g_panel.shownPid = pid;
  g_panel.shownCreated = itemCreated;

  // The start page.
  if (!general) return;
  SetText(general, IDC_GENERAL_PATH, f.path);
  STARTTEXTS texts;
  wchar_t yesterday[64], datePrefix[64], started[64];
  quarl::CopyW(yesterday, 64, g_langModule.GetLangString(IDS_YESTERDAY));
  quarl::CopyW(datePrefix, 64, g_langModule.GetLangString(IDS_DATE_PREFIX));
  quarl::CopyW(started, 64, g_langModule.GetLangString(IDS_STARTED));
  texts.yesterday = yesterday;
  texts.datePrefix = datePrefix[0] ? datePrefix : nullptr;
  texts.started = started;
  SYSTEMTIME now;
  GetLocalTime(&now);
  FormatStartText(f.started, now, f.parentListed, texts, text, 600);
  SetText(general, IDC_GENERAL_START, text);
  if (f.parentListed) SetText(general, IDC_GENERAL_PARENT, f.parentName);
  ShowItem(general, IDC_GENERAL_PARENT, f.parentListed);
  ShowItem(general, IDC_GENERAL_PARENT_ICON, f.parentListed);
}

constexpr DWORD kPanelGraphStepMs = 500;  // two pixels a step

BOOL DrawPanelGraph(TL_PROCESSLIST* list, DWORD pid, ULONGLONG created, HDC dc) {
  HWND graphWindow = g_panel.graph;
  if (!list || pid == kNoProcess || !graphWindow || !IsWindowVisible(graphWindow)) return FALSE;
  const int index = list->GetItemByPID(pid);
  if (index < 0) return FALSE;
  const ULONGLONG itemCreated = ProcessCreatedUtc(list, index);
  if (created && itemCreated && created != itemCreated) return FALSE;
  const kinetra::_TASKDATADYNAMIC* dyn = list->GetItemDynamicData(index);
  quarl::PERFGRAPH* graph = dyn ? dyn->GetGraph() : nullptr;
  if (!graph) return FALSE;
  // The picture moves on by whole steps: a refresh within the step already
  // drawn would draw it again unchanged (four times in five at the fastest
  // rate). A paint (dc set) always draws.
  struct DRAWN {
    HWND window;
    DWORD pid;
    ULONGLONG created;
    const quarl::PERFGRAPH* graph;
    DWORD step;
    RECT client;
  };
  static DRAWN drawn;
  RECT client;
  GetClientRect(graphWindow, &client);
  const DRAWN now = {graphWindow, pid, itemCreated, graph, GetTickCount() / kPanelGraphStepMs, client};
  if (!dc && now.window == drawn.window && now.pid == drawn.pid && now.created == drawn.created &&
      now.graph == drawn.graph && now.step == drawn.step && EqualRect(&now.client, &drawn.client))
    return TRUE;
  if (!graph->RenderOpen(graphWindow, dc, kPanelGraphStepMs)) return FALSE;
  if (!dc) drawn = now;
  graph->RenderFill(0x008080, 1);
  graph->RenderFill(0x008000, 0);
  graph->RenderGrid();
  graph->RenderLine(0x00FFFF, 1);
  graph->RenderLine(0x00FF00, 0);
  graph->RenderClose();
  return TRUE;
}

}  // namespace larkon
