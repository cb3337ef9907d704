#include "larkon/inspect/pagefaultpage.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>
#include <unordered_set>

#include "kinetra/wswatch.h"
#include "larkon/inspect/pagefaultrules.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/shell/buttonrenderer.h"
#include "larkon/shell/languagepair.h"
#include "larkon/shell/mainoptions.h"
#include "larkon/shell/programstate.h"
#include "quarl/base/procaddr.h"
#include "quarl/base/strfmt.h"
#include "quarl/procadrinfo.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

// A cell of the list: a resolved name fills 512 bytes at most.
constexpr int kCellChars = 256;
constexpr int kCopyChars = 255;
constexpr int kMinCountWidth = 60;

// Rows brought up to date per refresh, at most: a burst of new instructions
// fills the list over a few refreshes rather than holding the window in one.
constexpr int kRowsPerRefresh = 100;

// What a row shows of its entry, as last set.
struct SHOWN {
  BOOL resolved;
  DWORD count;
};

// What the page's window owns; the record (and its watch) is the frame's.
struct PGFWINDOW {
  _PAGEFAULTPAGE* record;
  std::unordered_map<ULONGLONG, SHOWN> shown;
  HIMAGELIST images;
  HICON icons[3];  // start/stop, clear, copy (the status icon shares the first)
};

PGFWINDOW* WindowOf(HWND dlg) { return reinterpret_cast<PGFWINDOW*>(GetWindowLongPtrW(dlg, GWLP_USERDATA)); }

const wchar_t* StartText() { return LanguagePair(L"Start Monitoring", L"Überwachung starten"); }
const wchar_t* StopText() { return LanguagePair(L"Stop Monitoring", L"Überwachung anhalten"); }

void SetCounter(HWND dlg, _PAGEFAULTPAGE* r) {
  wchar_t text[128];
  quarl::FormatW(text, 128, LanguagePair(L"%u pagefaults logged.", L"%u Seitenfehler..."),
                 r->watch.GetPagefaultCount());
  quarl::SetDlgItemTextW(dlg, IDC_PGF_COUNTER, text);
}

void ShowStatus(HWND dlg, BOOL show) {
  ShowWindow(GetDlgItem(dlg, IDC_PGF_STATUSICON), show ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dlg, IDC_PGF_COUNTER), show ? SW_SHOW : SW_HIDE);
}

void ApplyExplorerTheme(HWND control) {
  using SETTHEME = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  if (HMODULE ux = GetModuleHandleW(L"uxtheme.dll"))
    if (auto setTheme = quarl::BindProc<SETTHEME>(ux, "SetWindowTheme")) setTheme(control, L"Explorer", nullptr);
}

HICON LoadSmallIcon(HINSTANCE module, UINT id) {
  return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
}

BOOL InitPage(HWND dlg, _PROPERTIESWINDOW* w) {
  _PAGEFAULTPAGE* r = w->pagefaultPage;
  auto win = new PGFWINDOW{};
  win->record = r;
  r->page = dlg;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(win));
  quarl::Embold(dlg, IDC_PROP_TITLE);

  HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dlg, GWLP_HINSTANCE));
  static const UINT kIcons[3] = {IDI_PGF_MONITOR, IDI_PGF_CLEAR, IDI_PGF_COPY};
  static const int kButtons[3] = {IDC_PGF_START, IDC_PGF_CLEAR, IDC_PGF_COPY};
  for (int i = 0; i < 3; ++i) {
    win->icons[i] = LoadSmallIcon(module, kIcons[i]);
    SendDlgItemMessageW(dlg, kButtons[i], BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(win->icons[i]));
  }
  SendDlgItemMessageW(dlg, IDC_PGF_STATUSICON, STM_SETICON, reinterpret_cast<WPARAM>(win->icons[0]), 0);

  HWND list = GetDlgItem(dlg, IDC_PGF_LIST);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  ApplyExplorerTheme(list);
  win->images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 0);
  if (win->images) {
    ImageList_AddIcon(win->images, win->icons[0]);
    ListView_SetImageList(list, win->images, LVSIL_SMALL);
  }
  quarl::ListViewAddColumn(list, 0, LanguagePair(L"Instruction", L"Anweisung"), 375, LVCFMT_LEFT);
  quarl::ListViewAddColumn(list, 1, LanguagePair(L"Pagefaults", L"Seitenfehler"), 100, LVCFMT_RIGHT);
  // The count column takes the rest of the list's width, less room for the
  // vertical scroll bar that a longer list brings.
  RECT client;
  GetClientRect(list, &client);
  const int rest = client.right - ListView_GetColumnWidth(list, 0) - 20;
  ListView_SetColumnWidth(list, 1, rest > kMinCountWidth ? rest : kMinCountWidth);

  SetDlgItemTextW(dlg, IDC_PGF_START, StartText());
  ShowStatus(dlg, r->monitoring);
  SetCounter(dlg, r);
  SetTimer(dlg, kPagefaultDisplayTimer, EffectiveInterval(g_mainWindow.refreshInterval), nullptr);
  return TRUE;
}

