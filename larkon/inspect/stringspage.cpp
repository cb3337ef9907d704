#include "larkon/inspect/stringspage.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <vector>

#include "dovrak/runtime.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/shell/languagepair.h"
#include "larkon/shell/programstate.h"
#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

// Posted by the loader when its result is ready; it carries nothing: the
// result stays in the loader's record, which the page holds a reference to.
constexpr UINT WM_STRINGS_READY = WM_APP + 61;
constexpr UINT kCopyCommand = 40;
constexpr DWORD kReadChunk = 1u << 20;

const STRINGSPAGE_SEAMS kNoSeams = {};
const STRINGSPAGE_SEAMS* g_seams = &kNoSeams;
volatile LONG g_runningLoaders;

enum LOADRESULT : LONG { LR_PENDING, LR_LOADED, LR_FAILED };

// Shared by the page and its loader, each holding one reference; the last to
// let go frees it. The page never waits for the loader: the loader may be deep
// in a read of a large file when the window closes.
struct STRINGLOADER {
  volatile LONG refs;
  volatile LONG cancel;
  volatile LONG result;
  DWORD pid;
  ULONGLONG created;
  TL_PROCESSLIST* processList;
  HWND page;
  _STRINGLIST* strings;  // the loader's until the result is ready, then the page's to take
  BOOL readCut;          // only the start of the file was read
};

void Release(STRINGLOADER* l) {
  if (InterlockedDecrement(&l->refs) != 0) return;
  DeleteStringList(l->strings);
  delete l;
}

// The file of the process the window shows, copied while the list is held: a
// pass may move the indices and retire the item's texts.
BOOL FindImagePath(STRINGLOADER* l, wchar_t* path, size_t cch) {
  path[0] = 0;
  TL_PROCESSLIST* list = l->processList;
  if (!list) return FALSE;
  list->HoldPasses();
  const int i = list->GetItemByPID(l->pid);
  const BOOL found = i >= 0 && (!l->created || list->GetItemCreateTime(i) == l->created);
  if (found) {
    const wchar_t* p = list->GetItemPathName(i);
    quarl::CopyW(path, cch, p ? p : L"");
  }
  list->ReleasePasses();
  if (found && g_seams->imagePath && !g_seams->imagePath(l->pid, path, cch)) return FALSE;
  return found && path[0];
}

struct FILEBYTES {
  BYTE* data;
  size_t size;
};

void FreeBytes(FILEBYTES* f) {
  if (f->data) VirtualFree(f->data, 0, MEM_RELEASE);
  f->data = nullptr;
  f->size = 0;
}

