#include "heapgauge/monitorabout.h"

#include "heapgauge/monitorstart.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/winhelpers.h"

namespace monitor {

namespace {

void OnInit(HWND dlg, const ABOUTBOX& box) {
  HINSTANCE inst = quarl::GetStoredInstance();
  if (box.bannerId) {
    // As wide as the dialog, whatever its font makes of its units.
    RECT client, band = {0, 0, 0, 40};
    GetClientRect(dlg, &client);
    MapDialogRect(dlg, &band);
    HANDLE banner = LoadImageW(inst, MAKEINTRESOURCEW(box.bannerId), IMAGE_BITMAP, client.right, band.bottom,
                               LR_DEFAULTCOLOR);
    SendDlgItemMessageW(dlg, box.bannerControl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(banner));
  }
  HANDLE icon = LoadImageW(inst, MAKEINTRESOURCEW(box.iconId), IMAGE_ICON, 48, 48, LR_DEFAULTCOLOR);
  SendDlgItemMessageW(dlg, box.iconControl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  ::SetDlgItemTextW(dlg, box.nameControl, quarl::GetAppNameFull());
  ::SetDlgItemTextW(dlg, box.versionControl, quarl::GetFullVersionStr());
  quarl::Embold(dlg, box.nameControl);
  quarl::CenterWindow(dlg, GetParent(dlg) ? GetParent(dlg) : GetDesktopWindow());
}

void OnDestroy(HWND dlg, const ABOUTBOX& box) {
  // Images handed to a static control stay the caller's to free.
  if (box.bannerId) {
    HGDIOBJ banner =
        reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(dlg, box.bannerControl, STM_SETIMAGE, IMAGE_BITMAP, 0));
    if (banner) DeleteObject(banner);
  }
  HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageW(dlg, box.iconControl, STM_SETICON, 0, 0));
  if (icon) DestroyIcon(icon);
}

INT_PTR CALLBACK AboutProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) SetWindowLongPtrW(dlg, DWLP_USER, lp);
  const ABOUTBOX* box = reinterpret_cast<const ABOUTBOX*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (!box) return FALSE;
  const LRESULT link = quarl::HandleStaticLink(dlg, box->linkControl, msg, wp, lp);
  switch (msg) {
    case WM_INITDIALOG:
      OnInit(dlg, *box);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      return link;
    case WM_COMMAND:
      if (LOWORD(wp) == box->linkControl) {
        OpenHomePage(dlg);
        return TRUE;
      }
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, LOWORD(wp));
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      OnDestroy(dlg, *box);
      return FALSE;
  }
  return FALSE;
}

}  // namespace

void ShowAboutBox(HWND owner, const ABOUTBOX& box) {
  quarl::DialogBoxParamW(quarl::GetStoredInstance(), MAKEINTRESOURCEW(box.dialogId), owner, AboutProc,
                         reinterpret_cast<LPARAM>(&box));
}

}  // namespace monitor
