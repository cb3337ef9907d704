#include "larkon/inspect/networkview.h"

#include <commctrl.h>

#include <initializer_list>
#include <new>
#include <unordered_map>
#include <vector>

#include "larkon/inspect/networkrules.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/shell/inspectopener.h"
#include "larkon/shell/languagepair.h"
#include "larkon/shell/mainoptions.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/shellui.h"
#include "quarl/appinfo.h"
#include "quarl/base/objhdr.h"
#include "quarl/base/once.h"
#include "quarl/base/procaddr.h"
#include "quarl/base/strfmt.h"
#include "quarl/regoptions.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

#ifdef _WIN64
constexpr wchar_t kLibraryFile[] = L"linkgauge64.dll";
#else
constexpr wchar_t kLibraryFile[] = L"linkgauge.dll";
#endif

constexpr uint32_t kViewSig1 = quarl::Sig('L', 'K', 'N', 'E');
constexpr uint32_t kViewSig2 = quarl::Sig('T', 'V', 'I', 'W');
constexpr int kColumns = 4;

volatile LONG g_bindOnce;
const LG_API* g_bound;
const LG_API* g_api;  // a test's table, else the bound one

// What a window or page keeps: the library's list for the process, and what
// the details show.
struct NETWORKVIEW {
  quarl::OBJHEADER hdr;
  const LG_API* api;
  void* list;
  HWND dialog;
  HWND listView;
  HIMAGELIST images;
  BOOL page;
  DWORD pid;
  ULONGLONG created;
  _PROPERTIESWINDOW* properties;  // the page's frame record
  HANDLE process;                 // the window's watch of its process
  BOOL ended;                     // the process is gone: nothing is asked any more
  DWORD shownId;                  // the endpoint the details show; 0 none
  BOOL detailsEmpty;
};

NETWORKVIEW* ViewOf(HWND dlg) {
  auto v = reinterpret_cast<NETWORKVIEW*>(GetWindowLongPtrW(dlg, GWLP_USERDATA));
  return v && quarl::HeaderIs(v->hdr, kViewSig1, kViewSig2) ? v : nullptr;
}

ULONGLONG CreationOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The process of the record, opened to watch for its end; null (and ended)
// when it is gone or another process has its ID now.
void WatchProcess(NETWORKVIEW* v) {
  v->process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, v->pid);
  if (!v->process) v->process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, v->pid);
  if (v->process && v->created && CreationOf(v->process) != v->created) {
    CloseHandle(v->process);
    v->process = nullptr;
    v->ended = TRUE;
  }
}

BOOL ProcessEnded(NETWORKVIEW* v) {
  if (v->ended) return TRUE;
  if (v->page) {
    if (v->properties && v->properties->ended) v->ended = TRUE;
  } else if (v->process && WaitForSingleObject(v->process, 0) == WAIT_OBJECT_0) {
    v->ended = TRUE;
  }
  return v->ended;
}

NETWORKVIEW* NewView(HWND dlg, BOOL page) {
  auto v = new (std::nothrow) NETWORKVIEW{};
  if (!v) return nullptr;
  quarl::HeaderSet(v->hdr, kViewSig1, kViewSig2, QUARL_CALLER_ADDRESS(), sizeof *v);
  v->dialog = dlg;
  v->page = page;
  v->listView = GetDlgItem(dlg, IDC_NET_LIST);
  v->api = NetworkLibrary();
  if (v->api) v->list = v->api->createList();
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(v));
  return v;
}

void FreeView(HWND dlg) {
  NETWORKVIEW* v = ViewOf(dlg);
  if (!v) return;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
  KillTimer(dlg, kNetworkTimer);
  // The library's lookups hold nothing of the list: it goes at once.
  if (v->api && v->list) v->api->deleteList(v->list);
  if (v->listView) ListView_SetImageList(v->listView, nullptr, LVSIL_SMALL);
  if (v->images) ImageList_Destroy(v->images);
  if (v->process) CloseHandle(v->process);
  quarl::HeaderMarkDeleted(v->hdr);
  delete v;
}