void DestroyPage(HWND dlg) {
  PGFWINDOW* win = WindowOf(dlg);
  if (!win) return;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
  KillTimer(dlg, kPagefaultRecordTimer);
  KillTimer(dlg, kPagefaultDisplayTimer);
  // The record may be gone already (the frame ends before its pages): only
  // what the window owns is released here.
  ListView_SetImageList(GetDlgItem(dlg, IDC_PGF_LIST), nullptr, LVSIL_SMALL);
  if (win->images) ImageList_Destroy(win->images);
  SendDlgItemMessageW(dlg, IDC_PGF_STATUSICON, STM_SETICON, 0, 0);
  static const int kButtons[3] = {IDC_PGF_START, IDC_PGF_CLEAR, IDC_PGF_COPY};
  for (int i = 0; i < 3; ++i) {
    SendDlgItemMessageW(dlg, kButtons[i], BM_SETIMAGE, IMAGE_ICON, 0);
    if (win->icons[i]) DestroyIcon(win->icons[i]);
  }
  delete win;
}

// ---- the list --------------------------------------------------------------------------

void CellText(HWND list, int row, int column, wchar_t* buf, int cch) {
  buf[0] = 0;
  ListView_GetItemText(list, row, column, buf, cch);
}

LPARAM RowKeyAt(HWND list, int row) {
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  return SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? item.lParam : 0;
}

// The two cells of an entry's row; either buffer may be null.
void CellTexts(kinetra::_WSWATCH::_INSTRUCTION* e, wchar_t* name, wchar_t* number) {
  if (name) {
    if (quarl::_PROCADRINFO* info = e->GetIPInfo())
      info->GetDisplayName(name, kCellChars * sizeof(wchar_t));
    else
      FormatPagefaultAddress(e->GetFaultingIP(), name, kCellChars);
  }
  if (number) FormatPagefaultCount(e->GetReferenceCount(), number, 32);
}

int CALLBACK CompareRanks(LPARAM a, LPARAM b, LPARAM arg) {
  auto ranks = reinterpret_cast<const std::unordered_map<LPARAM, int>*>(arg);
  const auto ra = ranks->find(a), rb = ranks->find(b);
  return (ra == ranks->end() ? 0 : ra->second) - (rb == ranks->end() ? 0 : rb->second);
}

bool RowVisible(HWND list, int row) {
  RECT item, client;
  if (row < 0 || !ListView_GetItemRect(list, row, &item, LVIR_BOUNDS) || !GetClientRect(list, &client)) return false;
  RECT both;
  return IntersectRect(&both, &item, &client) != FALSE;
}

template <typename HOLD>
bool SortIfNeeded(HWND list, _PAGEFAULTPAGE* r, HOLD hold) {
  const int rows = ListView_GetItemCount(list);
  struct ROW {
    LPARAM key;
    std::wstring text;
  };
  std::vector<ROW> order;
  order.reserve(rows);
  wchar_t text[kCellChars];
  bool broken = false;
  for (int i = 0; i < rows; ++i) {
    CellText(list, i, r->sortColumn, text, kCellChars);
    order.push_back(ROW{RowKeyAt(list, i), text});
    if (i > 0 && ComparePagefaultTexts(order[i - 1].text.c_str(), text, r->reverse) > 0) broken = true;
  }
  if (!broken) return false;
  hold();
  // The order is decided here, over texts read once; the list is then given
  // each row's place by its key (the list's own sort must not read cells
  // while it moves them).
  std::stable_sort(order.begin(), order.end(), [r](const ROW& a, const ROW& b) {
    return ComparePagefaultTexts(a.text.c_str(), b.text.c_str(), r->reverse) < 0;
  });
  std::unordered_map<LPARAM, int> ranks;
  for (int i = 0; i < int(order.size()); ++i) ranks[order[i].key] = i;
  ListView_SortItems(list, CompareRanks, reinterpret_cast<LPARAM>(&ranks));
  return true;
}

