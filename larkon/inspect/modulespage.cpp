#include "larkon/inspect/modulespage.h"

#include <commctrl.h>
#include <shellapi.h>

#include <new>

#include "dovrak/runtime.h"
#include "kinetra/imageinfo.h"
#include "larkon/inspect/modulesrules.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/shell/actionrules.h"
#include "larkon/shell/languagepair.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/processactions.h"
#include "larkon/shell/shellseams.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

// Sent by the filler after it has set a row's texts (wParam = the row).
constexpr UINT WM_MODULES_ROWDONE = WM_APP + 62;
constexpr UINT kCopyDescription = 257;
constexpr UINT kOpenFolder = 258;
constexpr UINT kProperties = 323;
constexpr UINT kCopyPath = 6011;
constexpr DWORD kFillDelayMs = 500;
constexpr int kSnapshotTries = 5;

const MODULESPAGE_SEAMS kNoSeams = {};
const MODULESPAGE_SEAMS* g_seams = &kNoSeams;
volatile LONG g_runningFillers;
volatile LONG g_liveInfos;

// What the page's window owns (the frame's record is not needed here).
struct MODWINDOW {
  _PROPERTIESWINDOW* window;
  HIMAGELIST images;
  HICON largeIcon;
  HICON folderIcon;
};

MODWINDOW* WindowOf(HWND dlg) { return reinterpret_cast<MODWINDOW*>(GetWindowLongPtrW(dlg, GWLP_USERDATA)); }

struct FILLARGS {
  HWND list;
  HWND page;
  DWORD pid;
  HANDLE process;  // a duplicate of the frame's, so that the ID cannot be reused meanwhile; may be null
};

void DeleteInfo(kinetra::_IMAGEINFO* info) {
  if (!info) return;
  delete info;
  InterlockedDecrement(&g_liveInfos);
}

HANDLE SystemSnapshot(DWORD flags, DWORD pid) { return CreateToolhelp32Snapshot(flags, pid); }

void SetCell(HWND list, int row, int column, const wchar_t* text) {
  LVITEMW it = {};
  it.iSubItem = column;
  it.pszText = const_cast<wchar_t*>(text);
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&it));
}

DWORD WINAPI Filler(LPVOID param) {
  const FILLARGS a = *static_cast<FILLARGS*>(param);
  delete static_cast<FILLARGS*>(param);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  // The window finishes opening first.
  Sleep(g_seams == &kNoSeams ? kFillDelayMs : g_seams->fillDelayMs);
  // An ended process's ID may name another one by now.
  const bool alive = !a.process || WaitForSingleObject(a.process, 0) != WAIT_OBJECT_0;
  auto entries = alive ? new (std::nothrow) MODULEENTRY32W[kMaxListedModules] : nullptr;
  DWORD count = 0;
  if (entries) {
    const int faked = g_seams->moduleSource ? g_seams->moduleSource(a.pid, entries, kMaxListedModules) : -1;
    count = faked >= 0 ? DWORD(faked) : ReadModuleEntries(a.pid, entries, kMaxListedModules);
    if (count > kMaxListedModules) count = kMaxListedModules;
  }
  MODULEROW row;
  EnableWindow(a.list, FALSE);
  for (DWORD i = 0; i < count; ++i) {
    FormatModuleRow(entries[i], &row);
    LVITEMW it = {};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = int(i);
    it.pszText = row.file;
    it.iImage = 0;
    SendMessageW(a.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  EnableWindow(a.list, TRUE);
  if (g_seams->rowsInserted) g_seams->rowsInserted(a.list);
  for (DWORD i = 0; i < count; ++i) {
    auto info = new (std::nothrow) kinetra::_IMAGEINFO;
    if (!quarl::VerifyCritialAlloc(info)) break;
    InterlockedIncrement(&g_liveInfos);
    FormatModuleRow(entries[i], &row);
    info->LoadVersionInfo(row.path);
    if (g_seams->rowRead) g_seams->rowRead(int(i));
    // The texts come from the record before the row owns it.
    SetCell(a.list, int(i), 0, info->GetDisplayName());
    SetCell(a.list, int(i), 1, info->GetCompanyName());
    SetCell(a.list, int(i), 2, info->GetProductName());
    SetCell(a.list, int(i), 3, row.path);
    SetCell(a.list, int(i), 4, row.base);
    SetCell(a.list, int(i), 5, row.size);
    LVITEMW it = {};
    it.mask = LVIF_IMAGE | LVIF_PARAM;
    it.iItem = int(i);
    it.iImage = 1;
    it.lParam = reinterpret_cast<LPARAM>(info);
    // A page that has gone takes nothing: the record is this thread's to free.
    if (!SendMessageW(a.list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it))) DeleteInfo(info);
    SendMessageW(a.page, WM_MODULES_ROWDONE, WPARAM(i), 0);
  }
  delete[] entries;
  SendMessageW(a.list, LVM_SETSELECTIONMARK, 0, 0);
  if (a.process) CloseHandle(a.process);
  // Counted out first: whoever is told of the end finds no filler running.
  InterlockedDecrement(&g_runningFillers);
  if (g_seams->fillEnded) g_seams->fillEnded();
  return 0;
}

void StartFiller(HWND dlg, HWND list, _PROPERTIESWINDOW* w) {
  auto a = new (std::nothrow) FILLARGS{list, dlg, w->pid, nullptr};
  if (!a) return;
  if (w->process) {
    DuplicateHandle(GetCurrentProcess(), w->process, GetCurrentProcess(), &a->process, SYNCHRONIZE, FALSE, 0);
  } else if (HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, w->pid)) {
    // The frame opens its own handle later: this one keeps the ID from being
    // reused meanwhile, once it is known to name the process the window shows.
    FILETIME created, exited, kernel, user;
    const ULONGLONG actual = GetProcessTimes(h, &created, &exited, &kernel, &user)
                                 ? (ULONGLONG(created.dwHighDateTime) << 32 | created.dwLowDateTime)
                                 : 0;
    if (w->created && actual && actual != w->created) {
      CloseHandle(h);
      delete a;
      return;
    }
    a->process = h;
  }
  InterlockedIncrement(&g_runningFillers);
  HANDLE thread = CreateThread(nullptr, 0, Filler, a, 0, nullptr);
  if (!thread) {
    InterlockedDecrement(&g_runningFillers);
    if (a->process) CloseHandle(a->process);
    delete a;
    return;
  }
  CloseHandle(thread);
}

