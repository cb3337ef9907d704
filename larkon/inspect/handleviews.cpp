#include "larkon/inspect/handleviews.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "dovrak/runtime.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/shell/actionrules.h"
#include "larkon/shell/inspectopener.h"
#include "larkon/shell/languagepair.h"
#include "larkon/shell/mainoptions.h"
#include "larkon/shell/processactions.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/shellui.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "quarl/regoptions.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

constexpr UINT kTimerPageRefresh = 4000;
constexpr UINT kTimerRequery = 4004;
constexpr DWORD kCellChars = 513;  // a name of 511 characters and room to see it is no longer
constexpr const wchar_t* kShowUnnamed = L"ShowUnnamedHandles";
constexpr uint32_t kPropsSig1 = quarl::Sig('H', 'd', 'l', 'P');
constexpr uint32_t kPropsSig2 = quarl::Sig('r', 'o', 'p', 's');

const HANDLEVIEW_SEAMS kNoSeams = {};
const HANDLEVIEW_SEAMS* g_seams = &kNoSeams;

// A text of the string table, copied out of the module's shared ring.
struct LANGTEXT {
  wchar_t text[512];
  explicit LANGTEXT(UINT id) { quarl::CopyW(text, 512, g_langModule.GetLangString(id)); }
};

int ViewMessage(HWND owner, UINT text, UINT caption, UINT type) {
  LANGTEXT body(text), title(caption);
  if (g_seams->messageBox) return g_seams->messageBox(owner, body.text, title.text, type);
  return MessageBoxW(owner, body.text, title.text, type);
}

// Sets a control's text when it differs exactly (names may differ in case only).
void SetTextExact(HWND dlg, int id, const wchar_t* text) {
  wchar_t now[kCellChars];
  GetDlgItemTextW(dlg, id, now, kCellChars);
  if (wcscmp(now, text) != 0) ::SetDlgItemTextW(dlg, id, text);
}

void CopyToClipboard(HWND edit, const wchar_t* text) {
  if (!edit || !text || !text[0]) return;
  SetWindowTextW(edit, text);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_COPY, 0, 0);
}

HIMAGELIST TypeImages(HINSTANCE module, UINT color) {
  HIMAGELIST images = ImageList_Create(16, 16, color | ILC_MASK, kHandleTypeImages, 0);
  if (!images) return nullptr;
  for (UINT id : kHandleTypeIcons) {
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
    if (!icon || ImageList_AddIcon(images, icon) < 0) ImageList_AddIcon(images, LoadIconW(nullptr, IDI_APPLICATION));
    if (icon) DestroyIcon(icon);
  }
  return images;
}

void AddColumn(HWND lv, int index, UINT text, int width) {
  LANGTEXT title(text);
  quarl::ListViewAddColumn(lv, index, title.text, width, LVCFMT_LEFT);
}

// The last column stretched to the header, less 20 for the scroll bar.
void StretchLast(HWND lv, int column) {
  ListView_SetColumnWidth(lv, column, LVSCW_AUTOSIZE_USEHEADER);
  ListView_SetColumnWidth(lv, column, ListView_GetColumnWidth(lv, column) - 20);
}

int RowImage(HWND lv, int row);

// Sorts the rows by the first column (the locale's order, stable) by
// rewriting them in place: the list's own sort hands its callback indices
// that move while it sorts.
void SortRows(HWND lv, int columns) {
  struct ROW {
    std::wstring first, second;
    LPARAM param;
    int image;
  };
  const int n = ListView_GetItemCount(lv);
  std::vector<ROW> rows(n);
  for (int i = 0; i < n; ++i) {
    wchar_t text[kCellChars];
    ListView_GetItemText(lv, i, 0, text, kCellChars);
    rows[i].first = text;
    if (columns == 2) {
      ListView_GetItemText(lv, i, 1, text, kCellChars);
      rows[i].second = text;
    }
    rows[i].param = quarl::ListViewGetItemParam(lv, i);
    rows[i].image = RowImage(lv, i);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const ROW& a, const ROW& b) {
    return CompareStringW(LOCALE_USER_DEFAULT, 0, a.first.c_str(), -1, b.first.c_str(), -1) == CSTR_LESS_THAN;
  });
  for (int i = 0; i < n; ++i) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = i;
    item.pszText = const_cast<wchar_t*>(rows[i].first.c_str());
    item.lParam = rows[i].param;
    item.iImage = rows[i].image;
    ListView_SetItem(lv, &item);
    if (columns == 2) ListView_SetItemText(lv, i, 1, const_cast<wchar_t*>(rows[i].second.c_str()));
  }
}

