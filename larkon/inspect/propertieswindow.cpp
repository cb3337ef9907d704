#include "larkon/inspect/propertieswindow.h"

#include <commctrl.h>
#include <objbase.h>
#include <tlhelp32.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "kinetra/handlelist.h"
#include "larkon/inspect/handleviews.h"
#include "larkon/inspect/importspage.h"
#include "larkon/inspect/memviewer.h"
#include "larkon/inspect/modulespage.h"
#include "larkon/inspect/networkview.h"
#include "larkon/inspect/pagefaultpage.h"
#include "larkon/inspect/perfpages.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/inspect/stringspage.h"
#include "larkon/inspect/threadspage.h"
#include "larkon/inspect/tokenpage.h"
#include "larkon/shell/languagepair.h"
#include "larkon/shell/mainoptions.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "quarl/appinfo.h"
#include "quarl/base/procaddr.h"
#include "quarl/base/strfmt.h"
#include "quarl/language.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

constexpr UINT kTimerExitWatch = 4000;
constexpr int kTreeSteps = 512;

constexpr uint32_t kPageRecordSig = quarl::Sig('P', 'r', 'P', 'g');
constexpr uint32_t kImportsSig = quarl::Sig('I', 'm', 'p', 't');
constexpr uint32_t kPagefaultSig = quarl::Sig('P', 'g', 'F', 't');

const PROPERTIES_SEAMS kNoSeams = {};
const PROPERTIES_SEAMS* g_seams = &kNoSeams;

// The open frames and the threads that run them, for the end of the program.
std::mutex g_openLock;
std::vector<HWND> g_frames;
LONG g_threads;
HANDLE g_noThreads;  // set while no window thread runs

HANDLE NoThreadsEvent() {
  std::lock_guard<std::mutex> hold(g_openLock);
  if (!g_noThreads) g_noThreads = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return g_noThreads;
}

void ThreadStarting() {
  HANDLE none = NoThreadsEvent();
  std::lock_guard<std::mutex> hold(g_openLock);
  if (++g_threads == 1 && none) ResetEvent(none);
}

void ThreadEnded() {
  std::lock_guard<std::mutex> hold(g_openLock);
  if (--g_threads == 0 && g_noThreads) SetEvent(g_noThreads);
}

void FrameOpened(HWND frame) {
  std::lock_guard<std::mutex> hold(g_openLock);
  g_frames.push_back(frame);
}

void FrameClosed(HWND frame) {
  std::lock_guard<std::mutex> hold(g_openLock);
  g_frames.erase(std::remove(g_frames.begin(), g_frames.end(), frame), g_frames.end());
}

// ---- the tree of pages ---------------------------------------------------------

struct PAGEENTRY {
  PROPERTYPAGE page;
  UINT label;              // string id, or 0 for the pair
  const wchar_t* english;  // the compiled-in pair
  const wchar_t* german;
  int image;
};

const PAGEENTRY kPageEntries[] = {
    {PROPERTYPAGE::General, IDS_PROP_GENERAL, nullptr, nullptr, 1},
    {PROPERTYPAGE::Start, IDS_PROP_START, nullptr, nullptr, 2},
    {PROPERTYPAGE::Performance, IDS_PROP_PERFORMANCE, nullptr, nullptr, 3},
    {PROPERTYPAGE::Memory, IDS_PROP_MEMORY, nullptr, nullptr, 4},
    {PROPERTYPAGE::VirtualMemory, 0, L"Virtual Memory", L"Virtueller Speicher", 5},
    {PROPERTYPAGE::Pagefaults, 0, L"Pagefaults", L"Seitenfehler", 5},
    {PROPERTYPAGE::Handles, 0, L"Handles", L"Handles", 6},
    {PROPERTYPAGE::Files, 0, L"Files", L"Dateien", 7},
    {PROPERTYPAGE::Network, 0, L"Network", L"Netzwerk", 8},
    {PROPERTYPAGE::Modules, IDS_PROP_MODULES, nullptr, nullptr, 9},
    {PROPERTYPAGE::Imports, 0, L"Imports", L"Importe", 9},
    {PROPERTYPAGE::Strings, IDS_PROP_STRINGS, nullptr, nullptr, 10},
    {PROPERTYPAGE::Threads, IDS_PROP_THREADS, nullptr, nullptr, 11},
    {PROPERTYPAGE::Token, IDS_PROP_TOKEN, nullptr, nullptr, 12},
};

