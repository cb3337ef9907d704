#include "larkon/shell/replacepage.h"

#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/taskmgrreplace.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "quarl/regoptions.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

constexpr wchar_t kLaunchOption[] = L"LaunchOnCAF";

BOOL Checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }

void InitPage(HWND dlg) {
  quarl::Embold(dlg, IDC_REPLACE_HEADING);
  CheckDlgButton(dlg, IDC_REPLACE_TASKMGR, IsTaskManagerReplaced() ? BST_CHECKED : BST_UNCHECKED);
  EnableWindow(GetDlgItem(dlg, IDC_REPLACE_TASKMGR), CanWriteReplacementKey());
  CheckDlgButton(dlg, IDC_LAUNCH_ON_CAF, regOptions.GetOptionBOOL(kLaunchOption, FALSE) ? BST_CHECKED : BST_UNCHECKED);
}

}  // namespace

void ApplyReplacePage(HWND dlg) {
  const BOOL replace = Checked(dlg, IDC_REPLACE_TASKMGR);
  if (CanReadReplacementKey() && replace != IsTaskManagerReplaced() && !SetTaskManagerReplacement(replace)) {
    wchar_t heading[256], text[512];
    quarl::CopyW(heading, 256, g_langModule.GetLangString(IDS_REPLACE_DENIED_HEADING));
    quarl::CopyW(text, 512, g_langModule.GetLangString(IDS_REPLACE_DENIED_TEXT));
    // Owned by the options dialog, which stays disabled while it is up.
    ShellUiEnv().showWarning(GetAncestor(dlg, GA_ROOT), heading, text, quarl::GetAppName());
  }
  // Compared as truth values: any nonzero stored value means on.
  const BOOL launch = Checked(dlg, IDC_LAUNCH_ON_CAF);
  if (launch != (regOptions.GetOptionBOOL(kLaunchOption, FALSE) ? TRUE : FALSE)) {
    regOptions.SetOptionBOOL(kLaunchOption, launch);
    RegisterLauncher(launch);
  }
}

INT_PTR CALLBACK ReplacePageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      InitPage(dlg);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        ApplyReplacePage(dlg);
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        DestroyWindow(dlg);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

HWND CreateReplacePage(HWND parent) {
  return g_langModule.LoadDialogParam(IDD_PAGE_REPLACE, parent, ReplacePageProc, 0);
}

}  // namespace larkon