int RowImage(HWND lv, int row) {
  LVITEMW item = {};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  return ListView_GetItem(lv, &item) ? item.iImage : -1;
}

// The object of the row that is selected, copied; FALSE when there is none or
// the listing no longer has it.
BOOL SelectedObject(HWND lv, const kinetra::_HANDLELIST& list, kinetra::_HANDLEOBJECT* copy) {
  HANDLE value;
  if (!SelectedHandle(lv, &value)) return FALSE;
  const kinetra::_HANDLEOBJECT* o = list.FindHandle(value);
  if (!o) return FALSE;
  *copy = *o;
  return TRUE;
}

// ---- the confirmations ------------------------------------------------------------

INT_PTR CALLBACK CloseHandleProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SendDlgItemMessageW(dlg, IDC_CH_ICON, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_WARNING)), 0);
      quarl::CenterWindow(dlg, GetParent(dlg));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDYES || LOWORD(wp) == IDNO || LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, LOWORD(wp) == IDYES ? IDYES : IDNO);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK CloseFileProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto path = reinterpret_cast<const wchar_t*>(lp);
      quarl::Embold(dlg, IDC_CF_PATH);
      ::SetDlgItemTextW(dlg, IDC_CF_PATH, path);
      SHFILEINFOW info = {};
      if (SHGetFileInfoW(path, 0, &info, sizeof info, SHGFI_ICON | SHGFI_LARGEICON | SHGFI_TYPENAME)) {
        ::SetDlgItemTextW(dlg, IDC_CF_TYPE, info.szTypeName);
        // The icon is this dialog's: destroyed with it.
        SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(info.hIcon));
        SendDlgItemMessageW(dlg, IDC_CF_ICON, STM_SETICON, reinterpret_cast<WPARAM>(info.hIcon), 0);
      }
      quarl::CenterWindow(dlg, GetParent(dlg));
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDYES || LOWORD(wp) == IDNO || LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, LOWORD(wp) == IDYES ? IDYES : IDNO);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      SendDlgItemMessageW(dlg, IDC_CF_ICON, STM_SETICON, 0, 0);
      if (auto icon = reinterpret_cast<HICON>(GetWindowLongPtrW(dlg, GWLP_USERDATA))) DestroyIcon(icon);
      return FALSE;
  }
  return FALSE;
}

// ---- the handle properties ------------------------------------------------------------

struct _HANDLEPROPERTIES {
  quarl::OBJHEADER hdr;
  HWND dialog;
  kinetra::_HANDLEOBJECT object;
};

INT_PTR CALLBACK HandlePropsProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto r = reinterpret_cast<_HANDLEPROPERTIES*>(lp);
      if (!r || !quarl::HeaderIs(r->hdr, kPropsSig1, kPropsSig2)) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      r->dialog = dlg;
      const kinetra::_HANDLEOBJECT& o = r->object;
      const wchar_t* name = o.GetObjectPrintStr();
      wchar_t text[600];
      if (name[0])
        quarl::FormatW(text, 600, LanguagePair(L"Properties of %s", L"Eigenschaften von %s"), name);
      else
        quarl::CopyW(text, 600, LanguagePair(L"Properties of Unnamed Object", L"Eigenschaften von Unbenanntem Objekt"));
      ::SetWindowTextW(dlg, text);
      quarl::Embold(dlg, IDC_HP_HEADING);
      ::SetDlgItemTextW(dlg, IDC_HP_HEADING, name[0] ? name : LanguagePair(L"Unnamed Object", L"Unbenanntes Objekt"));
      ::SetDlgItemTextW(dlg, IDC_HP_TYPE, o.GetObjectTypeStr());
      ::SetDlgItemTextW(dlg, IDC_HP_NAME, o.GetObjectName());
      quarl::FormatW(text, 64, L"%u", o.GetReferenceCount());
      ::SetDlgItemTextW(dlg, IDC_HP_REFS, text);
      quarl::FormatW(text, 64, L"0x%.8X", DWORD(ULONG_PTR(o.GetRemoteHandle())));
      ::SetDlgItemTextW(dlg, IDC_HP_VALUE, text);
      quarl::FormatW(text, 64, L"0x%.8X", o.GetDesiredAccess());
      ::SetDlgItemTextW(dlg, IDC_HP_ACCESS, text);
      quarl::FormatW(text, 64, L"%u", o.GetPagedPoolQuota());
      ::SetDlgItemTextW(dlg, IDC_HP_PAGED, text);
      quarl::FormatW(text, 64, L"%u", o.GetNonPagedPoolQuota());
      ::SetDlgItemTextW(dlg, IDC_HP_NONPAGED, text);
      HICON icon = static_cast<HICON>(LoadImageW(quarl::GetStoredInstance(),
                                                 MAKEINTRESOURCEW(kHandleTypeIcons[HandleTypeImage(o.GetObjectTypeStr())]),
                                                 IMAGE_ICON, 32, 32, LR_SHARED));
      SendDlgItemMessageW(dlg, IDC_HP_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      quarl::CenterWindow(dlg, GetParent(dlg));
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL || LOWORD(wp) == IDOK) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// ---- the shell's properties sheet --------------------------------------------------