// ---- details -------------------------------------------------------------------

int ShownRow(HWND dlg) {
  BOOL ok = FALSE;
  const int v = int(GetDlgItemInt(dlg, IDC_MODULES_SHOWN, &ok, TRUE));
  return ok ? v : kDetailsNone;
}

void UpdateDetails(HWND dlg) {
  HWND list = GetDlgItem(dlg, IDC_MODULES_LIST);
  const int selected = ListView_GetNextItem(list, -1, LVNI_SELECTED);
  switch (ChooseDetails(selected, ShownRow(dlg))) {
    case DETAILSCHANGE::Keep:
      return;
    case DETAILSCHANGE::Prompt: {
      wchar_t prompt[256];
      quarl::CopyW(prompt, 256, g_langModule.GetLangString(IDS_MODULES_SELECT));
      BRVT_SetDlgItemText(dlg, IDC_MODULES_NAME, prompt);
      for (int id : {IDC_MODULES_PRODUCT, IDC_MODULES_COMPANY, IDC_MODULES_PATH}) BRVT_SetDlgItemText(dlg, id, L"");
      SetDlgItemInt(dlg, IDC_MODULES_SHOWN, UINT(kDetailsNone), TRUE);
      return;
    }
    case DETAILSCHANGE::Show: {
      const struct {
        int column;
        int id;
      } cells[] = {{0, IDC_MODULES_NAME}, {2, IDC_MODULES_PRODUCT}, {1, IDC_MODULES_COMPANY}, {3, IDC_MODULES_PATH}};
      for (const auto& c : cells) {
        wchar_t text[512] = L"";
        ListView_GetItemText(list, selected, c.column, text, 512);
        BRVT_SetDlgItemText(dlg, c.id, text);
      }
      SetDlgItemInt(dlg, IDC_MODULES_SHOWN, UINT(selected), TRUE);
      return;
    }
  }
}

// ---- commands ------------------------------------------------------------------

void CopyText(HWND dlg, int from, size_t cch) {
  wchar_t text[512] = L"";
  GetDlgItemTextW(dlg, from, text, int(cch < 512 ? cch : 512));
  HWND edit = GetDlgItem(dlg, IDC_MODULES_CLIPBOARD);
  SetWindowTextW(edit, text);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_COPY, 0, 0);
}

BOOL ShowModuleProperties(const wchar_t* path) {
  if (g_seams->showProperties) return g_seams->showProperties(path);
  return ShowShellProperties(path);
}

