#include "larkon/inspect/importspage.h"

#include <commctrl.h>

#include "kinetra/processlist.h"
#include "kinetra/procmem.h"
#include "larkon/inspect/importsrules.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/shell/languagepair.h"
#include "quarl/base/procaddr.h"
#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

constexpr UINT kCopyCommand = 257;
constexpr size_t kPathChars = 1024;

const IMPORTSPAGE_SEAMS kNoSeams = {};
const IMPORTSPAGE_SEAMS* g_seams = &kNoSeams;

// What the page's window owns. The record is the frame's, which deletes it
// before its pages end: only the window's own things are released with it.
struct IMPWINDOW {
  _IMPORTSPAGE* record;
  HIMAGELIST images;
};

IMPWINDOW* WindowOf(HWND dlg) { return reinterpret_cast<IMPWINDOW*>(GetWindowLongPtrW(dlg, GWLP_USERDATA)); }


// The file of the process the window shows, copied while the list is held: a
// pass may move the indices and retire the item's texts. Another process under
// the same ID is not this one.
BOOL FindImagePath(_PROPERTIESWINDOW* w, wchar_t* path, size_t cch) {
  path[0] = 0;
  TL_PROCESSLIST* list = w->processList;
  if (!list) return FALSE;
  list->HoldPasses();
  const int i = list->GetItemByPID(w->pid);
  const BOOL found = i >= 0 && (!w->created || list->GetItemCreateTime(i) == w->created);
  if (found) {
    const wchar_t* p = list->GetItemPathName(i);
    quarl::CopyW(path, cch, p ? p : L"");
  }
  list->ReleasePasses();
  if (!found) return FALSE;
  if (g_seams->imagePath) return g_seams->imagePath(w->pid, path, cch) && path[0];
  // The list fills its paths a little later than its rows.
  if (!path[0]) PDM_GetProcessPath(w->pid, path, DWORD(cch));
  return path[0] != 0;
}

HIMAGELIST BuildImages(HINSTANCE module) {
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
  if (!images) return nullptr;
  for (UINT id : {IDI_IMPORTS_MODULE, IDI_IMPORTS_DELAYED, IDI_IMPORTS_FUNCTION}) {
    auto icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
    // A missing icon must not move the later images down.
    if (!icon || ImageList_AddIcon(images, icon) < 0) ImageList_AddIcon(images, LoadIconW(nullptr, IDI_APPLICATION));
    if (icon) DestroyIcon(icon);
  }
  return images;
}

void LoadTree(HWND dlg, IMPWINDOW* win) {
  _IMPORTSPAGE* r = win->record;
  r->loaded = TRUE;
  HWND tree = GetDlgItem(dlg, IDC_IMPORTS_TREE);
  wchar_t path[kPathChars];
  if (FindImagePath(r->window, path, kPathChars)) {
    if (!win->images) win->images = BuildImages(r->window->module);
    TreeView_SetImageList(tree, win->images, TVSIL_NORMAL);
    TreeView_SetImageList(tree, win->images, TVSIL_STATE);
    r->imports.LoadImportList(path);
    SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
    TVINSERTSTRUCTW ins = {};
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    HTREEITEM module = nullptr;
    for (IMPORTTREEITEM& item : ImportTreeItems(r->imports)) {
      if (!item.module && !module) continue;
      ins.hParent = item.module ? TVI_ROOT : module;
      ins.item.pszText = item.text.data();
      ins.item.iImage = ins.item.iSelectedImage = item.image;
      ins.item.lParam = item.data;
      HTREEITEM added = TreeView_InsertItem(tree, &ins);
      if (item.module) module = added;
    }
    SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(tree, nullptr, TRUE);
  }
  if (g_seams->loaded) g_seams->loaded(dlg);
}

// The selected item's whole text (an undecorated name may run past 255
// characters) goes to the clipboard through the hidden edit.
void CopySelected(HWND dlg) {
  HWND tree = GetDlgItem(dlg, IDC_IMPORTS_TREE);
  HTREEITEM item = TreeView_GetSelection(tree);
  if (!item) return;
  wchar_t text[512] = L"";
  TVITEMW tvi = {};
  tvi.mask = TVIF_TEXT;
  tvi.hItem = item;
  tvi.pszText = text;
  tvi.cchTextMax = 512;
  if (!TreeView_GetItem(tree, &tvi)) return;
  HWND edit = GetDlgItem(dlg, IDC_IMPORTS_CLIPBOARD);
  SetWindowTextW(edit, text);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_COPY, 0, 0);
}

// The menu acts on the selected item, not on the one under the cursor.
void ContextMenu(HWND dlg) {
  if (!TreeView_GetSelection(GetDlgItem(dlg, IDC_IMPORTS_TREE))) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kCopyCommand, LanguagePair(L"Copy", L"Kopieren"));
  SetMenuDefaultItem(menu, kCopyCommand, FALSE);
  POINT at;
  GetCursorPos(&at);
  const UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, dlg, nullptr);
  DestroyMenu(menu);
  if (chosen == kCopyCommand) CopySelected(dlg);
}

BOOL InitPage(HWND dlg, _PROPERTIESWINDOW* w) {
  auto win = new IMPWINDOW{w->importsPage, nullptr};
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(win));
  win->record->page = dlg;
  quarl::Embold(dlg, IDC_PROP_TITLE);
  using SETTHEME = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  if (HMODULE ux = GetModuleHandleW(L"uxtheme.dll"))
    if (auto setTheme = quarl::BindProc<SETTHEME>(ux, "SetWindowTheme"))
      setTheme(GetDlgItem(dlg, IDC_IMPORTS_TREE), L"Explorer", nullptr);
  return TRUE;
}

void DestroyPage(HWND dlg) {
  IMPWINDOW* win = WindowOf(dlg);
  if (!win) return;
  SetWindowLongPtrW(dlg, GWLP_USERDATA, 0);
  HWND tree = GetDlgItem(dlg, IDC_IMPORTS_TREE);
  // Both slots hold the one list: it is destroyed once, after neither does.
  TreeView_SetImageList(tree, nullptr, TVSIL_NORMAL);
  TreeView_SetImageList(tree, nullptr, TVSIL_STATE);
  if (win->images) ImageList_Destroy(win->images);
  delete win;
}

}  // namespace

INT_PTR CALLBACK ImportsPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto w = reinterpret_cast<_PROPERTIESWINDOW*>(lp);
      if (!CheckRecord(dlg, w && w->importsPage ? lp : 0)) return TRUE;
      return InitPage(dlg, w);
    }
    case WM_SHOWWINDOW: {
      IMPWINDOW* win = WindowOf(dlg);
      if (wp && win && !win->record->loaded) LoadTree(dlg, win);
      return FALSE;
    }
    case WM_NOTIFY: {
      auto hdr = reinterpret_cast<const NMHDR*>(lp);
      if (!WindowOf(dlg) || hdr->idFrom != IDC_IMPORTS_TREE || hdr->code != NM_RCLICK) return FALSE;
      ContextMenu(dlg);
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) != kCopyCommand || !WindowOf(dlg)) return FALSE;
      CopySelected(dlg);
      return TRUE;
    case WM_DESTROY:
      DestroyPage(dlg);
      return FALSE;
  }
  return FALSE;
}

void SetImportsPageSeams(const IMPORTSPAGE_SEAMS* seams) { g_seams = seams ? seams : &kNoSeams; }

}  // namespace larkon