void ShowFileProperties(const wchar_t* path) {
  if (g_seams->fileProperties) {
    g_seams->fileProperties(path);
    return;
  }
  ShowShellProperties(path);
}

void OpenFolderOf(const wchar_t* path) {
  wchar_t folder[kCellChars];
  if (path[0] && ContainingFolder(path, folder, kCellChars)) ProcessActionEnv().openFolder(folder);
}

// ---- the pages ----------------------------------------------------------------------

struct HANDLEVIEWPAGE {
  _PROPERTIESWINDOW* window;
  BOOL files;
  BOOL asking;  // a confirmation is open: the rows stay as the user saw them
  HIMAGELIST images;  // the type pictures (Handles page); the list owns them
};

HANDLEVIEWPAGE* PageOf(HWND dlg) { return reinterpret_cast<HANDLEVIEWPAGE*>(GetWindowLongPtrW(dlg, GWLP_USERDATA)); }

kinetra::_HANDLELIST* SharedList(_PROPERTIESWINDOW* w) {
  if (!w->handles) w->handles = new kinetra::_HANDLELIST;
  return w->handles;
}

int FileIcon(const HANDLEROW& row) {
  SHFILEINFOW info = {};
  if (!SHGetFileInfoW(row.name, 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON)) return 0;
  return info.iIcon;
}

void RefreshPage(HWND dlg, HANDLEVIEWPAGE* p) {
  // The list the confirmation's copy was taken from stays as it is until the
  // user has answered.
  if (p->asking) {
    if (g_seams->held) g_seams->held(dlg);
    return;
  }
  _PROPERTIESWINDOW* w = p->window;
  HWND lv = GetDlgItem(dlg, IDC_HV_LIST);
  // Once the process has ended the page keeps what it showed last: its ID
  // may name another process by now.
  if (!w->ended) {
    kinetra::_HANDLELIST* list = SharedList(w);
    list->QueryHandlesProcess(w->pid);
    if (p->files) {
      SyncHandleRows(lv, FilesPageRows(*list), 1, FileIcon);
    } else {
      LANGTEXT unknown(IDS_UNKNOWN_USER);
      const BOOL unnamed = regOptions.GetOptionBOOL(kShowUnnamed, FALSE);
      SyncHandleRows(lv, HandlesPageRows(*list, unnamed, unknown.text), 2);
    }
  }
  if (g_seams->refreshed) g_seams->refreshed(dlg, ListView_GetItemCount(lv));
}

BOOL InitPage(HWND dlg, _PROPERTIESWINDOW* w, BOOL files) {
  if (!quarl::VerifyCritialAlloc(w)) {
    EndPage(dlg);
    return TRUE;
  }
  auto p = new HANDLEVIEWPAGE{w, files, FALSE, nullptr};
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(p));
  HWND lv = GetDlgItem(dlg, IDC_HV_LIST);
  ListView_SetExtendedListViewStyle(lv, ListView_GetExtendedListViewStyle(lv) | LVS_EX_FULLROWSELECT);
  if (files) {
    // The shell's own list: shared, never destroyed by this list.
    SHFILEINFOW info = {};
    auto system = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    if (system) ListView_SetImageList(lv, system, LVSIL_SMALL);
    AddColumn(lv, 0, IDS_COL_PATH, 70);
    StretchLast(lv, 0);
  } else {
    p->images = TypeImages(w->module, quarl::IsOSWindows2000() ? ILC_COLOR24 : ILC_COLOR32);
    if (p->images) ListView_SetImageList(lv, p->images, LVSIL_SMALL);
    AddColumn(lv, 0, IDS_HV_TYPE, 110);
    AddColumn(lv, 1, IDS_HV_NAME, 70);
    StretchLast(lv, 1);
  }
  return TRUE;
}