void SetUpList(NETWORKVIEW* v, const int widths[kColumns]) {
  HWND list = v->listView;
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  const UINT headers[kColumns] = {IDS_NET_TYPE, IDS_NET_LOCAL, IDS_NET_REMOTE, IDS_NET_STATUS};
  for (int c = 0; c < kColumns; ++c) {
    wchar_t text[128];
    quarl::CopyW(text, 128, g_langModule.GetLangString(headers[c]));
    quarl::ListViewAddColumn(list, c, text, widths[c], LVCFMT_LEFT);
  }
  // The last column fills the list, less room for a scroll bar.
  ListView_SetColumnWidth(list, kColumns - 1, LVSCW_AUTOSIZE_USEHEADER);
  const int last = ListView_GetColumnWidth(list, kColumns - 1);
  if (last > 20) ListView_SetColumnWidth(list, kColumns - 1, last - 20);
  v->images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 0);
  if (v->images) {
    HICON icon = static_cast<HICON>(
        LoadImageW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(IDI_NET_ENDPOINT), IMAGE_ICON, 16, 16, 0));
    if (icon) {
      ImageList_AddIcon(v->images, icon);
      DestroyIcon(icon);
    }
    ListView_SetImageList(list, v->images, LVSIL_SMALL);
  }
}

void TypeText(const NETWORKVIEW* v, const LG_ENDPOINT& e, wchar_t* out, size_t cch) {
  if (v->page) {
    quarl::CopyW(out, cch, v->api->protocolText(e.protocol));
  } else if (e.protocol == 0 || e.protocol == 16) {
    quarl::CopyW(out, cch, e.protocol == 0 ? L"TCP" : L"UDP");
  } else {
    quarl::CopyW(out, cch, g_langModule.GetLangString(IDS_UNKNOWN_USER));
  }
}

// The rows follow the endpoints: rows of gone IDs deleted, new IDs inserted at
// the top, every text written only when it differs.
void SyncRows(NETWORKVIEW* v, const std::vector<LG_ENDPOINT>& endpoints, BOOL useNames) {
  HWND list = v->listView;
  std::unordered_map<DWORD, size_t> byId;
  for (size_t i = 0; i < endpoints.size(); ++i) byId[endpoints[i].genericId] = i;
  std::unordered_map<DWORD, int> shown;
  for (int row = ListView_GetItemCount(list) - 1; row >= 0; --row) {
    const DWORD id = DWORD(quarl::ListViewGetItemParam(list, row));
    if (!byId.count(id) || shown.count(id))
      ListView_DeleteItem(list, row);
    else
      shown[id] = row;
  }
  for (const LG_ENDPOINT& e : endpoints) {
    if (shown.count(e.genericId)) continue;
    wchar_t type[64];
    TypeText(v, e, type, 64);
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = 0;
    item.pszText = type;
    item.lParam = LPARAM(e.genericId);
    item.iImage = 0;
    ListView_InsertItem(list, &item);
  }
  const ENDPOINTVIEW view = v->page ? ENDPOINTVIEW::Page : ENDPOINTVIEW::Window;
  const int rows = ListView_GetItemCount(list);
  for (int row = 0; row < rows; ++row) {
    auto found = byId.find(DWORD(quarl::ListViewGetItemParam(list, row)));
    if (found == byId.end()) continue;
    const LG_ENDPOINT& e = endpoints[found->second];
    wchar_t text[300];
    TypeText(v, e, text, 300);
    quarl::ListViewSetItemText(list, row, 0, text);
    EndpointHostText(e, FALSE, view, useNames, text, 300);
    quarl::ListViewSetItemText(list, row, 1, text);
    EndpointHostText(e, TRUE, view, useNames, text, 300);
    quarl::ListViewSetItemText(list, row, 2, text);
    quarl::ListViewSetItemText(list, row, 3, IsUdpEndpoint(e.protocol) ? L"" : v->api->stateText(e.state));
  }
}

void ShowControls(HWND dlg, std::initializer_list<int> ids, BOOL show) {
  for (int id : ids) ShowWindow(GetDlgItem(dlg, id), show ? SW_SHOWNA : SW_HIDE);
}

