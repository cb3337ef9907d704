#include "larkon/inspect/memviewer.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <new>
#include <string>
#include <vector>

#include "larkon/inspect/memrules.h"
#include "larkon/shell/inspectopener.h"
#include "larkon/shell/programstate.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "quarl/dbghelpbinder.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

const MEMVIEWER_SEAMS kNoSeams = {};
const MEMVIEWER_SEAMS* g_seams = &kNoSeams;

constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressMs = 25;

_MEMORYVIEWER* RecordOf(HWND dlg) { return reinterpret_cast<_MEMORYVIEWER*>(GetWindowLongPtrW(dlg, GWLP_USERDATA)); }

std::wstring LangText(UINT id) {
  const wchar_t* s = g_langModule.GetLangString(id);
  return s ? s : L"";
}

ULONGLONG CreationOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The process of the viewer, opened once: null when it cannot be opened or
// another process has the ID by now.
HANDLE OpenShown(DWORD pid, ULONGLONG created) {
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, pid);
  if (h && created && CreationOf(h) != created) {
    CloseHandle(h);
    h = nullptr;
  }
  return h;
}

BOOL Ended(HANDLE process) { return !process || WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

const wchar_t* FileNameOf(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  return name;
}

}  // namespace

HFONT CreateDumpFont() {
  // Asked for by its pitch as well as its face: where "Courier New" is missing
  // the system's substitute is then a fixed-pitch face too, and the columns of
  // the dump stay aligned.
  return CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New");
}

// ---- the address list (both views) --------------------------------------------------------

