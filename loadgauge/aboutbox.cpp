#include "loadgauge/aboutbox.h"

#include "heapgauge/monitorstart.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/winhelpers.h"
#include "resources/loadgauge_ids.h"

namespace loadgauge {

namespace {

INT_PTR CALLBACK AboutProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  const LRESULT link = quarl::HandleStaticLink(dlg, IDC_LG_ABOUT_LINK, msg, wp, lp);
  switch (msg) {
    case WM_INITDIALOG: {
      HANDLE icon = LoadImageW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(IDI_LOADGAUGE), IMAGE_ICON, 48, 48,
                               LR_DEFAULTCOLOR);
      SendDlgItemMessageW(dlg, IDC_LG_ABOUT_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      ::SetDlgItemTextW(dlg, IDC_LG_ABOUT_NAME, quarl::GetAppNameFull());
      ::SetDlgItemTextW(dlg, IDC_LG_ABOUT_VERSION, quarl::GetFullVersionStr());
      quarl::Embold(dlg, IDC_LG_ABOUT_NAME);
      quarl::CenterWindow(dlg, GetParent(dlg) ? GetParent(dlg) : GetDesktopWindow());
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
      return link;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDC_LG_ABOUT_LINK:
          monitor::OpenHomePage(dlg);
          return TRUE;
        case IDOK:
        case IDCANCEL:
          EndDialog(dlg, LOWORD(wp));
          return TRUE;
      }
      return FALSE;
    case WM_DESTROY: {
      // An icon handed to a static control stays the caller's to free.
      HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageW(dlg, IDC_LG_ABOUT_ICON, STM_SETICON, 0, 0));
      if (icon) DestroyIcon(icon);
      return FALSE;
    }
  }
  return FALSE;
}

}  // namespace

void ShowAbout(HWND owner) {
  quarl::DialogBoxParamW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(IDD_LG_ABOUT), owner, AboutProc, 0);
}

}  // namespace loadgauge