void PageMenu(HWND dlg, HANDLEVIEWPAGE* p, POINT at) {
  HWND lv = GetDlgItem(dlg, IDC_HV_LIST);
  HANDLE value;
  if (!SelectedHandle(lv, &value)) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  if (p->files) {
    AppendMenuW(menu, MF_STRING, IDM_HV_COPYNAME, LanguagePair(L"Copy Pathname", L"Pfad kopieren"));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_HV_CLOSE, LanguagePair(L"Close Handle...", L"Handle schließen..."));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_HV_OPENFOLDER,
                LanguagePair(L"Open Containing Folder", L"Übergeordneten Ordner öffnen"));
    AppendMenuW(menu, MF_STRING, IDM_HV_PROPERTIES, LanguagePair(L"Properties", L"Eigenschaften"));
    // A cut path names another file or folder.
    const kinetra::_HANDLEOBJECT* o = p->window->handles ? p->window->handles->FindHandle(value) : nullptr;
    if (!o || o->IsNameCut()) {
      EnableMenuItem(menu, IDM_HV_OPENFOLDER, MF_BYCOMMAND | MF_GRAYED);
      EnableMenuItem(menu, IDM_HV_PROPERTIES, MF_BYCOMMAND | MF_GRAYED);
    }
  } else {
    AppendMenuW(menu, MF_STRING, IDM_HV_COPYNAME, LanguagePair(L"Copy Name", L"Name kopieren"));
    const BOOL unnamed = regOptions.GetOptionBOOL(kShowUnnamed, FALSE);
    AppendMenuW(menu, MF_STRING | (unnamed ? MF_CHECKED : 0), IDM_HV_SHOWUNNAMED,
                LanguagePair(L"Show Unnamed Objects", L"Unbenannte Objekte anzeigen"));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_HV_CLOSE, LanguagePair(L"Close Handle...", L"Handle schließen..."));
    AppendMenuW(menu, MF_STRING, IDM_HV_PROPERTIES, LanguagePair(L"Properties", L"Eigenschaften"));
  }
  SetMenuDefaultItem(menu, IDM_HV_PROPERTIES, FALSE);
  const UINT chosen = TrackMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, dlg);
  DestroyMenu(menu);
  if (chosen) SendMessageW(dlg, WM_COMMAND, chosen, 0);
}

void PageCommand(HWND dlg, HANDLEVIEWPAGE* p, UINT id) {
  HWND lv = GetDlgItem(dlg, IDC_HV_LIST);
  kinetra::_HANDLELIST* list = SharedList(p->window);
  switch (id) {
    case IDM_HV_COPYNAME: {
      const int row = ListView_GetNextItem(lv, -1, LVNI_SELECTED);
      if (row < 0) return;
      wchar_t text[kCellChars] = L"";
      ListView_GetItemText(lv, row, p->files ? 0 : 1, text, kCellChars);
      CopyToClipboard(GetDlgItem(dlg, IDC_HV_CLIPBOARD), text);
      return;
    }
    case IDM_HV_SHOWUNNAMED:
      if (p->files) return;
      regOptions.SetOptionBOOL(kShowUnnamed, !regOptions.GetOptionBOOL(kShowUnnamed, FALSE));
      RefreshPage(dlg, p);
      return;
    case IDM_HV_CLOSE: {
      // What is closed is fixed now: the copy, checked again when it closes.
      auto copy = new kinetra::_HANDLEOBJECT;
      if (SelectedObject(lv, *list, copy)) {
        p->asking = TRUE;
        const INT_PTR answer = AskToClose(dlg, p->files ? copy->GetObjectPrintStr() : nullptr);
        p->asking = FALSE;
        if (answer == IDYES) {
          CloseHandleAsked(dlg, *copy);
          // Whatever the value holds now is read again, even an object the
          // listing cannot tell from the one asked about.
          list->ForgetHandle(copy->GetRemoteHandle());
          RefreshPage(dlg, p);
        }
      }
      delete copy;
      return;
    }
    case IDM_HV_OPENFOLDER: {
      kinetra::_HANDLEOBJECT copy;
      if (p->files && SelectedObject(lv, *list, &copy) && !copy.IsNameCut()) OpenFolderOf(copy.GetObjectPrintStr());
      return;
    }
    case IDM_HV_PROPERTIES: {
      auto copy = new kinetra::_HANDLEOBJECT;
      if (SelectedObject(lv, *list, copy)) {
        if (!p->files)
          ShowHandleProperties(dlg, *copy);
        else if (!copy->IsNameCut())
          ShowFileProperties(copy->GetObjectPrintStr());
      }
      delete copy;
      return;
    }
  }
}

