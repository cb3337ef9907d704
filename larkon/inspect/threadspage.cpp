#include "larkon/inspect/threadspage.h"

#include <commctrl.h>

#include <algorithm>

#include "dovrak/runtime.h"
#include "kinetra/procctl.h"
#include "kinetra/threadlist.h"
#include "larkon/inspect/callstack.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/shell/buttonrenderer.h"
#include "larkon/shell/mainoptions.h"
#include "larkon/shell/programstate.h"
#include "quarl/base/procaddr.h"
#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

const THREADSPAGE_SEAMS kNoSeams = {};
const THREADSPAGE_SEAMS* g_seams = &kNoSeams;

// The windows panel lists at most this many windows of a thread, each title
// read up to this length.
constexpr int kMaxWindows = 256;
constexpr int kTitleChars = 256;
// A window that does not answer its icon request within this gives none.
constexpr UINT kIconWaitMs = 100;
constexpr int kCellChars = 512;

// The panels, in the order of their switch buttons.
enum PANEL { PANEL_PERFORMANCE, PANEL_STATUS, PANEL_WINDOWS, PANEL_COUNT };
const int kPanelIds[PANEL_COUNT] = {IDC_THREADS_PANEL_PERFORMANCE, IDC_THREADS_PANEL_STATUS,
                                    IDC_THREADS_PANEL_WINDOWS};
const UINT kPanelDialogs[PANEL_COUNT] = {IDD_THREADS_PERFORMANCE, IDD_THREADS_STATUS, IDD_THREADS_WINDOWS};
const int kSwitchIds[PANEL_COUNT] = {IDC_THREADS_SHOW_PERFORMANCE, IDC_THREADS_SHOW_STATUS,
                                     IDC_THREADS_SHOW_WINDOWS};
const UINT kSwitchIcons[PANEL_COUNT] = {IDI_THREADS_PERFORMANCE, IDI_THREADS_STATUS, IDI_THREADS_WINDOWS};

// Where each field of the panels lives.
struct FIELDPLACE {
  PANEL panel;
  int id;
};
const FIELDPLACE kFieldPlaces[TF_COUNT] = {
    {PANEL_PERFORMANCE, IDC_THREADS_PRIORITY},   {PANEL_PERFORMANCE, IDC_THREADS_CPU},
    {PANEL_PERFORMANCE, IDC_THREADS_AVERAGE},    {PANEL_PERFORMANCE, IDC_THREADS_STARTTIME},
    {PANEL_PERFORMANCE, IDC_THREADS_RUNTIME},    {PANEL_PERFORMANCE, IDC_THREADS_KERNELTIME},
    {PANEL_PERFORMANCE, IDC_THREADS_USERTIME},   {PANEL_PERFORMANCE, IDC_THREADS_TOTALTIME},
    {PANEL_STATUS, IDC_THREADS_ABSOLUTE},        {PANEL_STATUS, IDC_THREADS_MODULE},
    {PANEL_STATUS, IDC_THREADS_RELATIVE},        {PANEL_STATUS, IDC_THREADS_LASTERROR},
    {PANEL_STATUS, IDC_THREADS_LASTSTATUS},
};

// A thread as chosen by the user: what an action checks before it acts.
struct THREADTARGET {
  DWORD tid;
  DWORD pid;
  FILETIME created;
};

struct THREADSPAGE {
  _PROPERTIESWINDOW* window;
  PD_THREADLIST list;
  std::vector<THREADVIEW> threads;  // the last reading
  HWND panels[PANEL_COUNT];
  HIMAGELIST threadImages;
  HIMAGELIST windowImages;
  std::vector<int> freeImages;  // window images of rows removed, for the next rows
  DWORD windowsTid;             // whose windows the windows list holds
  HICON icons[PANEL_COUNT + 2];  // the switches, then suspend and terminate
  BOOL refreshing;
  int refreshes;
  BOOL stackOpen;
};

THREADSPAGE* PageOf(HWND dlg) { return reinterpret_cast<THREADSPAGE*>(GetWindowLongPtrW(dlg, GWLP_USERDATA)); }

HICON LoadSmallIcon(HINSTANCE module, UINT id) {
  return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
}

void LangText(wchar_t* buf, size_t cch, UINT id) { quarl::CopyW(buf, cch, g_langModule.GetLangString(id)); }