// The window's details of the selected endpoint; after a refresh the first row
// is selected when none is (a list notification comes between a row losing the
// selection and the next one taking it, and must not undo the choice).
void UpdateDetails(NETWORKVIEW* v, const std::vector<LG_ENDPOINT>& endpoints, BOOL selectFirst) {
  HWND dlg = v->dialog, list = v->listView;
  const int rows = ListView_GetItemCount(list);
  if (endpoints.empty() || rows == 0) {
    if (!v->detailsEmpty) {
      wchar_t text[256];
      quarl::CopyW(text, 256, g_langModule.GetLangString(IDS_NET_NONE));
      SetDlgItemTextW(dlg, IDC_NET_KIND, text);
      ShowControls(dlg,
                   {IDC_NET_CREATED_LABEL, IDC_NET_CREATED, IDC_NET_LOCALADDR_LABEL, IDC_NET_LOCALADDR,
                    IDC_NET_LOCALPORT_LABEL, IDC_NET_LOCALPORT, IDC_NET_REMOTEADDR_LABEL, IDC_NET_REMOTEADDR,
                    IDC_NET_REMOTEPORT_LABEL, IDC_NET_REMOTEPORT},
                   FALSE);
      v->detailsEmpty = TRUE;
      v->shownId = 0;
    }
    return;
  }
  int selected = ListView_GetNextItem(list, -1, LVNI_SELECTED);
  if (selected < 0) {
    if (!selectFirst) return;
    selected = 0;
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  const DWORD id = DWORD(quarl::ListViewGetItemParam(list, selected));
  if (id == v->shownId && !v->detailsEmpty) return;
  const LG_ENDPOINT* e = nullptr;
  for (const LG_ENDPOINT& c : endpoints)
    if (c.genericId == id) e = &c;
  if (!e) return;
  v->shownId = id;
  v->detailsEmpty = FALSE;
  wchar_t text[256], format[128], dateFormat[128];
  const UINT kind = IsUdpEndpoint(e->protocol) ? IDS_NET_UDP : e->protocol == 0 || e->protocol == 1 ? IDS_NET_TCP
                                                                                                    : IDS_NET_ENDPOINT;
  quarl::CopyW(text, 256, g_langModule.GetLangString(kind));
  SetDlgItemTextW(dlg, IDC_NET_KIND, text);
  if (e->created) {
    quarl::CopyW(format, 128, g_langModule.GetLangString(IDS_NET_TODAY));
    quarl::CopyW(dateFormat, 128, g_langModule.GetLangString(IDS_START_TIME_FORMAT));
    SYSTEMTIME today;
    GetLocalTime(&today);
    EndpointTimeText(e->createdLocal, today, format, dateFormat, text, 256);
    SetDlgItemTextW(dlg, IDC_NET_CREATED, text);
  }
  ShowControls(dlg, {IDC_NET_CREATED_LABEL, IDC_NET_CREATED}, e->created != 0);
  EndpointAddressText(*e, FALSE, text, 256);
  SetDlgItemTextW(dlg, IDC_NET_LOCALADDR, text);
  quarl::FormatW(text, 256, L"%u", unsigned(e->localPort));
  SetDlgItemTextW(dlg, IDC_NET_LOCALPORT, text);
  ShowControls(dlg, {IDC_NET_LOCALADDR_LABEL, IDC_NET_LOCALADDR, IDC_NET_LOCALPORT_LABEL, IDC_NET_LOCALPORT}, TRUE);
  const BOOL remote = !IsUdpEndpoint(e->protocol);
  if (remote) {
    EndpointAddressText(*e, TRUE, text, 256);
    SetDlgItemTextW(dlg, IDC_NET_REMOTEADDR, text);
    quarl::FormatW(text, 256, L"%u", unsigned(e->remotePort));
    SetDlgItemTextW(dlg, IDC_NET_REMOTEPORT, text);
  }
  ShowControls(dlg, {IDC_NET_REMOTEADDR_LABEL, IDC_NET_REMOTEADDR, IDC_NET_REMOTEPORT_LABEL, IDC_NET_REMOTEPORT},
               remote);
}

void ReadEndpoints(NETWORKVIEW* v, std::vector<LG_ENDPOINT>* out) {
  out->clear();
  const DWORD n = v->api->count(v->list);
  out->reserve(n);
  for (DWORD i = 0; i < n; ++i) {
    LG_ENDPOINT e;
    if (v->api->item(v->list, i, &e)) out->push_back(e);
  }
}

void Refresh(NETWORKVIEW* v) {
  std::vector<LG_ENDPOINT> endpoints;
  // The page's names follow the option; the window shows names that are known.
  const BOOL useNames = v->page ? regOptions.GetOptionBOOL(L"ResolveHostnames", TRUE) : TRUE;
  if (v->api && v->list && !ProcessEnded(v)) {
    v->api->query(v->list, v->pid);
    // Off means no lookups at all, not only numbers shown.
    if (v->page && useNames) v->api->resolve(v->list);
    ReadEndpoints(v, &endpoints);
  }
  SyncRows(v, endpoints, useNames);
  if (!v->page) UpdateDetails(v, endpoints, TRUE);
  if (auto ticked = PropertiesSeams().pageTicked) ticked(v->dialog, int(endpoints.size()));
}

void StartTimer(HWND dlg) { SetTimer(dlg, kNetworkTimer, EffectiveInterval(g_mainWindow.refreshInterval), nullptr); }

// ---- the window ------------------------------------------------------------------------

BOOL InitWindow(HWND dlg, const NETWORKWINDOWRECORD* record) {
  NETWORKVIEW* v = NewView(dlg, FALSE);
  if (!v || !record) {
    EndDialog(dlg, 0);
    return TRUE;
  }
  v->pid = record->pid;
  v->created = record->created;
  WatchProcess(v);
  wchar_t format[128], caption[160];
  quarl::CopyW(format, 128, g_langModule.GetLangString(IDS_NET_TITLE));
  quarl::FormatW(caption, 160, format, int(v->pid));
  SetWindowTextW(dlg, caption);
  const int widths[kColumns] = {70, 165, 165, 100};
  SetUpList(v, widths);
  quarl::Embold(dlg, IDC_NET_KIND);
  if (record->owner && IsWindowVisible(record->owner)) {
    RECT over, own;
    GetWindowRect(record->owner, &over);
    GetWindowRect(dlg, &own);
    SetWindowPos(dlg, nullptr, over.left + ((over.right - over.left) - (own.right - own.left)) / 2,
                 over.top + ((over.bottom - over.top) - (own.bottom - own.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(dlg, SW_SHOW);
  Refresh(v);
  StartTimer(dlg);
  return TRUE;
}

// ---- the page ------------------------------------------------------------------------

void CopyColumn(NETWORKVIEW* v, int column) {
  const int row = ListView_GetNextItem(v->listView, -1, LVNI_SELECTED);
  if (row < 0) return;
  wchar_t text[257] = {};
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 256;
  const LRESULT n = SendMessageW(v->listView, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  text[n >= 0 && n < 256 ? n : 256] = 0;
  if (!text[0]) return;
  HWND edit = GetDlgItem(v->dialog, IDC_NET_CLIPBOARD);
  SetWindowTextW(edit, text);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_COPY, 0, 0);
}

void PageMenu(NETWORKVIEW* v) {
  if (ListView_GetItemCount(v->listView) == 0 || ListView_GetNextItem(v->listView, -1, LVNI_SELECTED) < 0) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  const BOOL resolve = regOptions.GetOptionBOOL(L"ResolveHostnames", TRUE);
  AppendMenuW(menu, MF_STRING | (resolve ? MF_CHECKED : 0), IDM_NET_RESOLVE,
              LanguagePair(L"Resolve Hostnames", L"Hostnamen auflösen"));
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, IDM_NET_COPY_LOCAL, LanguagePair(L"Copy Local Hostname", L"Lokalen Hostnamen kopieren"));
  AppendMenuW(menu, MF_STRING, IDM_NET_COPY_REMOTE,
              LanguagePair(L"Copy Remote Hostname", L"Remote Hostnamen kopieren"));
  POINT at;
  GetCursorPos(&at);
  const UINT command = TrackMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, v->dialog);
  DestroyMenu(menu);
  switch (command) {
    case IDM_NET_RESOLVE:
      regOptions.SetOptionBOOL(L"ResolveHostnames", !resolve);
      Refresh(v);
      break;
    case IDM_NET_COPY_LOCAL:
      CopyColumn(v, 1);
      break;
    case IDM_NET_COPY_REMOTE:
      CopyColumn(v, 2);
      break;
  }
}

BOOL InitPage(HWND dlg, _PROPERTIESWINDOW* w) {
  NETWORKVIEW* v = NewView(dlg, TRUE);
  if (!v) return TRUE;
  v->properties = w;
  v->pid = w->pid;
  v->created = w->created;
  quarl::Embold(dlg, IDC_PROP_TITLE);
  const int widths[kColumns] = {60, 120, 165, 100};
  SetUpList(v, widths);
  Refresh(v);
  return TRUE;
}

}  // namespace

const LG_API* NetworkLibrary() {
  quarl::RunOnce(&g_bindOnce, [] {
    // Kept loaded for the rest of the run: its lookup threads may outlive a window.
    HMODULE module = LoadLibraryW(kLibraryFile);
    auto get = quarl::BindProc<LG_PFN_GetApi>(module, LG_GETAPI_NAME);
    const LG_API* api = get ? get() : nullptr;
    g_bound = api && api->size >= sizeof(LG_API) ? api : nullptr;
  });
  return g_api ? g_api : g_bound;
}

void SetNetworkLibrary(const LG_API* api) { g_api = api; }

INT_PTR CALLBACK NetworkWindowProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      return InitWindow(dlg, reinterpret_cast<const NETWORKWINDOWRECORD*>(lp));
    case WM_TIMER:
      if (wp == kNetworkTimer) {
        KillTimer(dlg, kNetworkTimer);
        if (NETWORKVIEW* v = ViewOf(dlg)) {
          Refresh(v);
          StartTimer(dlg);
        }
        return TRUE;
      }
      break;
    case WM_NOTIFY: {
      auto hdr = reinterpret_cast<const NMHDR*>(lp);
      NETWORKVIEW* v = ViewOf(dlg);
      if (v && hdr->idFrom == IDC_NET_LIST && hdr->code == LVN_ITEMCHANGED &&
          (reinterpret_cast<const NMLISTVIEW*>(lp)->uNewState & LVIS_SELECTED)) {
        std::vector<LG_ENDPOINT> endpoints;
        if (v->api && v->list) ReadEndpoints(v, &endpoints);
        UpdateDetails(v, endpoints, FALSE);
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, LOWORD(wp));
        return TRUE;
      }
      break;
    case WM_DESTROY:
      FreeView(dlg);
      return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK NetworkPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      if (!CheckRecord(dlg, lp)) return TRUE;
      return InitPage(dlg, reinterpret_cast<_PROPERTIESWINDOW*>(lp));
    case WM_NETWORK_REFRESH:
      if (NETWORKVIEW* v = ViewOf(dlg)) Refresh(v);
      return TRUE;
    case WM_SHOWWINDOW:
      if (NETWORKVIEW* v = ViewOf(dlg)) {
        if (wp) {
          Refresh(v);
          StartTimer(dlg);
        } else {
          KillTimer(dlg, kNetworkTimer);
        }
      }
      return FALSE;
    case WM_TIMER:
      if (wp == kNetworkTimer) {
        NETWORKVIEW* v = ViewOf(dlg);
        if (v && IsWindowVisible(dlg)) Refresh(v);
        return TRUE;
      }
      break;
    case WM_NOTIFY: {
      auto hdr = reinterpret_cast<const NMHDR*>(lp);
      NETWORKVIEW* v = ViewOf(dlg);
      if (v && hdr->idFrom == IDC_NET_LIST && hdr->code == NM_RCLICK) PageMenu(v);
      return FALSE;
    }
    case WM_COMMAND:
      // A page never ends the frame's dialog by Escape or Enter.
      return TRUE;
    case WM_DESTROY:
      FreeView(dlg);
      return FALSE;
  }
  return FALSE;
}

void OpenNetworkWindow(DWORD pid, ULONGLONG created, HWND owner) {
  auto record = new (std::nothrow) NETWORKWINDOWRECORD{pid, created, owner};
  if (!record) return;
  RunInspectionWindow(IDD_NETWORK_WINDOW, NetworkWindowProc, reinterpret_cast<LPARAM>(record));
  delete record;
}

}  // namespace larkon