INT_PTR PageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, BOOL files) {
  if (msg == WM_INITDIALOG) {
    if (!CheckRecord(dlg, lp)) return TRUE;
    return InitPage(dlg, reinterpret_cast<_PROPERTIESWINDOW*>(lp), files);
  }
  HANDLEVIEWPAGE* p = PageOf(dlg);
  if (!p) return FALSE;
  switch (msg) {
    case WM_SHOWWINDOW:
      if (wp) {
        RefreshPage(dlg, p);
        SetTimer(dlg, kTimerPageRefresh, EffectiveInterval(g_mainWindow.refreshInterval), nullptr);
      } else {
        KillTimer(dlg, kTimerPageRefresh);
      }
      return FALSE;
    case WM_TIMER:
      if (wp == kTimerPageRefresh) {
        if (IsWindowVisible(dlg))
          RefreshPage(dlg, p);
        else
          KillTimer(dlg, kTimerPageRefresh);
      }
      return TRUE;
    case WM_NOTIFY: {
      auto hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr->idFrom != IDC_HV_LIST) return FALSE;
      if (hdr->code == NM_RCLICK) {
        auto item = reinterpret_cast<const NMITEMACTIVATE*>(lp);
        if (item->iItem < 0) return TRUE;
        POINT at = item->ptAction;
        ClientToScreen(hdr->hwndFrom, &at);
        PageMenu(dlg, p, at);
        return TRUE;
      }
      if (hdr->code == NM_DBLCLK && reinterpret_cast<const NMITEMACTIVATE*>(lp)->iItem >= 0) {
        PageCommand(dlg, p, IDM_HV_PROPERTIES);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND:
      PageCommand(dlg, p, LOWORD(wp));
      return TRUE;
    case WM_DESTROY:
      KillTimer(dlg, kTimerPageRefresh);
      SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
      delete p;
      return FALSE;
  }
  return FALSE;
}

// ---- the handle list window ------------------------------------------------------------

_HANDLELISTWINDOW* WindowOf(HWND dlg) {
  return reinterpret_cast<_HANDLELISTWINDOW*>(GetWindowLongPtrW(dlg, GWLP_USERDATA));
}

// One query of the window: nothing once the process it opened has ended.
void QueryWindow(_HANDLELISTWINDOW* r) {
  if (!r->process || WaitForSingleObject(r->process, 0) == WAIT_OBJECT_0)
    r->handles.ReInit();
  else
    r->handles.QueryHandlesProcess(r->pid);
}

DWORD WINAPI FirstScanThread(LPVOID param) {
  QueryWindow(static_cast<_HANDLELISTWINDOW*>(param));
  return 0;
}

INT_PTR CALLBACK ScanProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SendDlgItemMessageW(dlg, IDC_HS_PROGRESS, PBM_SETMARQUEE, TRUE, 30);
    return TRUE;
  }
  return FALSE;
}