// Images 1 to 12 of the tree, after the process's own icon.
const UINT kTreeIcons[] = {IDI_PROP_GENERAL, IDI_PROP_GENERAL, IDI_PROP_PERFORMANCE, IDI_PROP_PERFORMANCE,
                           IDI_PROP_MEMORY,  IDI_PROP_HANDLES, IDI_PROP_HANDLES,     IDI_PROP_NETWORK,
                           IDI_PROP_MEMORY,  IDI_PROP_MEMORY,  IDI_PROP_THREADS,     IDI_PROP_TOKEN};

HIMAGELIST BuildTreeImages(HINSTANCE module, HICON processIcon) {
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 13, 0);
  if (!images) return nullptr;
  ImageList_SetBkColor(images, RGB(255, 255, 255));
  // A missing icon (the process gone) must not move the later images down.
  if (!processIcon || ImageList_AddIcon(images, processIcon) < 0)
    ImageList_AddIcon(images, LoadIconW(nullptr, IDI_APPLICATION));
  for (UINT id : kTreeIcons) {
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
    if (!icon || ImageList_AddIcon(images, icon) < 0) ImageList_AddIcon(images, LoadIconW(nullptr, IDI_APPLICATION));
    if (icon) DestroyIcon(icon);
  }
  return images;
}

// Every item depth first, at most kTreeSteps of them.
template <typename F>
void ForEachTreeItem(HWND tree, F f) {
  HTREEITEM item = TreeView_GetRoot(tree);
  for (int steps = 0; item && steps < kTreeSteps; ++steps) {
    f(item);
    HTREEITEM next = TreeView_GetChild(tree, item);
    if (!next) {
      for (HTREEITEM up = item; up && !next; up = TreeView_GetParent(tree, up)) next = TreeView_GetNextSibling(tree, up);
    }
    item = next;
  }
}

HWND ItemPage(HWND tree, HTREEITEM item) {
  TVITEMW tvi = {};
  tvi.mask = TVIF_PARAM;
  tvi.hItem = item;
  if (!TreeView_GetItem(tree, &tvi)) return nullptr;
  return reinterpret_cast<HWND>(tvi.lParam);
}

void BuildTree(HWND frame, _PROPERTIESWINDOW* w, const wchar_t* displayName, const PAGECONDITIONS& conditions) {
  HWND tree = GetDlgItem(frame, IDC_PROP_TREE);
  TVINSERTSTRUCTW ins = {};
  ins.hParent = TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  wchar_t text[512];
  quarl::FormatW(text, 512, L"%s", displayName);
  ins.item.pszText = text;
  ins.item.lParam = 0;
  HTREEITEM root = TreeView_InsertItem(tree, &ins);
  for (const PAGEENTRY& e : kPageEntries) {
    HWND page = w->pages[int(e.page)];
    // A page this program does not have yet gets no entry.
    if (!page || !IsPageListed(e.page, conditions)) continue;
    quarl::CopyW(text, 512, e.label ? g_langModule.GetLangString(e.label) : LanguagePair(e.english, e.german));
    ins.hParent = root;
    ins.item.pszText = text;
    ins.item.iImage = ins.item.iSelectedImage = e.image;
    ins.item.lParam = reinterpret_cast<LPARAM>(page);
    TreeView_InsertItem(tree, &ins);
  }
  ForEachTreeItem(tree, [tree](HTREEITEM item) { TreeView_Expand(tree, item, TVE_EXPAND); });
  // The page shown first is the one marked in the tree.
  HTREEITEM first = TreeView_GetChild(tree, root);
  if (HWND wanted = w->pages[int(w->firstPage)])
    for (HTREEITEM item = first; item; item = TreeView_GetNextSibling(tree, item)) {
      TVITEMW tv = {};
      tv.mask = TVIF_PARAM | TVIF_HANDLE;
      tv.hItem = item;
      if (TreeView_GetItem(tree, &tv) && reinterpret_cast<HWND>(tv.lParam) == wanted) {
        first = item;
        break;
      }
    }
  if (first) TreeView_SelectItem(tree, first);
}

