// The fatal-error dialog (102) and the exception dialog (101): an amber header
// with the error icon and a large title, a bold subtitle, then the message or
// the place of the fault. Ending the process is their callers' business.
#include "quarl/appinfo.h"
#include "quarl/base/fonts.h"
#include "quarl/base/strfmt.h"
#include "quarl/dbghelpbinder.h"
#include "quarl/fatalerror.h"
#include "quarl/language.h"
#include "quarl/procadrinfo.h"
#include "quarl/winhelpers.h"
#include "resources/quarl86_ids.h"

namespace quarl {
namespace {

constexpr COLORREF kBandColour = 0x08C2FF;  // amber
const wchar_t kTitleFontProp[] = L"Quarl.ErrorTitleFont";

// How long the exception dialog waits for the debug-help lock. A thread that
// faulted while holding it never gives it back; the dialog then shows the bare
// address rather than waiting for ever.
constexpr DWORD kDbgHelpWaitMs = 3000;

void SetUpHeader(HWND dialog, const wchar_t* title, const wchar_t* subtitle) {
  ::SetWindowTextW(dialog, GetAppNameFull());
  if (!IsOSVistaOrHigher()) EmStaticEdge(dialog, IDC_QL_BAND);
  SendDlgItemMessageW(dialog, IDC_QL_ICON, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_ERROR)), 0);
  wchar_t text[512];
  FormatW(text, 512, title, GetAppNameFull());
  ::SetDlgItemTextW(dialog, IDC_QL_TITLE, text);
  FormatW(text, 512, subtitle, GetAppNameFull());
  ::SetDlgItemTextW(dialog, IDC_QL_PROMPT, text);
  Embold(dialog, IDC_QL_PROMPT);
  // Owned by the dialog: deleted when it goes (WM_NCDESTROY).
  if (HFONT font = base::CreateFaceFont(L"Tahoma", 18, {FW_NORMAL, false, false})) {
    SetPropW(dialog, kTitleFontProp, font);
    SendDlgItemMessageW(dialog, IDC_QL_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  CenterWindow(dialog, GetDesktopWindow());
  // Nothing else of the program may be in front of it any more.
  SetForegroundWindow(dialog);
  // The focus on Close, not on (and selecting) the message.
  SetFocus(GetDlgItem(dialog, IDCANCEL));
}

INT_PTR OnHeaderColour(HDC dc, HWND control) {
  const int id = GetDlgCtrlID(control);
  if (id != IDC_QL_BAND && id != IDC_QL_TITLE && id != IDC_QL_ICON) return 0;
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, kBandColour);
  return reinterpret_cast<INT_PTR>(GDITempStore(CreateSolidBrush(kBandColour)));
}

// What both dialogs do besides their set-up; -1 when the message is not theirs.
INT_PTR CommonMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CTLCOLORSTATIC:
      return OnHeaderColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_NCDESTROY:
      if (HGDIOBJ font = RemovePropW(dialog, kTitleFontProp)) DeleteObject(font);
      return FALSE;
  }
  return -1;
}

// The address in hexadecimal: eight digits below 4 GB, every digit above.
void FormatAddress(wchar_t* buffer, size_t cch, ULONG_PTR address) {
  const DWORD64 a = address;
  if (a >> 32)
    FormatW(buffer, cch, L"0x%X%.8X", unsigned(a >> 32), unsigned(DWORD(a)));
  else
    FormatW(buffer, cch, L"0x%.8X", unsigned(DWORD(a)));
}

bool TakeDbgHelpLock() {
  for (DWORD start = GetTickCount(); !TryEnterDbgHelpLock();) {
    if (GetTickCount() - start >= kDbgHelpWaitMs) return false;
    Sleep(20);
  }
  return true;
}

BOOL OnInitFatal(HWND dialog, const wchar_t* text) {
  SetUpHeader(dialog,
              HardcodeLangString(L"%s has encountered a problem.", L"%s hat ein Problem festgestellt."),
              HardcodeLangString(L"%s has encountered an error and needs to close.",
                                 L"%s hat ein Problem festgestellt und muss beendet werden."));
  if (text) ::SetDlgItemTextW(dialog, IDC_QE_MESSAGE, text);
  return FALSE;  // the focus is set
}

BOOL OnInitException(HWND dialog, const _EXCEPTIONINFO* info) {
  SetUpHeader(dialog, L"%s has encountered a problem.", L"%s has encountered an error and needs to close.");
  Embold(dialog, IDC_QE_ADDRESS);
  if (!info) return FALSE;
  const ULONG_PTR pc = info->GetAddressPC();
  wchar_t text[512];
  bool resolved = false;
  _PROCADRINFO where;
  if (TakeDbgHelpLock()) {
    resolved = where.ResolveAddress(GetCurrentProcess(), pc);
    LeaveDbgHelpLock();
  }
  if (resolved) {
    ::SetDlgItemTextW(dialog, IDC_QE_ADDRESS, where.GetDisplayName(text, sizeof text));
    if (where.IsSourceValid()) ::SetDlgItemTextW(dialog, IDC_QE_SOURCE, where.GetSourceDisplayStr(text, sizeof text));
  } else {
    FormatAddress(text, 512, pc);
    ::SetDlgItemTextW(dialog, IDC_QE_ADDRESS, text);
  }
  const DWORD code = info->GetExceptionRecord().ExceptionCode;
  const wchar_t* name = GetExceptionCodeStr(code);
  if (name[0])
    CopyW(text, 512, name);
  else
    FormatW(text, 512, L"0x%.8X", unsigned(code));
  ::SetDlgItemTextW(dialog, IDC_QE_CODE, text);
  return FALSE;  // the focus is set
}

}  // namespace

INT_PTR CALLBACK DialogFatalError(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OnInitFatal(dialog, reinterpret_cast<const wchar_t*>(lParam));
  const INT_PTR r = CommonMessage(dialog, message, wParam, lParam);
  return r == -1 ? FALSE : r;
}

INT_PTR CALLBACK DialogException(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OnInitException(dialog, reinterpret_cast<const _EXCEPTIONINFO*>(lParam));
  const INT_PTR r = CommonMessage(dialog, message, wParam, lParam);
  return r == -1 ? FALSE : r;
}

}  // namespace quarl
