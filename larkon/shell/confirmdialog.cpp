#include "larkon/shell/confirmdialog.h"

#include "kinetra/processlist.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellui.h"
#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"

namespace larkon {
namespace {

void ShowProcess(HWND dlg, DWORD pid) {
  wchar_t name[512] = L"", company[512] = L"";
  HICON icon = nullptr;
  TL_PROCESSLIST* list = &g_processList;
  list->HoldPasses();
  const int index = list->GetItemByPID(pid);
  if (index >= 0) {
    const wchar_t* n = list->GetItemDisplayName(index);
    const wchar_t* c = list->GetItemInfoCompanyName(index);
    quarl::CopyW(name, 512, n ? n : L"");
    quarl::CopyW(company, 512, c ? c : L"");
    // The dialog's own copy: the list destroys a process's icons soon after it ended.
    if (HICON source = list->GetItemIcon(index)) icon = CopyIcon(source);
  }
  list->ReleasePasses();
  if (index < 0) {
    wchar_t format[128];
    quarl::CopyW(format, 128, g_langModule.GetLangString(IDS_UNKNOWN_PROCESS));
    quarl::FormatW(name, 512, format[0] ? format : L"Unknown Process (%d)", pid);
  }
  SetDlgItemTextW(dlg, IDC_PANEL_NAME, name);
  SetDlgItemTextW(dlg, IDC_PANEL_COMPANY, company);
  SendDlgItemMessageW(dlg, IDC_PANEL_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  SetWindowLongPtrW(dlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(icon));
}

}  // namespace

INT_PTR CALLBACK ConfirmProcessProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      quarl::Embold(dlg, IDC_PANEL_NAME);
      ShowProcess(dlg, DWORD(lp));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
      return TRUE;
    case WM_DESTROY:
      if (auto icon = reinterpret_cast<HICON>(GetWindowLongPtrW(dlg, GWLP_USERDATA))) DestroyIcon(icon);
      return TRUE;
  }
  return FALSE;
}

BOOL ConfirmProcessCommand(HWND owner, UINT dialog, DWORD pid) {
  return ShowProgramDialog(dialog, owner, ConfirmProcessProc, LPARAM(pid)) == IDOK;
}

}  // namespace larkon