void Refresh(HWND dlg, _PAGEFAULTPAGE* r) {
  PGFWINDOW* win = WindowOf(dlg);
  if (!win) return;
  HWND list = GetDlgItem(dlg, IDC_PGF_LIST);
  const bool selectionShown = RowVisible(list, ListView_GetNextItem(list, -1, LVNI_SELECTED));
  kinetra::_WSWATCH& watch = r->watch;

  std::unordered_map<ULONGLONG, kinetra::_WSWATCH::_INSTRUCTION*> entries;
  const DWORD count = watch.GetInstructionCount();
  for (DWORD i = 0; i < count; ++i)
    if (auto e = watch.GetInstruction(i)) entries[e->GetFaultingIP()] = e;

  bool held = false;  // drawing held while rows come and go
  auto hold = [&] {
    if (!held) SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    held = true;
  };

  std::unordered_set<ULONGLONG> listed;
  const int rows = ListView_GetItemCount(list);
  for (int i = 0; i < rows; ++i) listed.insert(ULONGLONG(LONG_PTR(RowKeyAt(list, i))));
  wchar_t text[kCellChars];
  int inserted = 0;
  for (DWORD i = 0; i < count && inserted < kRowsPerRefresh; ++i) {
    auto e = watch.GetInstruction(i);
    if (!e || listed.count(e->GetFaultingIP())) continue;
    hold();
    // A new row gets its texts at once: the cells are known to be empty.
    CellTexts(e, text, nullptr);
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = 0;
    item.pszText = text;
    item.lParam = PagefaultRowKey(e->GetFaultingIP());
    item.iImage = 0;
    const int at = int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (at < 0) continue;
    wchar_t number[32];
    CellTexts(e, nullptr, number);
    ListView_SetItemText(list, at, 1, number);
    win->shown[e->GetFaultingIP()] = SHOWN{e->IsAddressRevolved(), e->GetReferenceCount()};
    listed.insert(e->GetFaultingIP());
    ++inserted;
  }

  int updated = 0;
  for (int row = 0; row < ListView_GetItemCount(list);) {
    const LPARAM key = RowKeyAt(list, row);
    const ULONGLONG ip = ULONGLONG(LONG_PTR(key));
    auto found = entries.find(ip);
    if (found == entries.end() || !PagefaultRowMatches(key, found->first)) {
      hold();
      ListView_DeleteItem(list, row);
      win->shown.erase(ip);
      continue;
    }
    kinetra::_WSWATCH::_INSTRUCTION* e = found->second;
    const SHOWN now = {e->IsAddressRevolved(), e->GetReferenceCount()};
    SHOWN& was = win->shown[ip];
    // Rows whose entry has not changed since they were last set cost nothing;
    // the others are set a bounded number at a time.
    if ((was.resolved != now.resolved || was.count != now.count) && updated < kRowsPerRefresh) {
      wchar_t number[32];
      CellTexts(e, text, number);
      quarl::ListViewSetItemText(list, row, 0, text);
      quarl::ListViewSetItemText(list, row, 1, number);
      was = now;
      ++updated;
    }
    ++row;
  }
  if (SortIfNeeded(list, r, hold)) held = true;
  if (held) {
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
  }
  if (selectionShown) ListView_EnsureVisible(list, ListView_GetNextItem(list, -1, LVNI_SELECTED), FALSE);
  SetCounter(dlg, r);
}

// ---- the commands ----------------------------------------------------------------------

ULONGLONG CreationOf(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!h) h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return 0;
  FILETIME created, exited, kernel, user;
  ULONGLONG t = 0;
  if (GetProcessTimes(h, &created, &exited, &kernel, &user))
    t = (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  CloseHandle(h);
  return t;
}

void Start(HWND dlg, _PAGEFAULTPAGE* r) {
  _PROPERTIESWINDOW* w = r->window;
  // The ID may name another process by now: that one is not watched under
  // this window's title, just as a process that cannot be opened.
  const ULONGLONG actual = CreationOf(w->pid);
  if (!w->ended && (!w->created || actual == w->created)) r->watch.InitMonitor(w->pid);
  SetTimer(dlg, kPagefaultRecordTimer, kPagefaultRecordMs, nullptr);
  SetDlgItemTextW(dlg, IDC_PGF_START, StopText());
  r->monitoring = TRUE;
  ShowStatus(dlg, TRUE);
  Refresh(dlg, r);
}