namespace {

struct LISTFILL {
  HWND combo;
  std::wstring format;
};

// Modules (32-bit ones too, seen from the 64-bit twin) first, then the committed
// private regions.
void FillAddressList(HWND combo, HANDLE process, DWORD pid, const std::wstring& imageFormat,
                     const std::wstring& privateFormat) {
  SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  wchar_t entry[MAX_PATH + 64];
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
  if (snap != INVALID_HANDLE_VALUE) {
    MODULEENTRY32W me = {};
    me.dwSize = sizeof me;
    for (BOOL ok = Module32FirstW(snap, &me); ok; ok = Module32NextW(snap, &me)) {
      quarl::FormatW(entry, MAX_PATH + 64, imageFormat.c_str(), DWORD64(ULONG_PTR(me.modBaseAddr)),
                     FileNameOf(me.szExePath));
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    }
    CloseHandle(snap);
  }
  if (process) {
    LISTFILL fill = {combo, privateFormat};
    WalkRegions(
        ProcessMemSource(process),
        [](void* context, const MEMREGION& r) -> BOOL {
          auto f = static_cast<LISTFILL*>(context);
          if (!IsCommittedPrivate(r)) return TRUE;
          wchar_t text[96];
          quarl::FormatW(text, 96, f->format.c_str(), r.base, r.size);
          SendMessageW(f->combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
          return TRUE;
        },
        &fill);
  }
  SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
}

// The address in the box (typed, or an entry picked); FALSE when there is no number.
BOOL AddressInBox(HWND dlg, DWORD64* address) {
  wchar_t text[512] = L"";
  GetDlgItemTextW(dlg, IDC_VM_ADDRESS, text, 512);
  return ParseAddress(text, address);
}

}  // namespace

// ---- symbols ---------------------------------------------------------------------------------

void ViewerSymbolTexts(HANDLE process, DWORD64 address, const wchar_t* unknown, wchar_t* symbol, size_t symbolCch,
                       wchar_t* source, size_t sourceCch) {
  quarl::CopyW(symbol, symbolCch, unknown);
  quarl::CopyW(source, sourceCch, unknown);
  // The library is single-threaded and its options hold for the whole process:
  // the stack walker, the thread list and the resolvers use it on their threads.
  quarl::DbgHelpLock engine;
  const quarl::DBGHELP_ENTRIES& dh = quarl::GetDbgHelp();
  if (!dh.SymSetOptions || !dh.SymInitializeW || !dh.SymCleanup) return;
  dh.SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
  if (!dh.SymInitializeW(process, nullptr, TRUE)) return;
  IMAGEHLP_MODULEW64 module = {};
  module.SizeOfStruct = quarl::kModuleInfoW64Size;
  const BOOL haveModule = dh.SymGetModuleInfoW64 && dh.SymGetModuleInfoW64(process, address, &module);
  constexpr DWORD kNameChars = 512;
  struct {
    IMAGEHLP_SYMBOL64 record;
    char room[kNameChars];
  } found = {};
  found.record.SizeOfStruct = sizeof found.record;
  found.record.MaxNameLength = kNameChars;
  DWORD64 displacement = 0;
  const BOOL haveSymbol =
      dh.SymGetSymFromAddr64 && dh.SymGetSymFromAddr64(process, address, &displacement, &found.record);
  IMAGEHLP_LINEW64 line = {};
  line.SizeOfStruct = sizeof line;
  DWORD lineDisplacement = 0;
  const BOOL haveLine =
      dh.SymGetLineFromAddrW64 && dh.SymGetLineFromAddrW64(process, address, &lineDisplacement, &line);
  if (haveModule) {
    wchar_t path[MAX_PATH + 1];
    quarl::CopyNW(path, MAX_PATH + 1, module.ImageName, sizeof module.ImageName / sizeof(wchar_t));
    const wchar_t* name = FileNameOf(path);
    if (!*name) {
      quarl::CopyNW(path, MAX_PATH + 1, module.ModuleName, sizeof module.ModuleName / sizeof(wchar_t));
      name = path;
    }
    if (haveSymbol) {
      found.room[kNameChars - 1] = 0;
      char plain[kNameChars + 1] = {};
      const char* shown = found.record.Name;
      if (dh.UnDecorateSymbolName && dh.UnDecorateSymbolName(found.record.Name, plain, kNameChars, UNDNAME_COMPLETE))
        shown = plain;
      quarl::FormatW(symbol, symbolCch, L"%s!%S()", name, shown);
    } else {
      quarl::FormatW(symbol, symbolCch, L"%s+0x%.8I64X", name, address - module.BaseOfImage);
    }
  }
  if (haveLine && line.FileName) quarl::FormatW(source, sourceCch, L"%s(%d)", line.FileName, int(line.LineNumber));
  dh.SymCleanup(process);
}

// ---- the viewer ---------------------------------------------------------------------------

namespace {

void SetText(HWND dlg, int id, const wchar_t* text) { quarl::SetDlgItemTextW(dlg, id, text); }

void ShowAddress(_MEMORYVIEWER* r, DWORD64 address) {
  HWND dlg = r->viewer;
  // An ended process (or one never opened) leaves everything as it was.
  if (Ended(r->process)) {
    if (g_seams->shown) g_seams->shown(dlg, address);
    return;
  }
  const std::wstring undefined = LangText(IDS_VM_UNDEFINED);
  const std::wstring unknown = LangText(IDS_UNKNOWN_USER);
  const MEMSOURCE source = ProcessMemSource(r->process);
  MEMREGION region = {};
  const BOOL known = source.query(source.context, address, &region);

  wchar_t symbol[1200], line[MAX_PATH + 64];
  ViewerSymbolTexts(r->process, address, unknown.c_str(), symbol, 1200, line, MAX_PATH + 64);
  SetText(dlg, IDC_VM_SYMBOL, symbol);
  SetText(dlg, IDC_VM_SOURCE, line);

  wchar_t text[64];
  AddressText(address, text, 64);
  SetText(dlg, IDC_VM_ADDRESS, text);
  r->shown = address;
  if (known) {
    AddressText(region.base, text, 64);
    SetText(dlg, IDC_VM_BASE, text);
    AddressText(region.allocationBase, text, 64);
    SetText(dlg, IDC_VM_ALLOCBASE, text);
    AddressText(region.size, text, 64);
    SetText(dlg, IDC_VM_SIZE, text);
    RegionStateText(region.state, text, 64);
    SetText(dlg, IDC_VM_STATE, text);
    const BOOL free = region.state == MEM_FREE;
    if (free)
      quarl::CopyW(text, 64, undefined.c_str());
    else
      RegionTypeText(region.type, text, 64);
    SetText(dlg, IDC_VM_TYPE, text);
    ProtectionText(free ? 0 : region.protect, undefined.c_str(), text, 64);
    SetText(dlg, IDC_VM_PROTECT, text);
  } else {
    // Nothing there to describe (above the user range, say): no made-up values.
    for (int id : {IDC_VM_BASE, IDC_VM_ALLOCBASE, IDC_VM_SIZE, IDC_VM_STATE, IDC_VM_TYPE, IDC_VM_PROTECT})
      SetText(dlg, id, undefined.c_str());
  }

  std::vector<wchar_t> dump(1, 0);
  if (known && region.state == MEM_COMMIT && address >= region.base && address - region.base < region.size) {
    const DWORD64 left = region.base + region.size - address;
    const size_t want = left < kViewerDumpBytes ? size_t(left) : kViewerDumpBytes;
    std::vector<BYTE> bytes(want);
    size_t got = 0;
    if (source.read(source.context, address, bytes.data(), want, &got) && got) {
      dump.resize(DumpCapacity(got, address, DUMPSTYLE::Viewer));
      FormatDump(bytes.data(), got, address, DUMPSTYLE::Viewer, dump.data(), dump.size());
    }
  }
  ::SetDlgItemTextW(dlg, IDC_VM_DUMP, dump.data());
  if (g_seams->shown) g_seams->shown(dlg, address);
}

void ReadTyped(_MEMORYVIEWER* r) {
  DWORD64 address;
  if (AddressInBox(r->viewer, &address)) ShowAddress(r, address);
}

BOOL InitViewer(HWND dlg, _MEMORYVIEWER* r) {
  if (!r) {
    EndDialog(dlg, 0);
    return TRUE;
  }
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(r));
  r->viewer = dlg;
  r->process = OpenShown(r->pid, r->created);
  r->viewerFont = CreateDumpFont();
  if (r->viewerFont) {
    SendDlgItemMessageW(dlg, IDC_VM_DUMP, WM_SETFONT, reinterpret_cast<WPARAM>(r->viewerFont), FALSE);
    SendDlgItemMessageW(dlg, IDC_VM_ADDRESS, WM_SETFONT, reinterpret_cast<WPARAM>(r->viewerFont), FALSE);
  }
  wchar_t caption[160];
  quarl::FormatW(caption, 160, LangText(IDS_VM_TITLE).c_str(), int(r->pid));
  ::SetWindowTextW(dlg, caption);
  SendDlgItemMessageW(dlg, IDC_VM_ADDRESS, CB_LIMITTEXT, 256, 0);
  if (r->process)
    FillAddressList(GetDlgItem(dlg, IDC_VM_ADDRESS), r->process, r->pid, LangText(IDS_VM_IMAGE_ENTRY),
                    LangText(IDS_VM_PRIVATE_ENTRY));
  if (r->owner && IsWindowVisible(r->owner)) quarl::CenterWindow(dlg, r->owner);
  ShowAddress(r, 0x400000);
  return TRUE;
}

// The search dialog, modal on this thread; brought to the front when open.
void OpenSearch(_MEMORYVIEWER* r) {
  if (r->search) {
    ShowWindow(r->search, SW_RESTORE);
    SetForegroundWindow(r->search);
    BringWindowToTop(r->search);
    return;
  }
  g_langModule.ShowDialogParam(IDD_MEMORY_SEARCH, r->viewer, MemorySearchProc, reinterpret_cast<LPARAM>(r));
}

void CloseViewer(HWND dlg, _MEMORYVIEWER* r) {
  if (r) {
    // A scan running on this thread ends at its next check; its dialog first.
    InterlockedExchange(&r->cancel, 1);
    if (r->search) EndDialog(r->search, IDCANCEL);
  }
  EndDialog(dlg, IDCANCEL);
}

}  // namespace