void Command(HWND dlg, UINT id) {
  wchar_t path[512] = L"", folder[512];
  switch (id) {
    case kCopyDescription:
      CopyText(dlg, IDC_MODULES_NAME, 256);
      return;
    case kCopyPath:
      CopyText(dlg, IDC_MODULES_PATH, 512);
      return;
    case kOpenFolder:
    case IDC_MODULES_FOLDER:
      GetDlgItemTextW(dlg, IDC_MODULES_PATH, path, 512);
      if (path[0] && ContainingFolder(path, folder, 512)) ProcessActionEnv().openFolder(folder);
      return;
    case kProperties:
      GetDlgItemTextW(dlg, IDC_MODULES_PATH, path, 512);
      if (path[0]) ShowModuleProperties(path);
      return;
  }
}

void ContextMenu(HWND dlg) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kCopyDescription, LanguagePair(L"Copy Description", L"Beschreibung kopieren"));
  AppendMenuW(menu, MF_STRING, kCopyPath, LanguagePair(L"Copy Pathname", L"Dateinamen kopieren"));
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kOpenFolder, LanguagePair(L"Open Containing Folder", L"Übergeordneten Ordner öffnen"));
  AppendMenuW(menu, MF_STRING, kProperties, LanguagePair(L"Properties", L"Eigenschaften"));
  SetMenuDefaultItem(menu, kProperties, FALSE);
  POINT at;
  GetCursorPos(&at);
  const UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, dlg, nullptr);
  DestroyMenu(menu);
  if (chosen) Command(dlg, chosen);
}

// ---- the page ------------------------------------------------------------------

HICON ShellIcon(const wchar_t* name, DWORD attributes, UINT size) {
  SHFILEINFOW sfi = {};
  if (!SHGetFileInfoW(name, attributes, &sfi, sizeof sfi, SHGFI_ICON | size | SHGFI_USEFILEATTRIBUTES)) return nullptr;
  return sfi.hIcon;
}

void AddColumn(HWND list, int column, UINT text, int width) {
  wchar_t title[128];
  quarl::CopyW(title, 128, g_langModule.GetLangString(text));
  quarl::ListViewAddColumn(list, column, title, width, LVCFMT_LEFT);
}

BOOL InitPage(HWND dlg, _PROPERTIESWINDOW* w) {
  auto win = new MODWINDOW{w, nullptr, nullptr, nullptr};
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(win));
  quarl::Embold(dlg, IDC_PROP_TITLE);
  quarl::Embold(dlg, IDC_MODULES_NAME);
  HWND list = GetDlgItem(dlg, IDC_MODULES_LIST);
  ListView_SetExtendedListViewStyle(list, ListView_GetExtendedListViewStyle(list) | LVS_EX_FULLROWSELECT);
  AddColumn(list, 0, IDS_MODULES_MODULE, 255);
  AddColumn(list, 1, IDS_COL_COMPANY, 170);
  AddColumn(list, 2, IDS_MODULES_PRODUCT, 0);
  AddColumn(list, 3, IDS_COL_PATH, 0);
  AddColumn(list, 4, IDS_MODULES_BASE, 0);
  AddColumn(list, 5, IDS_MODULES_SIZE, 0);
  win->images = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 3, 0);
  if (win->images) {
    ImageList_SetBkColor(win->images, RGB(255, 255, 255));
    // The list copies the icon: each is released at once.
    for (int i = 0; i < 3; ++i) {
      HICON icon = ShellIcon(L".dll", FILE_ATTRIBUTE_NORMAL, SHGFI_SMALLICON);
      ImageList_AddIcon(win->images, icon ? icon : LoadIconW(nullptr, IDI_APPLICATION));
      if (icon) DestroyIcon(icon);
    }
    ListView_SetImageList(list, win->images, LVSIL_SMALL);
  }
  win->largeIcon = ShellIcon(L".dll", FILE_ATTRIBUTE_NORMAL, SHGFI_LARGEICON);
  SendDlgItemMessageW(dlg, IDC_MODULES_ICON, STM_SETICON, reinterpret_cast<WPARAM>(win->largeIcon), 0);
  win->folderIcon = ShellIcon(L"folder", FILE_ATTRIBUTE_DIRECTORY, SHGFI_SMALLICON);
  SendDlgItemMessageW(dlg, IDC_MODULES_FOLDER, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(win->folderIcon));
  wchar_t prompt[256];
  quarl::CopyW(prompt, 256, g_langModule.GetLangString(IDS_MODULES_SELECT));
  SetDlgItemTextW(dlg, IDC_MODULES_NAME, prompt);
  SetDlgItemInt(dlg, IDC_MODULES_SHOWN, UINT(kDetailsNone), TRUE);
  StartFiller(dlg, list, w);
  return TRUE;
}