// The page's warning boxes: the texts are copied out of the language module's
// ring before the box's modal loop lets other code take its slots.
int Box(HWND owner, UINT text, UINT caption, UINT type) {
  wchar_t body[1024], title[256];
  LangText(body, 1024, text);
  LangText(title, 256, caption);
  if (auto box = PropertiesSeams().messageBox) return box(owner, body, title, type);
  return MessageBoxW(owner, body, title, type);
}

bool IsPageThread(const THREADSPAGE* s, DWORD tid) {
  return s->window->pid == GetCurrentProcessId() && tid == GetCurrentThreadId();
}

// ---- reading -------------------------------------------------------------------------

THREADVIEW ViewOf(PD_THREADENTRY* e, DWORD pid) {
  THREADVIEW v = {};
  v.tid = e->GetThreadID();
  v.pid = pid;
  v.created = e->GetCreationTime();
  v.cpu = e->GetCPUUsage();
  v.average = e->GetAverageCPUUsage();
  v.priority = e->GetPriority();
  v.start = e->GetStartAddress();
  v.moduleBase = e->GetModuleBaseAddress();
  v.lastError = e->GetThreadLastError();
  v.lastStatus = e->GetThreadLastStatus();
  v.creation = e->GetCreationSystemTime();
  v.runtime = e->GetRuntimeSystemTime();
  v.kernel = e->GetKernelSystemTime();
  v.user = e->GetUserSystemTime();
  v.total = e->GetCPUSystemTime();
  e->CopyModuleName(v.module, THREADVIEW::kTextChars);
  e->CopyDisplayStr(v.display, THREADVIEW::kTextChars);
  return v;
}

void Query(THREADSPAGE* s) {
  const DWORD pid = s->window->pid;
  // The process has ended (or its ID names another one now): its threads are gone.
  if (s->window->ended) {
    s->threads.clear();
    return;
  }
  if (g_seams->threadSource) {
    std::vector<THREADVIEW> read;
    if (g_seams->threadSource(pid, &read)) s->threads.swap(read);
    return;
  }
  if (!s->list.QueryThreadList(pid)) return;
  s->threads.clear();
  const DWORD count = s->list.GetThreadCount();
  s->threads.reserve(count);
  for (DWORD i = 0; i < count; ++i)
    if (PD_THREADENTRY* e = s->list.GetThread(i)) s->threads.push_back(ViewOf(e, pid));
}

const THREADVIEW* FindView(const THREADSPAGE* s, DWORD tid) {
  for (const THREADVIEW& t : s->threads)
    if (t.tid == tid) return &t;
  return nullptr;
}

// ---- the rows ------------------------------------------------------------------------

int FindRow(HWND list, LPARAM key) {
  LVFINDINFOW find = {};
  find.flags = LVFI_PARAM;
  find.lParam = key;
  return int(SendMessageW(list, LVM_FINDITEMW, WPARAM(-1), reinterpret_cast<LPARAM>(&find)));
}

std::vector<ULONG_PTR> RowKeys(HWND list) {
  std::vector<ULONG_PTR> keys;
  const int rows = ListView_GetItemCount(list);
  for (int i = 0; i < rows; ++i) keys.push_back(ULONG_PTR(quarl::ListViewGetItemParam(list, i)));
  return keys;
}

int SelectedRow(HWND list) { return ListView_GetNextItem(list, -1, LVNI_SELECTED); }

DWORD SelectedTid(HWND dlg) {
  HWND list = GetDlgItem(dlg, IDC_THREADS_LIST);
  const int row = SelectedRow(list);
  return row >= 0 ? DWORD(quarl::ListViewGetItemParam(list, row)) : 0;
}

DWORD StoredTid(HWND dlg) { return DWORD(GetWindowLongPtrW(GetDlgItem(dlg, IDC_THREADS_SELECTED), GWLP_USERDATA)); }
void StoreTid(HWND dlg, DWORD tid) {
  SetWindowLongPtrW(GetDlgItem(dlg, IDC_THREADS_SELECTED), GWLP_USERDATA, LONG_PTR(tid));
}