void FillDetails(HWND dlg, _HANDLELISTWINDOW* r) {
  HANDLE value = nullptr;
  const kinetra::_HANDLEOBJECT* o = nullptr;
  if (SelectedHandle(GetDlgItem(dlg, IDC_HL_LIST), &value)) o = r->handles.FindHandle(value);
  wchar_t text[64];
  quarl::FormatW(text, 64, o ? L"%p" : L"", value);
  SetTextExact(dlg, IDC_HL_SELECTION, text);
  const wchar_t* type = o ? o->GetObjectTypeStr() : L"";
  SetTextExact(dlg, IDC_HL_TYPE, type);
  HICON icon = o ? r->typeIcons[HandleTypeImage(type)] : nullptr;
  if (reinterpret_cast<HICON>(SendDlgItemMessageW(dlg, IDC_HL_ICON, STM_GETICON, 0, 0)) != icon)
    SendDlgItemMessageW(dlg, IDC_HL_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  SetTextExact(dlg, IDC_HL_NAME, o ? o->GetObjectPrintStr() : L"");
  LANGTEXT unnamed(IDS_HV_UNNAMED);
  SetTextExact(dlg, IDC_HL_KERNEL, !o ? L"" : o->GetObjectName()[0] ? o->GetObjectName() : unnamed.text);
  auto number = [&](int id, const wchar_t* format, DWORD v) {
    if (o)
      quarl::FormatW(text, 64, format, v);
    else
      text[0] = 0;
    SetTextExact(dlg, id, text);
  };
  number(IDC_HL_REFS, L"%u", o ? o->GetReferenceCount() : 0);
  number(IDC_HL_VALUE, L"0x%.8X", DWORD(ULONG_PTR(value)));
  number(IDC_HL_PAGED, L"%u", o ? o->GetPagedPoolQuota() : 0);
  number(IDC_HL_NONPAGED, L"%u", o ? o->GetNonPagedPoolQuota() : 0);
  number(IDC_HL_ACCESS, L"0x%.8X", o ? o->GetDesiredAccess() : 0);
}

void FillWindow(HWND dlg, _HANDLELISTWINDOW* r) {
  LANGTEXT unknown(IDS_UNKNOWN_USER);
  HWND lv = GetDlgItem(dlg, IDC_HL_LIST);
  SyncHandleRows(lv, WindowRows(r->handles, unknown.text), 2);
  FillDetails(dlg, r);
  if (g_seams->refreshed) g_seams->refreshed(dlg, ListView_GetItemCount(lv));
}

BOOL InitWindow(HWND dlg, _HANDLELISTWINDOW* r) {
  if (!r || !quarl::VerifyCritialAlloc(r)) {
    EndDialog(dlg, 0);
    return TRUE;
  }
  r->dialog = dlg;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(r));
  wchar_t caption[128];
  quarl::FormatW(caption, 128, L"Handles for Process %d", int(r->pid));
  ::SetWindowTextW(dlg, caption);
  if (r->owner) quarl::CenterWindow(dlg, r->owner);
  r->handles.Init();
  r->process = OpenProcess(PROCESS_DUP_HANDLE | SYNCHRONIZE, FALSE, r->pid);
  HINSTANCE module = quarl::GetStoredInstance();
  for (int i = 0; i < kHandleTypeImages; ++i)
    r->typeIcons[i] = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kHandleTypeIcons[i]), IMAGE_ICON, 32, 32, 0));
  quarl::Embold(dlg, IDC_HL_TYPE);
  HWND lv = GetDlgItem(dlg, IDC_HL_LIST);
  ListView_SetExtendedListViewStyle(lv, ListView_GetExtendedListViewStyle(lv) | LVS_EX_FULLROWSELECT);
  r->images = TypeImages(module, quarl::IsOSWindows2000() ? ILC_COLOR24 : ILC_COLOR32);
  if (r->images) ListView_SetImageList(lv, r->images, LVSIL_SMALL);
  AddColumn(lv, 0, IDS_HV_TYPE, 100);
  AddColumn(lv, 1, IDS_HV_NAME, 500);
  StretchLast(lv, 1);

  // The first scan may take a while: its box shows meanwhile, and this
  // thread keeps its windows answering.
  ShowWindow(dlg, SW_SHOW);
  HWND scan = g_langModule.LoadDialogParam(IDD_HANDLESCAN, dlg, ScanProc, 0);
  if (scan) {
    quarl::CenterWindow(scan, dlg);
    ShowWindow(scan, SW_SHOW);
    UpdateWindow(scan);
  }
  HANDLE worker = CreateThread(nullptr, 0, FirstScanThread, r, 0, nullptr);
  if (!worker) {
    QueryWindow(r);
  } else {
    while (MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
          PostQuitMessage(int(m.wParam));
          break;
        }
        if (!scan || !IsDialogMessageW(scan, &m)) {
          TranslateMessage(&m);
          DispatchMessageW(&m);
        }
      }
    }
    CloseHandle(worker);
  }
  if (scan) DestroyWindow(scan);
  FillWindow(dlg, r);
  ShowWindow(lv, SW_SHOW);
  return TRUE;
}

void WindowMenu(HWND dlg, _HANDLELISTWINDOW* r, POINT at) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  LANGTEXT update(IDS_HV_UPDATE), close(IDS_HV_CLOSE), copyName(IDS_HV_COPYNAME), folder(IDS_OPEN_FOLDER);
  AppendMenuW(menu, MF_STRING, IDC_HL_UPDATE, update.text);
  AppendMenuW(menu, MF_STRING, IDM_HV_CLOSE, close.text);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, IDM_HV_COPYNAME, copyName.text);
  AppendMenuW(menu, MF_STRING, IDM_HV_OPENFOLDER, folder.text);
  SetMenuDefaultItem(menu, IDC_HL_UPDATE, FALSE);
  HANDLE value;
  const kinetra::_HANDLEOBJECT* o = nullptr;
  if (SelectedHandle(GetDlgItem(dlg, IDC_HL_LIST), &value)) o = r->handles.FindHandle(value);
  wchar_t name[4];
  GetDlgItemTextW(dlg, IDC_HL_NAME, name, 4);
  if (!o) EnableMenuItem(menu, IDM_HV_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (!o || !name[0]) EnableMenuItem(menu, IDM_HV_COPYNAME, MF_BYCOMMAND | MF_GRAYED);
  if (!o || !o->IsDosFile() || o->IsNameCut()) EnableMenuItem(menu, IDM_HV_OPENFOLDER, MF_BYCOMMAND | MF_GRAYED);
  const UINT chosen = TrackMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, dlg);
  DestroyMenu(menu);
  if (chosen) SendMessageW(dlg, WM_COMMAND, chosen, 0);
}