void DestroyPage(HWND dlg) {
  MODWINDOW* win = WindowOf(dlg);
  if (!win) return;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
  HWND list = GetDlgItem(dlg, IDC_MODULES_LIST);
  const int rows = ListView_GetItemCount(list);
  for (int i = 0; i < rows; ++i) {
    LVITEMW it = {};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    if (!ListView_GetItem(list, &it) || !it.lParam) continue;
    DeleteInfo(reinterpret_cast<kinetra::_IMAGEINFO*>(it.lParam));
    it.lParam = 0;
    ListView_SetItem(list, &it);
  }
  ListView_SetImageList(list, nullptr, LVSIL_SMALL);
  if (win->images) ImageList_Destroy(win->images);
  SendDlgItemMessageW(dlg, IDC_MODULES_ICON, STM_SETICON, 0, 0);
  if (win->largeIcon) DestroyIcon(win->largeIcon);
  SendDlgItemMessageW(dlg, IDC_MODULES_FOLDER, BM_SETIMAGE, IMAGE_ICON, 0);
  if (win->folderIcon) DestroyIcon(win->folderIcon);
  delete win;
}

BOOL OnNotify(HWND dlg, const NMHDR* hdr) {
  if (hdr->idFrom != IDC_MODULES_LIST || hdr->code == NM_CUSTOMDRAW) return FALSE;
  HWND list = hdr->hwndFrom;
  if (hdr->code == NM_DBLCLK && reinterpret_cast<const NMITEMACTIVATE*>(hdr)->iItem >= 0) {
    UpdateDetails(dlg);
    Command(dlg, kProperties);
    return TRUE;
  }
  if (hdr->code == NM_RCLICK && reinterpret_cast<const NMITEMACTIVATE*>(hdr)->iItem >= 0 &&
      ListView_GetItemCount(list) > 0) {
    UpdateDetails(dlg);
    ContextMenu(dlg);
    return TRUE;
  }
  UpdateDetails(dlg);
  return FALSE;
}

}  // namespace

DWORD ReadModuleEntries(DWORD pid, MODULEENTRY32W* out, DWORD max) {
  auto create = g_seams->createSnapshot ? g_seams->createSnapshot : SystemSnapshot;
  // Both widths: a 64-bit program asked for a 32-bit process gives its 64-bit
  // modules only without the second flag. While the process loads a module the
  // call may fail for a moment.
  HANDLE snap = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < kSnapshotTries && snap == INVALID_HANDLE_VALUE; ++tries) {
    snap = create(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
    if (snap == INVALID_HANDLE_VALUE && GetLastError() != ERROR_BAD_LENGTH) break;
  }
  if (snap == INVALID_HANDLE_VALUE) return 0;
  DWORD count = 0;
  MODULEENTRY32W e = {};
  e.dwSize = sizeof e;
  for (BOOL more = Module32FirstW(snap, &e); more && count < max; more = Module32NextW(snap, &e)) {
    out[count++] = e;
    e.dwSize = sizeof e;
  }
  CloseHandle(snap);
  return count;
}

INT_PTR CALLBACK ModulesPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      if (!CheckRecord(dlg, lp)) return TRUE;
      return InitPage(dlg, reinterpret_cast<_PROPERTIESWINDOW*>(lp));
    case WM_NOTIFY:
      if (!WindowOf(dlg)) return FALSE;
      return OnNotify(dlg, reinterpret_cast<const NMHDR*>(lp));
    case WM_MODULES_ROWDONE:
      // The row shown changed under the details.
      if (WindowOf(dlg) && int(wp) == ShownRow(dlg)) {
        SetDlgItemInt(dlg, IDC_MODULES_SHOWN, UINT(kDetailsStale), TRUE);
        UpdateDetails(dlg);
      }
      return TRUE;
    case WM_COMMAND:
      if (!WindowOf(dlg) || HIWORD(wp) > 1) return FALSE;
      Command(dlg, LOWORD(wp));
      return TRUE;
    case WM_DESTROY:
      DestroyPage(dlg);
      return FALSE;
  }
  return FALSE;
}

void SetModulesPageSeams(const MODULESPAGE_SEAMS* seams) { g_seams = seams ? seams : &kNoSeams; }

LONG RunningModuleFillers() { return InterlockedCompareExchange(&g_runningFillers, 0, 0); }
LONG LiveModuleInfos() { return InterlockedCompareExchange(&g_liveInfos, 0, 0); }

}  // namespace larkon