void UpdateThreadRows(HWND list, const THREADSPAGE* s) {
  std::vector<ULONG_PTR> listed;
  listed.reserve(s->threads.size());
  for (const THREADVIEW& t : s->threads) listed.push_back(t.tid);
  const KEYPLAN plan = PlanKeyedRows(RowKeys(list), listed);
  const bool changes = !plan.deleteRows.empty() || !plan.insertKeys.empty();
  if (changes) SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  // Every row of an ended thread goes in this one pass, highest row first.
  for (int row : plan.deleteRows) ListView_DeleteItem(list, row);
  for (ULONG_PTR tid : plan.insertKeys) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = 0;
    item.pszText = const_cast<wchar_t*>(L"");
    item.lParam = LPARAM(tid);
    item.iImage = 0;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  wchar_t text[kCellChars];
  for (const THREADVIEW& t : s->threads) {
    const int row = FindRow(list, LPARAM(t.tid));
    if (row < 0) continue;
    quarl::FormatW(text, kCellChars, L"%d", int(t.tid));
    quarl::ListViewSetItemText(list, row, 0, text);
    FormatCpuCell(t.cpu, text, kCellChars);
    quarl::ListViewSetItemText(list, row, 1, text);
    FormatStartCell(t, text, kCellChars);
    quarl::ListViewSetItemText(list, row, 2, text);
  }
  if (SelectedRow(list) < 0 && ListView_GetItemCount(list) > 0)
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  if (changes) SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

// ---- the panels ----------------------------------------------------------------------

void FillFields(THREADSPAGE* s, const THREADVIEW& t) {
  wchar_t unknown[64], today[64], yesterday[64], date[64], oneDay[64], days[64], prio[7][64];
  LangText(unknown, 64, IDS_UNKNOWN_USER);
  LangText(today, 64, IDS_PROP_TODAY);
  LangText(yesterday, 64, IDS_PROP_YESTERDAY);
  LangText(date, 64, IDS_PROP_DATE);
  LangText(oneDay, 64, IDS_DAY_PREFIX_ONE);
  LangText(days, 64, IDS_DAY_PREFIX_MANY);
  static const int kPriorities[7] = {15, 2, 1, 0, -1, -2, -15};
  for (int i = 0; i < 7; ++i) LangText(prio[i], 64, ThreadPriorityString(kPriorities[i]));
  THREADTEXTS texts = {{unknown, today, yesterday, date}, {oneDay, days}, {}};
  for (int i = 0; i < 7; ++i) texts.priorities[i] = prio[i];
  SYSTEMTIME now;
  GetLocalTime(&now);
  auto fields = new wchar_t[TF_COUNT][kFieldChars];
  FormatThreadFields(t, now, texts, fields);
  for (int f = 0; f < TF_COUNT; ++f) BRVT_SetDlgItemText(s->panels[kFieldPlaces[f].panel], kFieldPlaces[f].id, fields[f]);
  delete[] fields;

  HWND perf = s->panels[PANEL_PERFORMANCE];
  wchar_t suspend[128];
  LangText(suspend, 128, PRM_IsThreadSuspended(t.tid) ? IDS_THREADS_RESUME : IDS_THREADS_SUSPEND);
  BRVT_SetDlgItemText(perf, IDC_THREADS_SUSPEND, suspend);
  // The page's own thread is neither stopped nor ended from here.
  const BOOL actions = !IsPageThread(s, t.tid);
  EnableWindow(GetDlgItem(perf, IDC_THREADS_SUSPEND), actions);
  EnableWindow(GetDlgItem(perf, IDC_THREADS_TERMINATE), actions);
}

// The title without a message to the window: a window whose thread is
// suspended would never answer one.
using INTERNALGETWINDOWTEXT = int(WINAPI*)(HWND, LPWSTR, int);

void ReadTitle(HWND window, wchar_t* buf) {
  static INTERNALGETWINDOWTEXT read =
      quarl::BindProc<INTERNALGETWINDOWTEXT>(GetModuleHandleW(L"user32.dll"), "InternalGetWindowText");
  buf[0] = 0;
  if (read) {
    const int n = read(window, buf, kTitleChars);
    buf[n > 0 && n < kTitleChars ? n : (n <= 0 ? 0 : kTitleChars - 1)] = 0;
  }
  buf[kTitleChars - 1] = 0;
}

HICON AskIcon(HWND window, WPARAM kind) {
  DWORD_PTR icon = 0;
  if (!SendMessageTimeoutW(window, WM_GETICON, kind, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kIconWaitMs, &icon)) return nullptr;
  return reinterpret_cast<HICON>(icon);
}

int AddWindowImage(THREADSPAGE* s, HICON icon) {
  if (!icon || !s->windowImages) return 0;
  if (!s->freeImages.empty()) {
    const int slot = s->freeImages.back();
    if (ImageList_ReplaceIcon(s->windowImages, slot, icon) == slot) {
      s->freeImages.pop_back();
      return slot;
    }
  }
  const int added = ImageList_AddIcon(s->windowImages, icon);
  return added > 0 ? added : 0;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM lp) {
  auto found = reinterpret_cast<std::vector<HWND>*>(lp);
  found->push_back(window);
  return found->size() < size_t(kMaxWindows);
}

void ResetWindows(THREADSPAGE* s, HWND list) {
  ListView_DeleteAllItems(list);
  s->freeImages.clear();
  // Image 0, the window without an icon, stays.
  if (s->windowImages)
    while (ImageList_GetImageCount(s->windowImages) > 1) ImageList_Remove(s->windowImages, 1);
}

void FillWindows(THREADSPAGE* s, DWORD tid) {
  HWND list = GetDlgItem(s->panels[PANEL_WINDOWS], IDC_THREADS_WINDOWS);
  if (!list) return;
  if (s->windowsTid != tid) {
    ResetWindows(s, list);
    s->windowsTid = tid;
  }
  std::vector<HWND> found;
  if (tid) EnumThreadWindows(tid, CollectWindow, reinterpret_cast<LPARAM>(&found));
  struct SHOWN {
    HWND window;
    BOOL visible;
    wchar_t title[kTitleChars];
  };
  std::vector<SHOWN> shown;
  shown.reserve(found.size());
  for (HWND w : found) {
    SHOWN one = {w, IsWindowVisible(w), {}};
    ReadTitle(w, one.title);
    if (!one.title[0] && !one.visible) continue;
    shown.push_back(one);
  }
  std::vector<ULONG_PTR> keys;
  for (const SHOWN& w : shown) keys.push_back(reinterpret_cast<ULONG_PTR>(w.window));
  const KEYPLAN plan = PlanKeyedRows(RowKeys(list), keys);
  for (int row : plan.deleteRows) {
    LVITEMW item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    if (SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) && item.iImage > 0)
      s->freeImages.push_back(item.iImage);
    ListView_DeleteItem(list, row);
  }
  for (ULONG_PTR key : plan.insertKeys) {
    HWND window = reinterpret_cast<HWND>(key);
    HICON icon = AskIcon(window, ICON_SMALL);
    if (!icon) icon = AskIcon(window, ICON_BIG);
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<wchar_t*>(L"");
    item.lParam = LPARAM(key);
    item.iImage = AddWindowImage(s, icon);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  wchar_t invisible[128], text[kCellChars];
  LangText(invisible, 128, IDS_THREADS_INVISIBLE);
  for (const SHOWN& w : shown) {
    const int row = FindRow(list, reinterpret_cast<LPARAM>(w.window));
    if (row < 0) continue;
    FormatWindowCell(w.title, w.visible, invisible, text, kCellChars);
    quarl::ListViewSetItemText(list, row, 0, text);
    FormatThreadAddress(reinterpret_cast<ULONG_PTR>(w.window), 1, text, kCellChars);
    quarl::ListViewSetItemText(list, row, 1, text);
  }
}

// Rows, then the selected thread's panels. Notifications the list sends while
// its rows change are not acted on: the selection is looked at once, after.
void Refresh(HWND dlg, THREADSPAGE* s) {
  if (s->refreshing) return;
  s->refreshing = TRUE;
  ++s->refreshes;
  UpdateThreadRows(GetDlgItem(dlg, IDC_THREADS_LIST), s);
  s->refreshing = FALSE;
  const DWORD tid = SelectedTid(dlg);
  StoreTid(dlg, tid);
  const THREADVIEW* t = FindView(s, tid);
  if (!t) return;
  FillFields(s, *t);
  FillWindows(s, tid);
}

void QueryAndRefresh(HWND dlg, THREADSPAGE* s) {
  Query(s);
  SendMessageW(dlg, WM_THREADS_REFRESH, 0, 0);
}

// ---- actions -------------------------------------------------------------------------

bool SelectedTarget(HWND dlg, THREADSPAGE* s, THREADTARGET* target) {
  const DWORD tid = SelectedTid(dlg);
  const THREADVIEW* t = tid ? FindView(s, tid) : nullptr;
  if (!t) return false;
  *target = THREADTARGET{t->tid, t->pid, t->created};
  return true;
}

bool StillThere(const THREADTARGET& t) { return PRM_IsThreadOf(t.tid, t.pid, t.created) != FALSE; }

void SuspendOrResume(HWND dlg, THREADSPAGE* s, const THREADTARGET& t) {
  if (PRM_IsThreadSuspended(t.tid)) {
    if (!StillThere(t) || !PRM_ResumeThread(t.tid))
      Box(dlg, IDS_THREADS_RESUME_FAILED, IDS_THREADS_RESUME_CAPTION, MB_OK | MB_ICONWARNING);
    return;
  }
  if (IsPageThread(s, t.tid)) {
    Box(dlg, IDS_THREADS_SUSPEND_FAILED, IDS_THREADS_SUSPEND_CAPTION, MB_OK | MB_ICONWARNING);
    return;
  }
  if (Box(dlg, IDS_THREADS_SUSPEND_ASK, IDS_THREADS_SUSPEND_CAPTION, MB_YESNO | MB_ICONWARNING) != IDYES) return;
  // The question's modal loop ran refreshes: the thread is checked again now.
  if (!StillThere(t) || !PRM_SuspendThread(t.tid))
    Box(dlg, IDS_THREADS_SUSPEND_FAILED, IDS_THREADS_SUSPEND_CAPTION, MB_OK | MB_ICONWARNING);
}

void Terminate(HWND dlg, THREADSPAGE* s, const THREADTARGET& t) {
  if (IsPageThread(s, t.tid)) {
    Box(dlg, IDS_THREADS_TERMINATE_FAILED, IDS_THREADS_TERMINATE_CAPTION, MB_OK | MB_ICONWARNING);
    return;
  }
  if (Box(dlg, IDS_THREADS_TERMINATE_ASK, IDS_THREADS_TERMINATE_CAPTION, MB_YESNO | MB_ICONWARNING) != IDYES) return;
  if (!PRM_TerminateThreadOf(t.tid, t.pid, t.created))
    Box(dlg, IDS_THREADS_TERMINATE_FAILED, IDS_THREADS_TERMINATE_CAPTION, MB_OK | MB_ICONWARNING);
}

void ThreadAction(HWND dlg, THREADSPAGE* s, UINT command, const THREADTARGET& t) {
  if (command == IDC_THREADS_SUSPEND)
    SuspendOrResume(dlg, s, t);
  else if (command == IDC_THREADS_TERMINATE)
    Terminate(dlg, s, t);
  else
    return;
  QueryAndRefresh(dlg, s);
}

void OpenCallStack(HWND dlg, THREADSPAGE* s, const THREADTARGET& t) {
  // One window at a time: the page is disabled while one is open, but a
  // posted double click may still arrive.
  if (s->stackOpen) return;
  s->stackOpen = TRUE;
  RunCallStackWindow(dlg, t.tid, t.pid, t.created);
  s->stackOpen = FALSE;
}

// A window command: on the window chosen, as long as it is still a window of
// the thread the list showed it for. Nothing here waits for the window's
// thread, which may be suspended.
void WindowAction(UINT command, HWND window, DWORD tid) {
  if (!window || !IsWindow(window) || GetWindowThreadProcessId(window, nullptr) != tid) return;
  switch (command) {
    case IDM_THREADS_FRONT:
      ShowWindowAsync(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
      SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
      break;
    case IDM_THREADS_HIDE:
      ShowWindowAsync(window, SW_HIDE);
      break;
    case IDM_THREADS_RESTORE:
      if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
      ShowWindowAsync(window, SW_SHOWNORMAL);
      break;
    case IDM_THREADS_MAXIMIZE:
      ShowWindowAsync(window, SW_SHOWMAXIMIZED);
      break;
    case IDM_THREADS_MINIMIZE:
      ShowWindowAsync(window, SW_SHOWMINIMIZED);
      break;
    case IDM_THREADS_CLOSE:
      PostMessageW(window, WM_CLOSE, 0, 0);
      break;
  }
}

HWND SelectedWindow(THREADSPAGE* s) {
  HWND list = GetDlgItem(s->panels[PANEL_WINDOWS], IDC_THREADS_WINDOWS);
  const int row = list ? SelectedRow(list) : -1;
  return row >= 0 ? reinterpret_cast<HWND>(quarl::ListViewGetItemParam(list, row)) : nullptr;
}

UINT TrackMenu(HWND dlg, HMENU menu) {
  if (g_seams->trackMenu) return g_seams->trackMenu(dlg, menu);
  POINT at;
  GetCursorPos(&at);
  return UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, dlg, nullptr));
}