INT_PTR CALLBACK MemoryViewerProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_INITDIALOG) {
    for (int link : {IDC_VM_BASE, IDC_VM_ALLOCBASE})
      if (LRESULT brush = quarl::HandleStaticLink(dlg, link, msg, wp, lp)) return INT_PTR(brush);
  }
  switch (msg) {
    case WM_INITDIALOG:
      return InitViewer(dlg, reinterpret_cast<_MEMORYVIEWER*>(lp));
    case WM_COMMAND: {
      _MEMORYVIEWER* r = RecordOf(dlg);
      switch (LOWORD(wp)) {
        case IDOK:
          if (r) ReadTyped(r);
          return TRUE;
        case IDCANCEL:
          CloseViewer(dlg, r);
          return TRUE;
        case IDC_VM_BASE:
        case IDC_VM_ALLOCBASE:
          if (r && HIWORD(wp) == STN_CLICKED) {
            wchar_t text[64] = L"";
            GetDlgItemTextW(dlg, LOWORD(wp), text, 64);
            DWORD64 address;
            if (ParseAddress(text, &address)) ShowAddress(r, address);
          }
          return TRUE;
        case IDC_VM_SEARCH:
          if (r) OpenSearch(r);
          return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      CloseViewer(dlg, RecordOf(dlg));
      return TRUE;
    case WM_DESTROY:
      if (_MEMORYVIEWER* r = RecordOf(dlg)) {
        SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
        SendDlgItemMessageW(dlg, IDC_VM_DUMP, WM_SETFONT, 0, FALSE);
        SendDlgItemMessageW(dlg, IDC_VM_ADDRESS, WM_SETFONT, 0, FALSE);
        if (r->viewerFont) DeleteObject(r->viewerFont);
        r->viewerFont = nullptr;
        if (r->process) CloseHandle(r->process);
        r->process = nullptr;
        r->viewer = nullptr;
      }
      return FALSE;
  }
  return FALSE;
}

// ---- the search ---------------------------------------------------------------------------

namespace {

struct FOUNDSTRING {
  DWORD64 address;
  std::wstring text;
};

// What one search dialog keeps: its results, newest first on screen (the list
// is virtual: row i shows results[count - 1 - i]).
struct SEARCHSTATE {
  _MEMORYVIEWER* record;
  HWND dialog;
  HWND list;
  std::vector<FOUNDSTRING> results;
  BOOL quit;  // a quit message was taken while the scan pumped
  WPARAM quitCode;
  wchar_t cell[kMaxScanChars + 32];
};

SEARCHSTATE* SearchOf(HWND dlg) { return reinterpret_cast<SEARCHSTATE*>(GetWindowLongPtrW(dlg, GWLP_USERDATA)); }

const FOUNDSTRING* RowResult(const SEARCHSTATE* s, int row) {
  if (row < 0 || size_t(row) >= s->results.size()) return nullptr;
  return &s->results[s->results.size() - 1 - size_t(row)];
}

void ShowCount(SEARCHSTATE* s) {
  ListView_SetItemCountEx(s->list, int(s->results.size()), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  InvalidateRect(s->list, nullptr, FALSE);
}

// Between chunks: the thread's messages, so both windows stay alive.
BOOL Pump(SEARCHSTATE* s) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      s->quit = TRUE;
      s->quitCode = msg.wParam;
      InterlockedExchange(&s->record->cancel, 1);
      break;
    }
    if (s->dialog && IsDialogMessageW(s->dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return !s->record->cancel;
}

DWORD WINAPI ProgressThread(LPVOID param) {
  auto r = static_cast<_MEMORYVIEWER*>(param);
  g_langModule.ShowDialogParam(IDD_MEMORY_PROGRESS, r->search, MemoryProgressProc, reinterpret_cast<LPARAM>(r));
  return 0;
}

void RunSearch(SEARCHSTATE* s) {
  _MEMORYVIEWER* r = s->record;
  if (r->running) return;
  // Marked before the progress window starts: its first tick must not find the
  // search over.
  InterlockedExchange(&r->running, 1);
  InterlockedExchange(&r->cancel, 0);
  r->done = 0;
  r->total = 0;
  r->current = 0;
  s->results.clear();
  ShowCount(s);
  wchar_t text[kMaxSearchText + 1] = L"";
  GetDlgItemTextW(s->dialog, IDC_VM_SEARCHTEXT, text, kMaxSearchText + 1);
  wchar_t pattern[kPatternChars];
  SearchPattern(text, pattern, kPatternChars);
  const MEMSCANCLASSES* classes = SystemMemScanClasses();
  size_t found = 0;
  BOOL stopped = FALSE;
  if (!Ended(r->process) && classes) {
    const MEMSOURCE source = ProcessMemSource(r->process);
    r->total = SIZE_T(SearchableBytes(source));
    DWORD threadId;
    HANDLE progress = CreateThread(nullptr, 0, ProgressThread, r, 0, &threadId);
    SEARCHHOOKS hooks = {};
    hooks.context = s;
    hooks.goOn = [](void* context, DWORD64 address) -> BOOL {
      auto s = static_cast<SEARCHSTATE*>(context);
      s->record->current = ULONG_PTR(address);
      return Pump(s);
    };
    hooks.read = [](void* context, DWORD64 address, size_t bytes) {
      auto s = static_cast<SEARCHSTATE*>(context);
      s->record->done = s->record->done + bytes;
      if (g_seams->searchRead) g_seams->searchRead(s->dialog, address, bytes);
    };
    hooks.found = [](void* context, DWORD64 address, const wchar_t* text, size_t length) -> BOOL {
      auto s = static_cast<SEARCHSTATE*>(context);
      s->results.push_back({address, std::wstring(text, length)});
      if ((s->results.size() & 63) == 1) ShowCount(s);
      return TRUE;
    };
    found = SearchMemory(source, *classes, pattern, hooks, &stopped);
    InterlockedExchange(&r->running, 0);
    // The progress window ends at its next tick; its thread reads the record
    // until then.
    if (progress) {
      for (;;) {
        const DWORD w = MsgWaitForMultipleObjects(1, &progress, FALSE, INFINITE, QS_ALLINPUT);
        if (w != WAIT_OBJECT_0 + 1) break;
        Pump(s);
      }
      CloseHandle(progress);
    }
  }
  InterlockedExchange(&r->running, 0);
  ShowCount(s);
  if (s->quit) {
    s->quit = FALSE;
    PostQuitMessage(int(s->quitCode));
  }
  if (g_seams->searchEnded) g_seams->searchEnded(s->dialog, found, stopped);
}

void OpenResult(SEARCHSTATE* s) {
  _MEMORYVIEWER* r = s->record;
  int row = ListView_GetNextItem(s->list, -1, LVNI_SELECTED);
  if (row < 0) row = 0;
  const FOUNDSTRING* f = RowResult(s, row);
  if (!f || !r->viewer) return;
  wchar_t text[64];
  AddressText(f->address, text, 64);
  SetDlgItemTextW(r->viewer, IDC_VM_ADDRESS, text);
  SetForegroundWindow(r->viewer);
  BringWindowToTop(r->viewer);
  ShowAddress(r, f->address);
}

BOOL InitSearch(HWND dlg, _MEMORYVIEWER* r) {
  if (!r) {
    EndDialog(dlg, 0);
    return TRUE;
  }
  auto s = new (std::nothrow) SEARCHSTATE{};
  if (!s) {
    EndDialog(dlg, 0);
    return TRUE;
  }
  s->record = r;
  s->dialog = dlg;
  s->list = GetDlgItem(dlg, IDC_VM_RESULTS);
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
  r->search = dlg;
  // The viewer stays usable beside its search (the modal start disabled it).
  if (r->viewer) EnableWindow(r->viewer, TRUE);
  wchar_t caption[160];
  quarl::FormatW(caption, 160, LangText(IDS_VM_SEARCH_TITLE).c_str(), int(r->pid));
  ::SetWindowTextW(dlg, caption);
  r->searchFont = CreateDumpFont();
  if (r->searchFont) {
    SendMessageW(s->list, WM_SETFONT, reinterpret_cast<WPARAM>(r->searchFont), FALSE);
    SendDlgItemMessageW(dlg, IDC_VM_SEARCHTEXT, WM_SETFONT, reinterpret_cast<WPARAM>(r->searchFont), FALSE);
  }
  SendDlgItemMessageW(dlg, IDC_VM_SEARCHTEXT, EM_LIMITTEXT, kMaxSearchText, 0);
  ListView_SetExtendedListViewStyle(s->list, LVS_EX_FULLROWSELECT);
  // Addresses above 4 GB are longer than the column's 100 pixels hold.
  int addressWidth = 100;
  if (sizeof(void*) > 4) {
    const int needed = ListView_GetStringWidth(s->list, L"0x0000000000000000") + 16;
    if (needed > addressWidth) addressWidth = needed;
  }
  quarl::ListViewAddColumn(s->list, 0, LangText(IDS_VM_COL_ADDRESS).c_str(), addressWidth, LVCFMT_LEFT);
  quarl::ListViewAddColumn(s->list, 1, LangText(IDS_VM_COL_STRING).c_str(), 300, LVCFMT_LEFT);
  RECT client;
  GetClientRect(s->list, &client);
  const int rest = client.right - addressWidth - 20;
  if (rest > 50) ListView_SetColumnWidth(s->list, 1, rest);
  if (r->viewer) quarl::CenterWindow(dlg, r->viewer);
  return TRUE;
}

void CloseSearch(HWND dlg, SEARCHSTATE* s) {
  if (s) InterlockedExchange(&s->record->cancel, 1);
  EndDialog(dlg, IDCANCEL);
}

}  // namespace

INT_PTR CALLBACK MemorySearchProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      return InitSearch(dlg, reinterpret_cast<_MEMORYVIEWER*>(lp));
    case WM_COMMAND: {
      SEARCHSTATE* s = SearchOf(dlg);
      switch (LOWORD(wp)) {
        case IDC_VM_SEARCH:
          if (s) RunSearch(s);
          return TRUE;
        case IDOK:
        case IDC_VM_OPEN:
          if (s) OpenResult(s);
          return TRUE;
        case IDCANCEL:
          CloseSearch(dlg, s);
          return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      CloseSearch(dlg, SearchOf(dlg));
      return TRUE;
    case WM_NOTIFY: {
      SEARCHSTATE* s = SearchOf(dlg);
      auto hdr = reinterpret_cast<NMHDR*>(lp);
      if (!s || hdr->idFrom != IDC_VM_RESULTS) break;
      if (hdr->code == LVN_GETDISPINFOW) {
        auto info = reinterpret_cast<NMLVDISPINFOW*>(lp);
        const FOUNDSTRING* f = RowResult(s, info->item.iItem);
        if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
          if (!f)
            info->item.pszText[0] = 0;
          else if (info->item.iSubItem == 0)
            AddressText(f->address, info->item.pszText, size_t(info->item.cchTextMax));
          else
            quarl::CopyW(info->item.pszText, size_t(info->item.cchTextMax), f->text.c_str());
        }
        return TRUE;
      }
      if (hdr->code == NM_DBLCLK) {
        OpenResult(s);
        return TRUE;
      }
      break;
    }
    case WM_DESTROY:
      if (SEARCHSTATE* s = SearchOf(dlg)) {
        SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
        _MEMORYVIEWER* r = s->record;
        SendMessageW(s->list, WM_SETFONT, 0, FALSE);
        SendDlgItemMessageW(dlg, IDC_VM_SEARCHTEXT, WM_SETFONT, 0, FALSE);
        if (r->searchFont) DeleteObject(r->searchFont);
        r->searchFont = nullptr;
        r->search = nullptr;
        delete s;
      }
      return FALSE;
  }
  return FALSE;
}

// ---- the progress window ------------------------------------------------------------------

INT_PTR CALLBACK MemoryProgressProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto r = reinterpret_cast<_MEMORYVIEWER*>(lp);
      SetWindowLongPtrW(dlg, GWLP_USERDATA, lp);
      if (!r) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      r->progress = dlg;
      SendDlgItemMessageW(dlg, IDC_VM_PROGRESS, PBM_SETRANGE32, 0, 100);
      SetTimer(dlg, kProgressTimer, kProgressMs, nullptr);
      if (r->search) quarl::CenterWindow(dlg, r->search);
      if (g_seams->progressShown) g_seams->progressShown(dlg);
      return TRUE;
    }
    case WM_TIMER: {
      _MEMORYVIEWER* r = RecordOf(dlg);
      if (wp != kProgressTimer || !r) break;
      if (!r->running) {
        KillTimer(dlg, kProgressTimer);
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      wchar_t text[128];
      quarl::FormatW(text, 128, LangText(IDS_VM_READING).c_str(), DWORD64(r->current));
      quarl::SetDlgItemTextW(dlg, IDC_VM_PROGRESS_TEXT, text);
      const SIZE_T total = r->total, done = r->done;
      if (total) {
        const SIZE_T step = total / 100 ? total / 100 : 1;
        const SIZE_T percent = done / step;
        SendDlgItemMessageW(dlg, IDC_VM_PROGRESS, PBM_SETPOS, WPARAM(percent > 100 ? 100 : percent), 0);
      }
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL) {
        EnableWindow(GetDlgItem(dlg, IDCANCEL), FALSE);
        if (_MEMORYVIEWER* r = RecordOf(dlg)) InterlockedExchange(&r->cancel, 1);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      return TRUE;  // it ends with the search
    case WM_DESTROY:
      KillTimer(dlg, kProgressTimer);
      if (_MEMORYVIEWER* r = RecordOf(dlg)) r->progress = nullptr;
      SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
      return FALSE;
  }
  return FALSE;
}

// ---- opening ---------------------------------------------------------------------------------

void OpenMemoryViewer(DWORD pid, ULONGLONG created, HWND owner) {
  auto record = new (std::nothrow) _MEMORYVIEWER{};
  if (!record) return;
  record->pid = pid;
  record->created = created;
  record->owner = owner;
  RunInspectionWindow(IDD_MEMORY_VIEWER, MemoryViewerProc, reinterpret_cast<LPARAM>(record));
  delete record;
}

void SetMemViewerSeams(const MEMVIEWER_SEAMS* seams) { g_seams = seams ? seams : &kNoSeams; }

// The page's seams live with the viewer's.
const MEMVIEWER_SEAMS& MemViewerSeams() { return *g_seams; }

}  // namespace larkon
