#include "quarl/base/trayicon.h"

#include "quarl/base/strfmt.h"

namespace quarl::base {
namespace {
constexpr UINT kInterfaceVersion = 3;
constexpr UINT kBalloonTimeoutMs = 10000;
}  // namespace

void TrayInit(TRAYICON& t, HWND window, HICON icon, const wchar_t* tip, UINT id, UINT callbackMessage, UINT flags) {
  t.nid = NOTIFYICONDATAW();
  // The record's own size for this bitness (956 bytes in 32-bit, 976 in 64-bit).
  t.nid.cbSize = sizeof t.nid;
  t.nid.hWnd = window;
  t.nid.uID = id;
  t.nid.hIcon = icon;
  t.nid.uVersion = kInterfaceVersion;
  t.nid.uFlags = flags;
  CopyW(t.nid.szTip, 128, tip);
  t.nid.uCallbackMessage = callbackMessage;
}

BOOL TrayShow(TRAYICON& t, PFN_NotifyIcon notify) {
  if (t.shown) return FALSE;
  t.shown = TRUE;
  notify(NIM_ADD, &t.nid);
  notify(NIM_SETVERSION, &t.nid);
  return TRUE;
}

BOOL TrayBalloon(TRAYICON& t, PFN_NotifyIcon notify, const wchar_t* text, const wchar_t* title, DWORD infoFlags) {
  CopyW(t.nid.szInfo, 256, text);
  CopyW(t.nid.szInfoTitle, 64, title);
  t.nid.uFlags |= NIF_INFO;
  t.nid.dwInfoFlags = infoFlags;
  t.nid.uTimeout = kBalloonTimeoutMs;
  notify(NIM_MODIFY, &t.nid);
  t.nid.uFlags &= ~UINT(NIF_INFO);
  t.nid.szInfo[0] = 0;
  t.nid.szInfoTitle[0] = 0;
  t.nid.dwInfoFlags = 0;
  t.nid.uVersion = kInterfaceVersion;
  return TRUE;
}

BOOL TraySetIcon(TRAYICON& t, PFN_NotifyIcon notify, HICON icon) {
  t.nid.hIcon = icon;
  notify(NIM_MODIFY, &t.nid);
  return TRUE;
}

BOOL TrayDelete(TRAYICON& t, PFN_NotifyIcon notify) {
  if (!t.shown) return FALSE;
  t.shown = FALSE;
  return notify(NIM_DELETE, &t.nid);
}

}  // namespace quarl::base
