#include "larkon/shell/aboutdialog.h"

#include "dovrak/skyren.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "quarl/appinfo.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {

INT_PTR CALLBACK AboutDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT link = SKRN_HandleStaticLink(dlg, IDC_ABOUT_LINK, msg, wp, lp)) return INT_PTR(link);
  switch (msg) {
    case WM_INITDIALOG: {
      quarl::Embold(dlg, IDC_ABOUT_NAME);
      SetDlgItemTextW(dlg, IDC_ABOUT_VERSION, quarl::GetFullVersionStr());
      auto icon = static_cast<HICON>(
          LoadImageW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(IDI_LARKON), IMAGE_ICON, 48, 48, 0));
      if (icon) SendDlgItemMessageW(dlg, IDC_ABOUT_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
        case IDCANCEL:
          EndDialog(dlg, LOWORD(wp));
          return TRUE;
        case IDC_ABOUT_LINK: {
          DWORD error = 0;
          RunDialogEnv().shellExecute(dlg, nullptr, kMakerSite, nullptr, &error);
          return TRUE;
        }
      }
      break;
    case WM_DESTROY: {
      auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(dlg, IDC_ABOUT_ICON, STM_SETICON, 0, 0));
      if (icon) DestroyIcon(icon);
      // The link sets the hand as the cursor of the whole dialog class; every
      // later dialog and message box would keep it.
      SetClassLongPtrW(dlg, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_ARROW)));
      return FALSE;
    }
  }
  return FALSE;
}

void ShowAboutDialog(HWND owner) { ShellUiEnv().showDialog(IDD_ABOUT, owner, AboutDialogProc, 0); }

}  // namespace larkon