void ThreadMenu(HWND dlg, THREADSPAGE* s) {
  // The thread is taken as the menu opens: refreshes during the menu may move
  // the selection, or remove the row.
  THREADTARGET t;
  if (!SelectedTarget(dlg, s, &t)) return;
  wchar_t stack[128], terminate[128], suspend[128], resume[128];
  LangText(stack, 128, IDS_THREADS_MENU_CALLSTACK);
  LangText(terminate, 128, IDS_THREADS_MENU_TERMINATE);
  LangText(suspend, 128, IDS_THREADS_SUSPEND);
  LangText(resume, 128, IDS_THREADS_RESUME);
  HMENU menu = BuildThreadMenu({stack, terminate, suspend, resume}, PRM_IsThreadSuspended(t.tid), IsPageThread(s, t.tid));
  if (!menu) return;
  const UINT command = TrackMenu(dlg, menu);
  DestroyMenu(menu);
  if (command == IDM_THREADS_CALLSTACK)
    OpenCallStack(dlg, s, t);
  else if (command)
    ThreadAction(dlg, s, command, t);
}

void WindowMenu(HWND dlg, THREADSPAGE* s) {
  HWND window = SelectedWindow(s);
  const DWORD tid = s->windowsTid;
  if (!window) return;
  wchar_t texts[6][128];
  static const UINT kTexts[6] = {IDS_THREADS_MENU_FRONT,    IDS_THREADS_MENU_HIDE,     IDS_THREADS_MENU_RESTORE,
                                 IDS_THREADS_MENU_MAXIMIZE, IDS_THREADS_MENU_MINIMIZE, IDS_THREADS_MENU_CLOSE};
  for (int i = 0; i < 6; ++i) LangText(texts[i], 128, kTexts[i]);
  HMENU menu = BuildWindowMenu({texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]}, IsWindowVisible(window),
                               IsIconic(window), IsZoomed(window));
  if (!menu) return;
  const UINT command = TrackMenu(dlg, menu);
  DestroyMenu(menu);
  if (command) WindowAction(command, window, tid);
}