// The whole file (at most the read limit) in one block; a file that shrinks
// meanwhile gives only what was read.
BOOL ReadImage(STRINGLOADER* l, const wchar_t* path, FILEBYTES* out) {
  *out = {};
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  LARGE_INTEGER size;
  BOOL ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0;
  if (ok && size.QuadPart > 0) {
    ULONGLONG wanted = ULONGLONG(size.QuadPart);
    if (wanted > kStringsReadLimit) {
      wanted = kStringsReadLimit;
      l->readCut = TRUE;
    }
    out->data = static_cast<BYTE*>(VirtualAlloc(nullptr, SIZE_T(wanted), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ok = out->data != nullptr;
    while (ok && out->size < wanted && !l->cancel) {
      const DWORD chunk = DWORD(wanted - out->size < kReadChunk ? wanted - out->size : kReadChunk);
      DWORD got = 0;
      ok = ReadFile(file, out->data + out->size, chunk, &got, nullptr);
      if (ok && got == 0) break;
      out->size += got;
    }
    if (!ok) FreeBytes(out);
  }
  CloseHandle(file);
  return ok;
}

BOOL AddString(void* context, const wchar_t* text, size_t length) {
  auto l = static_cast<STRINGLOADER*>(context);
  StringListAdd(l->strings, text, length);
  // The budget ends the walk; a single allocation that failed leaves only
  // that string out.
  return !l->strings->cut && !l->cancel;
}

DWORD WINAPI LoaderThread(LPVOID param) {
  auto l = static_cast<STRINGLOADER*>(param);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
  LONG result = LR_FAILED;
  wchar_t path[1024];
  if (FindImagePath(l, path, 1024)) {
    FILEBYTES bytes;
    if (ReadImage(l, path, &bytes)) {
      if (g_seams->fileRead) g_seams->fileRead(&l->cancel);
      const STRINGCLASSES* classes = SystemStringClasses();
      if (classes) {
        ExtractStrings(bytes.data, bytes.size, *classes, AddString, l, &l->cancel);
        result = LR_LOADED;
      }
      FreeBytes(&bytes);
    }
  }
  // The strings are the page's to take from here on.
  InterlockedExchange(&l->result, result);
  if (!l->cancel) PostMessageW(l->page, WM_STRINGS_READY, 0, 0);
  Release(l);
  InterlockedDecrement(&g_runningLoaders);
  if (g_seams->loaderEnded) g_seams->loaderEnded();
  return 0;
}

// ---- the page --------------------------------------------------------------------

struct STRINGSPAGE {
  _PROPERTIESWINDOW* window;
  STRINGLOADER* loader;
  _STRINGLIST* strings;        // once loaded
  std::vector<DWORD> shown;    // the strings listed, by index
  BOOL started;
  HFONT font;
  HICON findIcon;
  HICON copyIcon;
};

STRINGSPAGE* PageOf(HWND dlg) { return reinterpret_cast<STRINGSPAGE*>(GetWindowLongPtrW(dlg, GWLP_USERDATA)); }

void ShowFailure(HWND dlg) {
  wchar_t text[256];
  quarl::CopyW(text, 256, g_langModule.GetLangString(IDS_STRINGS_FAILED));
  ::SetDlgItemTextW(dlg, IDC_STRINGS_STATUS, text);
  ShowWindow(GetDlgItem(dlg, IDC_STRINGS_PROGRESS), SW_HIDE);
  ShowWindow(GetDlgItem(dlg, IDC_STRINGS_STATUS), SW_SHOW);
}

// The list as wide as its longest string (the font is of fixed pitch).
void SizeColumn(HWND lv, const STRINGSPAGE* page) {
  if (!page->strings || page->shown.empty()) return;
  size_t longest = 0, at = 0;
  for (DWORD i : page->shown) {
    const size_t n = wcslen(page->strings->strings[i]);
    if (n > longest) longest = n, at = i;
  }
  const int width = ListView_GetStringWidth(lv, page->strings->strings[at]);
  if (width > 0) ListView_SetColumnWidth(lv, 0, width + 16);
}

void Rebuild(HWND dlg, STRINGSPAGE* page) {
  KillTimer(dlg, kStringsFilterTimer);
  if (!page->strings) return;
  HWND lv = GetDlgItem(dlg, IDC_STRINGS_LIST);
  wchar_t text[256] = L"", pattern[260];
  GetDlgItemTextW(dlg, IDC_STRINGS_EDIT, text, 256);
  quarl::FormatW(pattern, 260, L"*%s*", text);
  SendMessageW(lv, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(lv);
  page->shown.clear();
  const _STRINGLIST* s = page->strings;
  for (DWORD i = 0; i < s->count; ++i)
    if (!text[0] || PathMatchSpecW(s->strings[i], pattern)) page->shown.push_back(i);
  ListView_SetItemCountEx(lv, int(page->shown.size()), 0);
  SendMessageW(lv, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(lv, nullptr, TRUE);
  if (g_seams->filtered) g_seams->filtered(dlg);
}

void OnReady(HWND dlg, STRINGSPAGE* page) {
  STRINGLOADER* l = page->loader;
  if (!l || page->strings) return;
  const LONG result = InterlockedCompareExchange(&l->result, LR_PENDING, LR_PENDING);
  if (result == LR_PENDING) return;
  HWND lv = GetDlgItem(dlg, IDC_STRINGS_LIST);
  if (result == LR_LOADED) {
    page->strings = l->strings;
    l->strings = nullptr;
    page->shown.reserve(page->strings->count);
    for (DWORD i = 0; i < page->strings->count; ++i) page->shown.push_back(i);
    ListView_SetItemCountEx(lv, int(page->shown.size()), 0);
    SizeColumn(lv, page);
    EnableWindow(lv, TRUE);
    ShowWindow(lv, SW_SHOW);
    EnableWindow(GetDlgItem(dlg, IDC_STRINGS_EDIT), TRUE);
    EnableWindow(GetDlgItem(dlg, IDC_STRINGS_FIND), TRUE);
    ShowWindow(GetDlgItem(dlg, IDC_STRINGS_PROGRESS), SW_HIDE);
    if (l->readCut || page->strings->cut) {
      // Not all of the file is listed: said where the loading was shown.
      ::SetDlgItemTextW(dlg, IDC_STRINGS_STATUS,
                        LanguagePair(L"The file is too large: only the strings of its beginning are listed.",
                                     L"Die Datei ist zu groß: Es werden nur die Zeichenfolgen ihres Anfangs angezeigt."));
    } else {
      ShowWindow(GetDlgItem(dlg, IDC_STRINGS_STATUS), SW_HIDE);
    }
  } else {
    ShowFailure(dlg);
  }
  if (g_seams->shown) g_seams->shown(dlg);
}

void StartLoading(HWND dlg, STRINGSPAGE* page) {
  page->started = TRUE;
  _PROPERTIESWINDOW* w = page->window;
  auto l = new STRINGLOADER{};
  l->refs = 2;
  l->pid = w->pid;
  l->created = w->created;
  l->processList = w->processList;
  l->page = dlg;
  l->strings = CreateStringList();
  if (!l->strings) {
    delete l;
    ShowFailure(dlg);
    if (g_seams->shown) g_seams->shown(dlg);
    return;
  }
  SendDlgItemMessageW(dlg, IDC_STRINGS_PROGRESS, PBM_SETMARQUEE, TRUE, 25);
  InterlockedIncrement(&g_runningLoaders);
  HANDLE thread = CreateThread(nullptr, 0, LoaderThread, l, 0, nullptr);
  if (!thread) {
    InterlockedDecrement(&g_runningLoaders);
    DeleteStringList(l->strings);
    delete l;
    ShowFailure(dlg);
    if (g_seams->shown) g_seams->shown(dlg);
    return;
  }
  CloseHandle(thread);
  page->loader = l;
}

HICON ButtonIcon(HWND dlg, int id, HINSTANCE module, UINT icon) {
  auto h = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(icon), IMAGE_ICON, 16, 16, 0));
  SendDlgItemMessageW(dlg, id, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(h));
  return h;
}

BOOL InitStrings(HWND dlg, _PROPERTIESWINDOW* w) {
  auto page = new STRINGSPAGE{};
  page->window = w;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
  HWND lv = GetDlgItem(dlg, IDC_STRINGS_LIST);
  ListView_SetExtendedListViewStyle(lv, ListView_GetExtendedListViewStyle(lv) | LVS_EX_FULLROWSELECT);
  wchar_t title[128];
  quarl::CopyW(title, 128, g_langModule.GetLangString(IDS_PROP_VALUE));
  quarl::ListViewAddColumn(lv, 0, title, 348, LVCFMT_LEFT);
  page->font = BRVT_LoadFont("Courier New", 0, -11);
  if (page->font) {
    SendMessageW(lv, WM_SETFONT, reinterpret_cast<WPARAM>(page->font), FALSE);
    SendDlgItemMessageW(dlg, IDC_STRINGS_EDIT, WM_SETFONT, reinterpret_cast<WPARAM>(page->font), FALSE);
  }
  SendDlgItemMessageW(dlg, IDC_STRINGS_EDIT, EM_LIMITTEXT, 255, 0);
  page->findIcon = ButtonIcon(dlg, IDC_STRINGS_FIND, w->module, IDI_STRINGS_FIND);
  page->copyIcon = ButtonIcon(dlg, IDC_STRINGS_COPY, w->module, IDI_STRINGS_COPY);
  return TRUE;
}

void DestroyStrings(HWND dlg) {
  STRINGSPAGE* page = PageOf(dlg);
  if (!page) return;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
  KillTimer(dlg, kStringsFilterTimer);
  if (page->loader) {
    // The loader sees this between two chunks or strings and ends by itself.
    InterlockedExchange(&page->loader->cancel, 1);
    Release(page->loader);
  }
  DeleteStringList(page->strings);
  SendDlgItemMessageW(dlg, IDC_STRINGS_LIST, WM_SETFONT, 0, FALSE);
  SendDlgItemMessageW(dlg, IDC_STRINGS_EDIT, WM_SETFONT, 0, FALSE);
  if (page->font) DeleteObject(page->font);
  SendDlgItemMessageW(dlg, IDC_STRINGS_FIND, BM_SETIMAGE, IMAGE_ICON, 0);
  SendDlgItemMessageW(dlg, IDC_STRINGS_COPY, BM_SETIMAGE, IMAGE_ICON, 0);
  if (page->findIcon) DestroyIcon(page->findIcon);
  if (page->copyIcon) DestroyIcon(page->copyIcon);
  delete page;
}

void CopySelected(HWND dlg, STRINGSPAGE* page) {
  HWND lv = GetDlgItem(dlg, IDC_STRINGS_LIST);
  const int row = ListView_GetNextItem(lv, -1, LVNI_SELECTED);
  if (row < 0 || !page->strings || size_t(row) >= page->shown.size()) return;
  wchar_t text[256];
  quarl::CopyW(text, 256, page->strings->strings[page->shown[size_t(row)]]);
  HWND edit = GetDlgItem(dlg, IDC_STRINGS_CLIPBOARD);
  SetWindowTextW(edit, text);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_COPY, 0, 0);
}

void ContextMenu(HWND dlg, STRINGSPAGE* page) {
  HWND lv = GetDlgItem(dlg, IDC_STRINGS_LIST);
  if (ListView_GetNextItem(lv, -1, LVNI_SELECTED) < 0) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kCopyCommand, LanguagePair(L"Copy", L"Kopieren"));
  POINT at;
  GetCursorPos(&at);
  const UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, dlg, nullptr);
  DestroyMenu(menu);
  if (chosen == kCopyCommand) CopySelected(dlg, page);
}

