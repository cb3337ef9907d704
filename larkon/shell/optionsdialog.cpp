#include "larkon/shell/optionsdialog.h"

#include <commctrl.h>

#include "dovrak/core.h"
#include "larkon/shell/listextras.h"
#include "larkon/shell/processlistview.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/replacepage.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/statusbar.h"
#include "quarl/base/strfmt.h"
#include "quarl/regoptions.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

// However a tree came to be, walking it ends.
constexpr int kMostItems = 512;

struct OPTIONSSTATE {
  OPTIONSPARAM* param;
  // While the pages apply, OK and Cancel wait: a page's warning must not let a
  // second OK apply again inside the first, or end the dialog under the walk.
  BOOL applying;
};

BOOL Checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
void Check(HWND dlg, int id, BOOL on) { CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED); }

HWND ItemPage(HWND tree, HTREEITEM item) {
  TVITEMW tv = {};
  tv.mask = TVIF_PARAM | TVIF_HANDLE;
  tv.hItem = item;
  if (!TreeView_GetItem(tree, &tv)) return nullptr;
  return reinterpret_cast<HWND>(tv.lParam);
}

// Every item in tree order (each item, then its children), at most kMostItems.
template <class Visit>
void VisitItems(HWND tree, Visit visit) {
  HTREEITEM item = TreeView_GetRoot(tree);
  for (int visited = 0; item && visited < kMostItems; ++visited) {
    visit(item);
    HTREEITEM next = TreeView_GetChild(tree, item);
    while (!next && item) {
      next = TreeView_GetNextSibling(tree, item);
      if (!next) item = TreeView_GetParent(tree, item);
    }
    item = next;
  }
}

HTREEITEM AddItem(HWND tree, HTREEITEM parent, UINT text, HWND page) {
  wchar_t label[128];
  quarl::CopyW(label, 128, g_langModule.GetLangString(text));
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = label;
  insert.item.lParam = reinterpret_cast<LPARAM>(page);
  return TreeView_InsertItem(tree, &insert);
}