void ShowPanel(HWND dlg, THREADSPAGE* s, int shown) {
  for (int i = 0; i < PANEL_COUNT; ++i) {
    if (s->panels[i]) ShowWindow(s->panels[i], i == shown ? SW_SHOW : SW_HIDE);
    SendDlgItemMessageW(dlg, kSwitchIds[i], BM_SETSTATE, i == shown, 0);
  }
}

void Command(HWND dlg, THREADSPAGE* s, UINT command) {
  switch (command) {
    case IDC_THREADS_SHOW_PERFORMANCE:
      ShowPanel(dlg, s, PANEL_PERFORMANCE);
      return;
    case IDC_THREADS_SHOW_STATUS:
      ShowPanel(dlg, s, PANEL_STATUS);
      return;
    case IDC_THREADS_SHOW_WINDOWS:
      ShowPanel(dlg, s, PANEL_WINDOWS);
      return;
    case IDM_THREADS_CALLSTACK:
    case IDC_THREADS_SUSPEND:
    case IDC_THREADS_TERMINATE: {
      THREADTARGET t;
      if (!SelectedTarget(dlg, s, &t)) return;
      if (command == IDM_THREADS_CALLSTACK)
        OpenCallStack(dlg, s, t);
      else
        ThreadAction(dlg, s, command, t);
      return;
    }
    case IDM_THREADS_FRONT:
    case IDM_THREADS_HIDE:
    case IDM_THREADS_RESTORE:
    case IDM_THREADS_MAXIMIZE:
    case IDM_THREADS_MINIMIZE:
    case IDM_THREADS_CLOSE:
      WindowAction(command, SelectedWindow(s), s->windowsTid);
      return;
  }
}