void Stop(HWND dlg, _PAGEFAULTPAGE* r) {
  KillTimer(dlg, kPagefaultRecordTimer);
  r->watch.CloseMonitor();
  r->monitoring = FALSE;
  SetDlgItemTextW(dlg, IDC_PGF_START, StartText());
  ShowStatus(dlg, FALSE);
}

void Copy(HWND dlg) {
  HWND list = GetDlgItem(dlg, IDC_PGF_LIST);
  const int row = ListView_GetNextItem(list, -1, LVNI_SELECTED);
  if (row < 0) return;
  wchar_t text[kCopyChars + 1];
  CellText(list, row, 0, text, kCopyChars + 1);
  HWND edit = GetDlgItem(dlg, IDC_PGF_COPYEDIT);
  ::SetWindowTextW(edit, text);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_COPY, 0, 0);
}

void Command(HWND dlg, _PAGEFAULTPAGE* r, int id) {
  switch (id) {
    case IDC_PGF_START:
      if (r->monitoring)
        Stop(dlg, r);
      else
        Start(dlg, r);
      break;
    case IDC_PGF_COPY:
      Copy(dlg);
      break;
    case IDC_PGF_CLEAR:
      r->watch.ClearList();
      Refresh(dlg, r);
      break;
  }
}

void ShowMenu(HWND dlg, _PAGEFAULTPAGE* r) {
  HWND list = GetDlgItem(dlg, IDC_PGF_LIST);
  HMENU menu = BuildPagefaultMenu(r->monitoring, ListView_GetNextItem(list, -1, LVNI_SELECTED) >= 0);
  if (!menu) return;
  POINT at;
  GetCursorPos(&at);
  const int id = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, dlg, nullptr);
  DestroyMenu(menu);
  if (id) Command(dlg, r, id);
}

_PAGEFAULTPAGE* RecordOf(HWND dlg) {
  PGFWINDOW* win = WindowOf(dlg);
  return win ? win->record : nullptr;
}

}  // namespace

HMENU BuildPagefaultMenu(BOOL monitoring, BOOL rowSelected) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  AppendMenuW(menu, MF_STRING, IDC_PGF_START, monitoring ? StopText() : StartText());
  SetMenuDefaultItem(menu, IDC_PGF_START, FALSE);
  if (rowSelected) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDC_PGF_COPY, LanguagePair(L"Copy", L"Kopieren"));
    AppendMenuW(menu, MF_STRING, IDC_PGF_CLEAR, LanguagePair(L"Clear List", L"Liste löschen"));
  }
  return menu;
}

void RefreshPagefaultPage(HWND dlg) {
  if (_PAGEFAULTPAGE* r = RecordOf(dlg)) Refresh(dlg, r);
}

INT_PTR CALLBACK PagefaultPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto w = reinterpret_cast<_PROPERTIESWINDOW*>(lp);
      if (!CheckRecord(dlg, w && w->pagefaultPage ? lp : 0)) return TRUE;
      return InitPage(dlg, w);
    }
    case WM_TIMER: {
      _PAGEFAULTPAGE* r = RecordOf(dlg);
      if (!r) return FALSE;
      if (wp == kPagefaultRecordTimer) {
        KillTimer(dlg, kPagefaultRecordTimer);
        r->watch.Update();
        r->watch.ResolveAddresses();
        if (r->monitoring) SetTimer(dlg, kPagefaultRecordTimer, kPagefaultRecordMs, nullptr);
        return TRUE;
      }
      if (wp == kPagefaultDisplayTimer) {
        KillTimer(dlg, kPagefaultDisplayTimer);
        Refresh(dlg, r);
        SetTimer(dlg, kPagefaultDisplayTimer, EffectiveInterval(g_mainWindow.refreshInterval), nullptr);
        return TRUE;
      }
      return FALSE;
    }
    case WM_NOTIFY: {
      _PAGEFAULTPAGE* r = RecordOf(dlg);
      auto hdr = reinterpret_cast<const NMHDR*>(lp);
      if (!r || hdr->idFrom != IDC_PGF_LIST) return FALSE;
      if (hdr->code == LVN_COLUMNCLICK) {
        ApplyPagefaultColumnClick(reinterpret_cast<const NMLISTVIEW*>(lp)->iSubItem, &r->sortColumn, &r->reverse);
        Refresh(dlg, r);
        return TRUE;
      }
      if (hdr->code == NM_RCLICK) {
        ShowMenu(dlg, r);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      _PAGEFAULTPAGE* r = RecordOf(dlg);
      if (r && HIWORD(wp) == BN_CLICKED) Command(dlg, r, LOWORD(wp));
      return TRUE;
    }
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

}  // namespace larkon