void WindowCommand(HWND dlg, _HANDLELISTWINDOW* r, UINT id) {
  HWND lv = GetDlgItem(dlg, IDC_HL_LIST);
  switch (id) {
    case IDC_HL_UPDATE:
      QueryWindow(r);
      FillWindow(dlg, r);
      return;
    case IDM_HV_COPYNAME: {
      wchar_t name[kCellChars];
      GetDlgItemTextW(dlg, IDC_HL_NAME, name, kCellChars);
      CopyToClipboard(GetDlgItem(dlg, IDC_HL_NAME), name);
      return;
    }
    case IDM_HV_OPENFOLDER: {
      kinetra::_HANDLEOBJECT copy;
      if (SelectedObject(lv, r->handles, &copy) && copy.IsDosFile() && !copy.IsNameCut())
        OpenFolderOf(copy.GetObjectPrintStr());
      return;
    }
    case IDM_HV_CLOSE: {
      auto copy = new kinetra::_HANDLEOBJECT;
      if (SelectedObject(lv, r->handles, copy)) {
        if (ViewMessage(dlg, IDS_HV_CLOSEWARNING, IDS_HV_CLOSE, MB_YESNO | MB_ICONWARNING) == IDYES) {
          if (!r->process || WaitForSingleObject(r->process, 0) == WAIT_OBJECT_0)
            ViewMessage(dlg, IDS_HV_CLOSEFAILED, IDS_HV_CLOSE, MB_OK | MB_ICONWARNING);
          else
            CloseHandleAsked(dlg, *copy);
          r->handles.ForgetHandle(copy->GetRemoteHandle());
        }
        SetTimer(dlg, kTimerRequery, 1000, nullptr);
      }
      delete copy;
      return;
    }
  }
}

}  // namespace

// ---- shared -----------------------------------------------------------------------------

BOOL SyncHandleRows(HWND lv, const std::vector<HANDLEROW>& rows, int columns, int (*imageOf)(const HANDLEROW& row)) {
  std::unordered_map<HANDLE, const HANDLEROW*> wanted;
  wanted.reserve(rows.size() * 2 + 1);
  for (const HANDLEROW& row : rows) wanted.emplace(row.value, &row);
  SendMessageW(lv, WM_SETREDRAW, FALSE, 0);
  BOOL changed = FALSE;
  // Rows whose handle is gone leave first, from the bottom up.
  std::unordered_set<HANDLE> shown;
  for (int i = ListView_GetItemCount(lv) - 1; i >= 0; --i) {
    HANDLE value = reinterpret_cast<HANDLE>(quarl::ListViewGetItemParam(lv, i));
    if (!wanted.count(value) || !shown.insert(value).second) {
      ListView_DeleteItem(lv, i);
      changed = TRUE;
    }
  }
  // The rows that stay: picture and texts where they changed.
  const int kept = ListView_GetItemCount(lv);
  for (int i = 0; i < kept; ++i) {
    const HANDLEROW& row = *wanted[reinterpret_cast<HANDLE>(quarl::ListViewGetItemParam(lv, i))];
    const wchar_t* first = columns == 2 ? row.type : row.name;
    wchar_t now[kCellChars];
    ListView_GetItemText(lv, i, 0, now, kCellChars);
    const BOOL renamed = wcscmp(now, first) != 0;
    if (renamed) quarl::ListViewSetItemText(lv, i, 0, first);
    if (columns == 2) quarl::ListViewSetItemText(lv, i, 1, row.name);
    const int image = imageOf ? (renamed ? imageOf(row) : RowImage(lv, i)) : row.image;
    if (RowImage(lv, i) != image) {
      LVITEMW item = {};
      item.mask = LVIF_IMAGE;
      item.iItem = i;
      item.iImage = image;
      ListView_SetItem(lv, &item);
    }
  }
  // The missing ones at the top.
  for (const HANDLEROW& row : rows) {
    if (shown.count(row.value)) continue;
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = 0;
    item.pszText = const_cast<wchar_t*>(columns == 2 ? row.type : row.name);
    item.iImage = imageOf ? imageOf(row) : row.image;
    item.lParam = reinterpret_cast<LPARAM>(row.value);
    const int at = ListView_InsertItem(lv, &item);
    if (at >= 0 && columns == 2) ListView_SetItemText(lv, at, 1, const_cast<wchar_t*>(row.name));
    shown.insert(row.value);
    changed = TRUE;
  }
  // The full sort only when the order is broken.
  const int n = ListView_GetItemCount(lv);
  std::vector<std::wstring> texts(n);
  std::vector<const wchar_t*> column(n);
  for (int i = 0; i < n; ++i) {
    wchar_t text[kCellChars];
    ListView_GetItemText(lv, i, 0, text, kCellChars);
    texts[i] = text;
    column[i] = texts[i].c_str();
  }
  if (OrderBroken(column)) SortRows(lv, columns);
  SendMessageW(lv, WM_SETREDRAW, TRUE, 0);
  if (changed) InvalidateRect(lv, nullptr, TRUE);
  return changed;
}