void Notify(HWND dlg, THREADSPAGE* s, const NMHDR* hdr) {
  if (hdr->idFrom == IDC_THREADS_LIST) {
    // The refresh's own row changes are looked at once it is done.
    if (s->refreshing) return;
    if (hdr->code == NM_DBLCLK) {
      // Opened after the list's notification has returned: the window pumps
      // messages for as long as it is open.
      if (SelectedTid(dlg)) PostMessageW(dlg, WM_COMMAND, IDM_THREADS_CALLSTACK, 0);
    } else if (hdr->code == NM_RCLICK) {
      ThreadMenu(dlg, s);
      return;
    }
    const DWORD tid = SelectedTid(dlg);
    if (tid && tid != StoredTid(dlg)) SendMessageW(dlg, WM_THREADS_REFRESH, 0, 0);
  } else if (hdr->idFrom == IDC_THREADS_WINDOWS && hdr->code == NM_RCLICK) {
    WindowMenu(dlg, s);
  }
}

// ---- the panels' procedure -----------------------------------------------------------

INT_PTR CALLBACK PanelProc(HWND panel, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      static const int kHeadings[] = {IDC_THREADS_HEAD_PERFORMANCE, IDC_THREADS_HEAD_TIMES, IDC_THREADS_HEAD_START,
                                      IDC_THREADS_HEAD_ERRORS};
      for (int id : kHeadings)
        if (GetDlgItem(panel, id)) quarl::Embold(panel, id);
      return FALSE;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNHIGHLIGHT));
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNHIGHLIGHT));
    case WM_SIZE:
    case WM_SHOWWINDOW:
      InvalidateRect(panel, nullptr, TRUE);
      return FALSE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(panel, &ps);
      RECT client;
      GetClientRect(panel, &client);
      FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
      EndPaint(panel, &ps);
      return TRUE;
    }
    case WM_DRAWITEM:
      if (DrawOwnerButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) {
        SetWindowLongPtrW(panel, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_COMMAND:
    case WM_NOTIFY:
      SetWindowLongPtrW(panel, DWLP_MSGRESULT, SendMessageW(GetParent(panel), msg, wp, lp));
      return TRUE;
  }
  return FALSE;
}