void ShowPage(HWND frame, _PROPERTIESWINDOW* w, HWND page) {
  // Only pages of this frame: a handle of a page that has ended may name
  // another window by now.
  if (!page || GetParent(page) != frame) return;
  ShowWindow(page, SW_SHOW);
  for (HWND other : w->pages)
    if (other && other != page) ShowWindow(other, SW_HIDE);
}

// A page that ends itself: its handle leaves the record and the tree first.
void PageEnded(HWND frame, _PROPERTIESWINDOW* w, HWND page) {
  HWND tree = GetDlgItem(frame, IDC_PROP_TREE);
  HTREEITEM found = nullptr;
  ForEachTreeItem(tree, [&](HTREEITEM item) {
    if (!found && ItemPage(tree, item) == page) found = item;
  });
  if (found) TreeView_DeleteItem(tree, found);
  for (HWND& p : w->pages)
    if (p == page) p = nullptr;
  if (GetParent(page) == frame) DestroyWindow(page);
  if (g_seams->pageEnded) g_seams->pageEnded(frame, page);
}

void PlacePage(HWND frame, HWND page) {
  RECT area;
  if (!page || !GetWindowRect(GetDlgItem(frame, IDC_PROP_PAGEAREA), &area)) return;
  MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&area), 2);
  SetWindowPos(page, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND CreatePage(HWND frame, _PROPERTIESWINDOW* w, PROPERTYPAGE which, UINT dialog, DLGPROC proc) {
  HWND page = g_langModule.LoadDialogParam(dialog, frame, proc, reinterpret_cast<LPARAM>(w));
  // A page may end itself while it starts.
  if (page && !IsWindow(page)) page = nullptr;
  w->pages[int(which)] = page;
  PlacePage(frame, page);
  return page;
}

// ---- the exit watch ------------------------------------------------------------

ULONGLONG ProcessCreation(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The process opened for the watch; null when it cannot be opened (now). Sets
// *other when the ID names a process of another creation time.
HANDLE OpenWatched(DWORD pid, ULONGLONG created, BOOL* other) {
  *other = FALSE;
  const DWORD query =
      MainWindowEnv().isVistaOrLater() ? PROCESS_QUERY_LIMITED_INFORMATION : PROCESS_QUERY_INFORMATION;
  HANDLE h = OpenProcess(SYNCHRONIZE | query, FALSE, pid);
  if (!h) return nullptr;
  const ULONGLONG actual = ProcessCreation(h);
  if (created && actual && actual != created) {
    CloseHandle(h);
    *other = TRUE;
    return nullptr;
  }
  return h;
}

void ShowEnd(HWND frame, _PROPERTIESWINDOW* w, const DWORD* code) {
  w->ended = TRUE;
  KillTimer(frame, kTimerExitWatch);
  if (w->process) {
    CloseHandle(w->process);
    w->process = nullptr;
  }
  wchar_t text[256];
  if (code)
    quarl::FormatW(text, 256,
                   LanguagePair(L"The process has exited with code %d (0x%X).",
                                L"Der Prozess wurde mit Code %d (0x%X) beendet."),
                   int(*code), *code);
  else
    quarl::CopyW(text, 256, LanguagePair(L"The process has ended.", L"Der Prozess wurde beendet."));
  SetDlgItemTextW(frame, IDC_PROP_STATUS, text);
  if (!w->statusIcon)
    w->statusIcon = static_cast<HICON>(
        LoadImageW(w->module, MAKEINTRESOURCEW(IDI_PROP_EXITED), IMAGE_ICON, 16, 16, 0));
  SendDlgItemMessageW(frame, IDC_PROP_STATUS_ICON, STM_SETICON, reinterpret_cast<WPARAM>(w->statusIcon), 0);
  ShowWindow(GetDlgItem(frame, IDC_PROP_STATUS_ICON), SW_SHOW);
  ShowWindow(GetDlgItem(frame, IDC_PROP_STATUS), SW_SHOW);
  if (g_seams->exitShown) g_seams->exitShown(frame);
}

void WatchTick(HWND frame, _PROPERTIESWINDOW* w) {
  if (w->ended) return;
  if (!w->process) {
    BOOL other;
    w->process = OpenWatched(w->pid, w->created, &other);
    if (other) {
      ShowEnd(frame, w, nullptr);
      return;
    }
  }
  if (w->process) {
    if (WaitForSingleObject(w->process, 0) != WAIT_OBJECT_0) return;
    DWORD code;
    ShowEnd(frame, w, GetExitCodeProcess(w->process, &code) ? &code : nullptr);
    return;
  }
  // Not open (no right to, or gone): the list tells. A pass may hold the list
  // for long; the next tick asks again.
  TL_PROCESSLIST* list = w->processList;
  if (!list || !list->TryHoldPasses()) return;
  const int index = list->GetItemByPID(w->pid);
  const ULONGLONG created = index >= 0 ? list->GetItemCreateTime(index) : 0;
  list->ReleasePasses();
  BOOL gone;
  if (index < 0) {
    gone = w->seenInList;
  } else {
    gone = w->created && created && created != w->created;
    if (!gone) w->seenInList = TRUE;
  }
  if (gone) ShowEnd(frame, w, nullptr);
}

// ---- the frame -----------------------------------------------------------------

PAGECONDITIONS FindConditions(DWORD pid) {
  PAGECONDITIONS c = {};
  if (HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid)) {
    c.processOpened = TRUE;
    HANDLE token;
    if (OpenProcessToken(h, TOKEN_QUERY, &token)) {
      c.tokenOpened = TRUE;
      CloseHandle(token);
    }
    CloseHandle(h);
  }
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
  if (snap != INVALID_HANDLE_VALUE) {
    c.moduleSnapshot = TRUE;
    CloseHandle(snap);
  }
  return g_seams->conditions ? g_seams->conditions(pid, c) : c;
}

template <typename T>
T* NewPageRecord(_PROPERTIESWINDOW* w, uint32_t kind) {
  T* r = new T{};
  quarl::HeaderSet(r->hdr, kPageRecordSig, kind, QUARL_CALLER_ADDRESS(), sizeof(T));
  r->window = w;
  return r;
}

template <typename T>
void DeletePageRecord(T*& r) {
  if (!r) return;
  quarl::HeaderMarkDeleted(r->hdr);
  delete r;
  r = nullptr;
}

BOOL OnInitFrame(HWND frame, _PROPERTIESWINDOW* w) {
  if (!quarl::VerifyCritialAlloc(w)) {
    EndDialog(frame, 0);
    return FALSE;
  }
  quarl::CenterWindow(frame, w->owner);
  SetWindowLongPtrW(frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
  w->frame = frame;
  FrameOpened(frame);
  if (w->mainWindow) SendMessageW(w->mainWindow, WM_PROPERTIES_OPENED, reinterpret_cast<WPARAM>(frame), 0);
  SetWindowPos(frame, w->topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  PROCESSFACTS* facts = new PROCESSFACTS;
  ReadProcessFacts(w->processList, w->pid, w->created, facts);
  if (facts->found && !w->created) w->created = facts->created;
  w->seenInList = facts->found;
  wchar_t format[512], caption[512];
  quarl::CopyW(format, 512, g_langModule.GetLangString(IDS_PROP_TITLE));
  quarl::FormatW(caption, 512, format, facts->displayName, int(w->pid));
  ::SetWindowTextW(frame, caption);

  HWND tree = GetDlgItem(frame, IDC_PROP_TREE);
  using SETTHEME = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  if (HMODULE ux = GetModuleHandleW(L"uxtheme.dll"))
    if (auto setTheme = quarl::BindProc<SETTHEME>(ux, "SetWindowTheme")) setTheme(tree, L"Explorer", nullptr);
  w->treeImages = BuildTreeImages(w->module, facts->iconSmall);
  TreeView_SetImageList(tree, w->treeImages, TVSIL_NORMAL);

  HWND general = CreatePage(frame, w, PROPERTYPAGE::General, IDD_PROP_GENERAL, GeneralPageProc);
  ShowWindow(frame, SW_SHOW);
  UpdateWindow(frame);
  if (general) ShowWindow(general, SW_SHOW);
  // The modal frame disabled its owner; the main window stays usable.
  if (w->owner) EnableWindow(w->owner, TRUE);

  const PAGECONDITIONS conditions = FindConditions(w->pid);
  w->importsPage = NewPageRecord<_IMPORTSPAGE>(w, kImportsSig);
  w->pagefaultPage = NewPageRecord<_PAGEFAULTPAGE>(w, kPagefaultSig);
  CreatePage(frame, w, PROPERTYPAGE::Start, IDD_PROP_START, StartPageProc);
  CreatePage(frame, w, PROPERTYPAGE::Performance, IDD_PROP_PERFORMANCE, PerformancePageProc);
  CreatePage(frame, w, PROPERTYPAGE::Memory, IDD_PROP_MEMORY, MemoryPageProc);
  if (IsPageListed(PROPERTYPAGE::Strings, conditions))
    CreatePage(frame, w, PROPERTYPAGE::Strings, IDD_PROP_STRINGS, StringsPageProc);
  if (IsPageListed(PROPERTYPAGE::Token, conditions))
    CreatePage(frame, w, PROPERTYPAGE::Token, IDD_PROP_TOKEN, TokenPageProc);
  if (IsPageListed(PROPERTYPAGE::VirtualMemory, conditions))
    CreatePage(frame, w, PROPERTYPAGE::VirtualMemory, IDD_PROP_VIRTUALMEMORY, VirtualMemoryPageProc);
  if (IsPageListed(PROPERTYPAGE::Pagefaults, conditions))
    CreatePage(frame, w, PROPERTYPAGE::Pagefaults, IDD_PROP_PAGEFAULTS, PagefaultPageProc);
  if (IsPageListed(PROPERTYPAGE::Handles, conditions))
    CreatePage(frame, w, PROPERTYPAGE::Handles, IDD_PROP_HANDLES, HandlesPageProc);
  if (IsPageListed(PROPERTYPAGE::Files, conditions))
    CreatePage(frame, w, PROPERTYPAGE::Files, IDD_PROP_FILES, FilesPageProc);
  if (IsPageListed(PROPERTYPAGE::Modules, conditions))
    CreatePage(frame, w, PROPERTYPAGE::Modules, IDD_PROP_MODULES, ModulesPageProc);
  CreatePage(frame, w, PROPERTYPAGE::Imports, IDD_PROP_IMPORTS, ImportsPageProc);
  CreatePage(frame, w, PROPERTYPAGE::Network, IDD_PROP_NETWORK, NetworkPageProc);
  CreatePage(frame, w, PROPERTYPAGE::Threads, IDD_PROP_THREADS, ThreadsPageProc);
  BuildTree(frame, w, facts->displayName, conditions);
  DestroyFacts(facts);
  delete facts;

  BOOL other;
  w->process = OpenWatched(w->pid, w->created, &other);
  if (other) ShowEnd(frame, w, nullptr);
  if (!w->ended) SetTimer(frame, kTimerExitWatch, EffectiveInterval(g_mainWindow.refreshInterval), nullptr);
  if (g_seams->frameReady) g_seams->frameReady(frame);
  return TRUE;
}

void OnDestroyFrame(HWND frame, _PROPERTIESWINDOW* w) {
  KillTimer(frame, kTimerExitWatch);
  if (w->mainWindow) SendMessageW(w->mainWindow, WM_PROPERTIES_CLOSED, reinterpret_cast<WPARAM>(frame), 0);
  FrameClosed(frame);
  DeletePageRecord(w->importsPage);
  DeletePageRecord(w->pagefaultPage);
  TreeView_SetImageList(GetDlgItem(frame, IDC_PROP_TREE), nullptr, TVSIL_NORMAL);
  if (w->treeImages) ImageList_Destroy(w->treeImages);
  w->treeImages = nullptr;
  if (w->statusIcon) DestroyIcon(w->statusIcon);
  w->statusIcon = nullptr;
  if (w->process) CloseHandle(w->process);
  w->process = nullptr;
  delete w->handles;
  w->handles = nullptr;
}

INT_PTR CALLBACK FrameProc(HWND frame, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) return OnInitFrame(frame, reinterpret_cast<_PROPERTIESWINDOW*>(lp));
  auto w = reinterpret_cast<_PROPERTIESWINDOW*>(GetWindowLongPtrW(frame, GWLP_USERDATA));
  if (!w) return FALSE;
  switch (msg) {
    case WM_TIMER:
      if (wp == kTimerExitWatch) WatchTick(frame, w);
      return TRUE;
    case WM_NOTIFY: {
      auto hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr->idFrom == IDC_PROP_TREE && hdr->code == TVN_SELCHANGEDW) {
        auto tv = reinterpret_cast<const NMTREEVIEWW*>(lp);
        ShowPage(frame, w, reinterpret_cast<HWND>(tv->itemNew.lParam));
        return TRUE;
      }
      return FALSE;
    }
    case WM_PAGE_ENDED:
      PageEnded(frame, w, reinterpret_cast<HWND>(wp));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(frame, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      OnDestroyFrame(frame, w);
      return TRUE;
  }
  return FALSE;
}

DWORD WINAPI PropertiesThread(LPVOID param) {
  auto w = static_cast<_PROPERTIESWINDOW*>(param);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  quarl::DialogBoxParamW(w->module, MAKEINTRESOURCEW(IDD_PROPERTIES), w->owner, FrameProc,
                         reinterpret_cast<LPARAM>(w));
  if (SUCCEEDED(com)) CoUninitialize();
  delete w;
  ThreadEnded();
  return 0;
}

BOOL CALLBACK CloseFrame(HWND frame, LPARAM) {
  PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
  return TRUE;
}

}  // namespace

BOOL OpenProcessProperties(DWORD pid, ULONGLONG created, HWND owner, HWND mainWindow) {
  return OpenProcessPropertiesAt(pid, created, owner, mainWindow, PROPERTYPAGE::General);
}

BOOL OpenProcessPropertiesAt(DWORD pid, ULONGLONG created, HWND owner, HWND mainWindow, PROPERTYPAGE firstPage) {
  auto w = new _PROPERTIESWINDOW{};
  w->firstPage = firstPage < PROPERTYPAGE::Count ? firstPage : PROPERTYPAGE::General;
  w->mainWindow = mainWindow;
  w->owner = owner;
  w->module = quarl::GetStoredInstance();
  w->pid = pid;
  w->created = created;
  w->topmost = owner && (GetWindowLongW(owner, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  w->processList = &g_processList;
  ThreadStarting();
  HANDLE thread = CreateThread(nullptr, 0, PropertiesThread, w, 0, nullptr);
  if (!thread) {
    delete w;
    ThreadEnded();
    return FALSE;
  }
  CloseHandle(thread);
  return TRUE;
}

LONG OpenPropertiesWindows() {
  std::lock_guard<std::mutex> hold(g_openLock);
  return g_threads;
}

BOOL ClosePropertiesWindows(DWORD timeoutMs) {
  HANDLE none = NoThreadsEvent();
  if (!none) return FALSE;
  const DWORD start = GetTickCount();
  for (;;) {
    {
      // A window still starting is not in the list yet: ask again now and then.
      std::lock_guard<std::mutex> hold(g_openLock);
      for (HWND frame : g_frames) CloseFrame(frame, 0);
    }
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return WaitForSingleObject(none, 0) == WAIT_OBJECT_0;
    const DWORD r = MsgWaitForMultipleObjects(1, &none, FALSE, std::min<DWORD>(timeoutMs - spent, 100), QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return TRUE;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void SetPropertiesSeams(const PROPERTIES_SEAMS* seams) { g_seams = seams ? seams : &kNoSeams; }

const PROPERTIES_SEAMS& PropertiesSeams() { return *g_seams; }

}  // namespace larkon