INT_PTR AskToClose(HWND owner, const wchar_t* path) {
  if (path) return g_langModule.ShowDialogParam(IDD_CLOSEFILE, owner, CloseFileProc, reinterpret_cast<LPARAM>(path));
  return g_langModule.ShowDialogParam(IDD_CLOSEHANDLE, owner, CloseHandleProc, 0);
}

BOOL SelectedHandle(HWND lv, HANDLE* value) {
  const int row = ListView_GetNextItem(lv, -1, LVNI_SELECTED);
  if (row < 0) return FALSE;
  *value = reinterpret_cast<HANDLE>(quarl::ListViewGetItemParam(lv, row));
  return TRUE;
}

BOOL CloseHandleAsked(HWND owner, const kinetra::_HANDLEOBJECT& copy) {
  kinetra::_HANDLEOBJECT target(copy);
  if (target.CloseRemoteHandle()) return TRUE;
  ViewMessage(owner, IDS_HV_CLOSEFAILED, IDS_HV_CLOSE, MB_OK | MB_ICONWARNING);
  return FALSE;
}

void ShowHandleProperties(HWND owner, const kinetra::_HANDLEOBJECT& copy) {
  auto r = new _HANDLEPROPERTIES;
  quarl::HeaderSet(r->hdr, kPropsSig1, kPropsSig2, QUARL_CALLER_ADDRESS(), sizeof(_HANDLEPROPERTIES));
  r->dialog = nullptr;
  r->object = copy;
  g_langModule.ShowDialogParam(IDD_HANDLEPROPS, owner, HandlePropsProc, reinterpret_cast<LPARAM>(r));
  quarl::HeaderMarkDeleted(r->hdr);
  delete r;
}

INT_PTR CALLBACK HandlesPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  return PageProc(dlg, msg, wp, lp, FALSE);
}

INT_PTR CALLBACK FilesPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) { return PageProc(dlg, msg, wp, lp, TRUE); }

INT_PTR CALLBACK HandleListWindowProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) return InitWindow(dlg, reinterpret_cast<_HANDLELISTWINDOW*>(lp));
  _HANDLELISTWINDOW* r = WindowOf(dlg);
  if (!r) return FALSE;
  switch (msg) {
    case WM_TIMER:
      if (wp == kTimerRequery) {
        KillTimer(dlg, kTimerRequery);
        QueryWindow(r);
        FillWindow(dlg, r);
      }
      return TRUE;
    case WM_NOTIFY: {
      auto hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr->idFrom != IDC_HL_LIST) return FALSE;
      if (hdr->code == LVN_ITEMCHANGED) {
        auto change = reinterpret_cast<const NMLISTVIEW*>(lp);
        if (change->uChanged & LVIF_STATE) FillDetails(dlg, r);
        return TRUE;
      }
      if (hdr->code == NM_RCLICK) {
        POINT at = reinterpret_cast<const NMITEMACTIVATE*>(lp)->ptAction;
        ClientToScreen(hdr->hwndFrom, &at);
        WindowMenu(dlg, r, at);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL || LOWORD(wp) == IDOK) {
        EndDialog(dlg, LOWORD(wp));
        return TRUE;
      }
      WindowCommand(dlg, r, LOWORD(wp));
      return TRUE;
    case WM_DESTROY:
      KillTimer(dlg, kTimerRequery);
      SendDlgItemMessageW(dlg, IDC_HL_ICON, STM_SETICON, 0, 0);
      for (HICON& icon : r->typeIcons) {
        if (icon) DestroyIcon(icon);
        icon = nullptr;
      }
      // The list destroys its own image list with itself.
      r->images = nullptr;
      if (r->process) CloseHandle(r->process);
      r->process = nullptr;
      SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
      return FALSE;
  }
  return FALSE;
}

BOOL OpenHandleListWindow(DWORD pid, HWND owner) {
  auto r = new _HANDLELISTWINDOW();
  r->owner = owner;
  r->pid = pid;
  const BOOL ran = RunInspectionWindow(IDD_HANDLELIST, HandleListWindowProc, reinterpret_cast<LPARAM>(r));
  delete r;
  return ran;
}

void SetHandleViewSeams(const HANDLEVIEW_SEAMS* seams) { g_seams = seams ? seams : &kNoSeams; }
const HANDLEVIEW_SEAMS& HandleViewSeams() { return *g_seams; }

}  // namespace larkon