// ---- the page ------------------------------------------------------------------------

void PlacePanels(HWND dlg, THREADSPAGE* s) {
  RECT button, client;
  GetWindowRect(GetDlgItem(dlg, IDC_THREADS_SHOW_PERFORMANCE), &button);
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&button), 2);
  GetClientRect(dlg, &client);
  const int top = button.bottom + 4;
  for (HWND panel : s->panels)
    if (panel) SetWindowPos(panel, nullptr, 0, top, client.right, client.bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL InitPage(HWND dlg, _PROPERTIESWINDOW* w) {
  auto s = new THREADSPAGE{};
  s->window = w;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
  quarl::Embold(dlg, IDC_PROP_TITLE);
  HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dlg, GWLP_HINSTANCE));

  HWND list = GetDlgItem(dlg, IDC_THREADS_LIST);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  s->threadImages = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 0);
  if (s->threadImages) {
    HICON row = LoadSmallIcon(module, IDI_THREADS_ROW);
    ImageList_AddIcon(s->threadImages, row ? row : LoadIconW(nullptr, IDI_APPLICATION));
    if (row) DestroyIcon(row);
    ListView_SetImageList(list, s->threadImages, LVSIL_SMALL);
  }
  wchar_t text[128];
  LangText(text, 128, IDS_THREADS_COL_ID);
  quarl::ListViewAddColumn(list, 0, text, 65, LVCFMT_RIGHT);
  LangText(text, 128, IDS_COL_CPU);
  quarl::ListViewAddColumn(list, 1, text, 70, LVCFMT_RIGHT);
  LangText(text, 128, IDS_THREADS_COL_START);
  quarl::ListViewAddColumn(list, 2, text, 290, LVCFMT_LEFT);

  for (int i = 0; i < PANEL_COUNT; ++i) {
    HWND panel = g_langModule.LoadDialog(kPanelDialogs[i], dlg, PanelProc);
    if (panel) SetWindowLongPtrW(panel, GWLP_ID, kPanelIds[i]);
    s->panels[i] = panel;
    s->icons[i] = LoadSmallIcon(module, kSwitchIcons[i]);
    SendDlgItemMessageW(dlg, kSwitchIds[i], BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(s->icons[i]));
  }
  PlacePanels(dlg, s);
  if (HWND perf = s->panels[PANEL_PERFORMANCE]) {
    s->icons[PANEL_COUNT] = LoadSmallIcon(module, IDI_THREADS_SUSPEND);
    s->icons[PANEL_COUNT + 1] = LoadSmallIcon(module, IDI_THREADS_TERMINATE);
    SendDlgItemMessageW(perf, IDC_THREADS_SUSPEND, BM_SETIMAGE, IMAGE_ICON,
                        reinterpret_cast<LPARAM>(s->icons[PANEL_COUNT]));
    SendDlgItemMessageW(perf, IDC_THREADS_TERMINATE, BM_SETIMAGE, IMAGE_ICON,
                        reinterpret_cast<LPARAM>(s->icons[PANEL_COUNT + 1]));
  }
  if (HWND windows = s->panels[PANEL_WINDOWS] ? GetDlgItem(s->panels[PANEL_WINDOWS], IDC_THREADS_WINDOWS) : nullptr) {
    ListView_SetExtendedListViewStyle(windows, LVS_EX_FULLROWSELECT);
    s->windowImages = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
    if (s->windowImages) {
      ImageList_AddIcon(s->windowImages, s->icons[PANEL_WINDOWS] ? s->icons[PANEL_WINDOWS]
                                                                 : LoadIconW(nullptr, IDI_APPLICATION));
      ListView_SetImageList(windows, s->windowImages, LVSIL_SMALL);
    }
    LangText(text, 128, IDS_THREADS_COL_TITLE);
    quarl::ListViewAddColumn(windows, 0, text, 345, LVCFMT_LEFT);
    LangText(text, 128, IDS_THREADS_COL_HANDLE);
    quarl::ListViewAddColumn(windows, 1, text, 80, LVCFMT_RIGHT);
  }
  ShowPanel(dlg, s, PANEL_PERFORMANCE);
  Query(s);
  SetTimer(dlg, kThreadsTimer, kThreadsFirstTickMs, nullptr);
  return TRUE;
}