void FilterChanged(HWND dlg) {
  wchar_t text[256] = L"", last[256] = L"";
  GetDlgItemTextW(dlg, IDC_STRINGS_EDIT, text, 256);
  GetDlgItemTextW(dlg, IDC_STRINGS_FILTER, last, 256);
  if (wcscmp(text, last) == 0) return;
  ::SetDlgItemTextW(dlg, IDC_STRINGS_FILTER, text);
  SetTimer(dlg, kStringsFilterTimer, kStringsFilterDelayMs, nullptr);
}

BOOL OnNotify(HWND dlg, STRINGSPAGE* page, const NMHDR* hdr) {
  if (hdr->idFrom != IDC_STRINGS_LIST) return FALSE;
  if (hdr->code == LVN_GETDISPINFOW) {
    auto info = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(hdr));
    if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
      const size_t row = size_t(info->item.iItem);
      if (page->strings && info->item.iSubItem == 0 && row < page->shown.size())
        quarl::CopyW(info->item.pszText, size_t(info->item.cchTextMax), page->strings->strings[page->shown[row]]);
      else
        info->item.pszText[0] = 0;
    }
    return TRUE;
  }
  if (hdr->code == NM_RCLICK) {
    ContextMenu(dlg, page);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void SetStringsPageSeams(const STRINGSPAGE_SEAMS* seams) { g_seams = seams ? seams : &kNoSeams; }

LONG RunningStringLoaders() { return InterlockedCompareExchange(&g_runningLoaders, 0, 0); }

INT_PTR CALLBACK StringsPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      if (!CheckRecord(dlg, lp)) return TRUE;
      return InitStrings(dlg, reinterpret_cast<_PROPERTIESWINDOW*>(lp));
    case WM_SHOWWINDOW: {
      STRINGSPAGE* page = PageOf(dlg);
      if (wp && page && !page->started) StartLoading(dlg, page);
      return FALSE;
    }
    case WM_STRINGS_READY:
      if (STRINGSPAGE* page = PageOf(dlg)) OnReady(dlg, page);
      return TRUE;
    case WM_TIMER:
      if (wp != kStringsFilterTimer) return FALSE;
      // Once per pause: a timer left running would rebuild the list (and lose
      // its selection) every half second.
      KillTimer(dlg, kStringsFilterTimer);
      if (STRINGSPAGE* page = PageOf(dlg)) Rebuild(dlg, page);
      return TRUE;
    case WM_NOTIFY: {
      STRINGSPAGE* page = PageOf(dlg);
      if (!page) return FALSE;
      return OnNotify(dlg, page, reinterpret_cast<const NMHDR*>(lp));
    }
    case WM_COMMAND: {
      STRINGSPAGE* page = PageOf(dlg);
      if (!page) return TRUE;
      const int id = LOWORD(wp);
      if (id == IDC_STRINGS_EDIT && HIWORD(wp) == EN_CHANGE) {
        if (page->strings) FilterChanged(dlg);
      } else if (id == IDC_STRINGS_FIND && HIWORD(wp) == BN_CLICKED) {
        Rebuild(dlg, page);
      } else if (id == IDC_STRINGS_COPY && HIWORD(wp) == BN_CLICKED) {
        CopySelected(dlg, page);
      }
      // A page never ends the frame's dialog by Escape or Enter.
      return TRUE;
    }
    case WM_DESTROY:
      DestroyStrings(dlg);
      return TRUE;
  }
  return FALSE;
}

}  // namespace larkon