HWND CreatePage(HWND dlg, UINT id, DLGPROC proc, OPTIONSPARAM* param) {
  HWND page = g_langModule.LoadDialogParam(id, dlg, proc, reinterpret_cast<LPARAM>(param));
  if (!page) return nullptr;
  RECT at = {147, 7, 0, 0};
  MapDialogRect(dlg, &at);
  SetWindowPos(page, HWND_TOP, at.left, at.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(page, SW_HIDE);
  return page;
}

void ShowPageOf(HWND tree, HTREEITEM selected) {
  HWND shown = ItemPage(tree, selected);
  if (!shown) return;  // the root has no page
  VisitItems(tree, [&](HTREEITEM item) {
    HWND page = ItemPage(tree, item);
    if (page && page != shown) ShowWindow(page, SW_HIDE);
  });
  ShowWindow(shown, SW_SHOW);
}

void InitOptions(HWND dlg, OPTIONSPARAM* param) {
  HWND tree = GetDlgItem(dlg, IDC_OPTIONS_TREE);
  HTREEITEM root = AddItem(tree, TVI_ROOT, IDS_OPTIONS_ROOT, nullptr);
  HWND replace = CreatePage(dlg, IDD_PAGE_REPLACE, ReplacePageProc, param);
  HTREEITEM first = AddItem(tree, root, IDS_OPTIONS_REPLACE, replace);
  AddItem(tree, root, IDS_OPTIONS_TRAY, CreatePage(dlg, IDD_OPTIONS_TRAY, TrayOptionsPageProc, param));
  AddItem(tree, root, IDS_OPTIONS_LIST, CreatePage(dlg, IDD_OPTIONS_LIST, ListOptionsPageProc, param));
  VisitItems(tree, [&](HTREEITEM item) { TreeView_Expand(tree, item, TVE_EXPAND); });
  TreeView_SelectItem(tree, first);
  ShowPageOf(tree, first);
}

void ApplyPages(HWND dlg) {
  HWND tree = GetDlgItem(dlg, IDC_OPTIONS_TREE);
  VisitItems(tree, [&](HTREEITEM item) {
    HWND page = ItemPage(tree, item);
    if (page && IsWindow(page)) SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
}

// ---- tray icon page -------------------------------------------------------------------

void TrayEnableRule(HWND page) {
  const BOOL on = Checked(page, IDC_OPTIONS_SHOWTRAY);
  EnableWindow(GetDlgItem(page, IDC_OPTIONS_HIDEMIN), on);
  EnableWindow(GetDlgItem(page, IDC_OPTIONS_TRAYPERF), on);
}

void ApplyTrayPage(HWND page) {
  // Greyed boxes are stored as they stand: the icon may come back later.
  const BOOL show = Checked(page, IDC_OPTIONS_SHOWTRAY);
  regOptions.SetOptionBOOL(L"ShowTrayIcon", show);
  regOptions.SetOptionBOOL(L"HideWhenMinimized", Checked(page, IDC_OPTIONS_HIDEMIN));
  regOptions.SetOptionBOOL(L"ShowTrayPerfWnd", Checked(page, IDC_OPTIONS_TRAYPERF));
  if (show)
    g_tray.icon.Show();
  else
    g_tray.icon.Delete();
}

}  // namespace

INT_PTR CALLBACK TrayOptionsPageProc(HWND page, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      quarl::Embold(page, IDC_OPTIONS_HEADING);
      quarl::Embold(page, IDC_OPTIONS_GRAPHGROUP);
      Check(page, IDC_OPTIONS_SHOWTRAY, regOptions.GetOptionBOOL(L"ShowTrayIcon", TRUE));
      Check(page, IDC_OPTIONS_HIDEMIN, regOptions.GetOptionBOOL(L"HideWhenMinimized", FALSE));
      Check(page, IDC_OPTIONS_TRAYPERF, regOptions.GetOptionBOOL(L"ShowTrayPerfWnd", TRUE));
      TrayEnableRule(page);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
          ApplyTrayPage(page);
          return TRUE;
        case IDC_OPTIONS_SHOWTRAY:
        case IDC_OPTIONS_TRAYPERF:
          if (HIWORD(wp) == BN_CLICKED) TrayEnableRule(page);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK ListOptionsPageProc(HWND page, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      quarl::Embold(page, IDC_OPTIONS_HEADING);
      Check(page, IDC_OPTIONS_BLANKZERO, regOptions.GetOptionBOOL(L"BlankZero", TRUE));
      InitHighlightOptions(page);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
          regOptions.SetOptionBOOL(L"BlankZero", Checked(page, IDC_OPTIONS_BLANKZERO));
          ApplyHighlightOptions(page);
          return TRUE;
        case IDC_OPTIONS_RESTORECOLUMNS:
          // At once, and kept when the dialog is cancelled.
          if (g_mainWindow.listView.listView) RestoreProcessColumns(&g_mainWindow.listView);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK OptionsDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto state = reinterpret_cast<OPTIONSSTATE*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      state = static_cast<OPTIONSSTATE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(OPTIONSSTATE)));
      if (!state) {
        EndDialog(dlg, 1);
        return TRUE;
      }
      state->param = reinterpret_cast<OPTIONSPARAM*>(lp);
      SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
      InitOptions(dlg, state->param);
      // The tree has the keyboard: the arrows walk the pages.
      SetFocus(GetDlgItem(dlg, IDC_OPTIONS_TREE));
      return FALSE;
    }
    case WM_NOTIFY: {
      auto hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr->idFrom == IDC_OPTIONS_TREE && hdr->code == TVN_SELCHANGEDW)
        ShowPageOf(hdr->hwndFrom, reinterpret_cast<const NMTREEVIEWW*>(lp)->itemNew.hItem);
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
          if (!state || state->applying) return TRUE;
          state->applying = TRUE;
          ApplyPages(dlg);
          state->applying = FALSE;
          EndDialog(dlg, 1);
          return TRUE;
        case IDCANCEL:
          if (state && state->applying) return TRUE;
          EndDialog(dlg, 1);
          return TRUE;
      }
      break;
    case WM_DESTROY:
      if (state) {
        SetWindowLongPtrW(dlg, DWLP_USER, 0);
        HeapFree(GetProcessHeap(), 0, state);
      }
      return FALSE;
  }
  return FALSE;
}

void ShowOptionsDialog(HWND owner) {
  if (!brvt::lpExeCore) return;
  auto param = static_cast<OPTIONSPARAM*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(OPTIONSPARAM)));
  if (!param) return;
  param->core = brvt::lpExeCore;
  param->lang = &g_langModule;
  ShellUiEnv().showDialog(IDD_OPTIONS, owner, OptionsDialogProc, reinterpret_cast<LPARAM>(param));
  HeapFree(GetProcessHeap(), 0, param);
}

}  // namespace larkon