void DestroyPage(HWND dlg) {
  THREADSPAGE* s = PageOf(dlg);
  if (!s) return;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
  KillTimer(dlg, kThreadsTimer);
  // The lists share their image lists (they never destroy them): each is
  // destroyed here, once.
  ListView_SetImageList(GetDlgItem(dlg, IDC_THREADS_LIST), nullptr, LVSIL_SMALL);
  if (s->threadImages) ImageList_Destroy(s->threadImages);
  if (s->panels[PANEL_WINDOWS])
    ListView_SetImageList(GetDlgItem(s->panels[PANEL_WINDOWS], IDC_THREADS_WINDOWS), nullptr, LVSIL_SMALL);
  if (s->windowImages) ImageList_Destroy(s->windowImages);
  for (int i = 0; i < PANEL_COUNT; ++i) SendDlgItemMessageW(dlg, kSwitchIds[i], BM_SETIMAGE, IMAGE_ICON, 0);
  if (HWND perf = s->panels[PANEL_PERFORMANCE]) {
    SendDlgItemMessageW(perf, IDC_THREADS_SUSPEND, BM_SETIMAGE, IMAGE_ICON, 0);
    SendDlgItemMessageW(perf, IDC_THREADS_TERMINATE, BM_SETIMAGE, IMAGE_ICON, 0);
  }
  for (HICON icon : s->icons)
    if (icon) DestroyIcon(icon);
  s->list.Delete();
  delete s;
}

void Tick(HWND dlg, THREADSPAGE* s) {
  KillTimer(dlg, kThreadsTimer);
  if (!IsWindowVisible(dlg)) {
    SetTimer(dlg, kThreadsTimer, kThreadsFirstTickMs, nullptr);
    return;
  }
  QueryAndRefresh(dlg, s);
  SetTimer(dlg, kThreadsTimer, EffectiveInterval(g_mainWindow.refreshInterval), nullptr);
}

}  // namespace

INT_PTR CALLBACK ThreadsPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    if (!CheckRecord(dlg, lp)) return TRUE;
    return InitPage(dlg, reinterpret_cast<_PROPERTIESWINDOW*>(lp));
  }
  THREADSPAGE* s = PageOf(dlg);
  if (!s) return FALSE;
  switch (msg) {
    case WM_TIMER:
      if (wp == kThreadsTimer) Tick(dlg, s);
      return TRUE;
    case WM_THREADS_REFRESH:
      Refresh(dlg, s);
      return TRUE;
    case WM_SIZE:
      PlacePanels(dlg, s);
      return FALSE;
    case WM_NOTIFY:
      Notify(dlg, s, reinterpret_cast<const NMHDR*>(lp));
      return FALSE;
    case WM_COMMAND:
      Command(dlg, s, LOWORD(wp));
      // A page never ends the frame's dialog by Escape or Enter.
      return TRUE;
    case WM_DRAWITEM:
      if (DrawOwnerButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lp))) {
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      DestroyPage(dlg);
      return TRUE;
  }
  return FALSE;
}

void RefreshThreadsPage(HWND dlg) {
  if (THREADSPAGE* s = PageOf(dlg)) QueryAndRefresh(dlg, s);
}

int ThreadsPageRefreshes(HWND dlg) {
  THREADSPAGE* s = PageOf(dlg);
  return s ? s->refreshes : 0;
}

void SetThreadsPageSeams(const THREADSPAGE_SEAMS* seams) { g_seams = seams ? seams : &kNoSeams; }

}  // namespace larkon
