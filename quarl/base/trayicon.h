// The notification-area icon record and its four operations, which both
// runtimes' tray classes wrap (each with its own flags and notify seam).
#pragma once

#include <windows.h>
#include <shellapi.h>

namespace quarl::base {

using PFN_NotifyIcon = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);

// A notification-area icon: the shown flag and the system's record (its own
// size for this bitness).
struct TRAYICON {
  BOOL shown;
  NOTIFYICONDATAW nid;
};
// Fills the record with the given flags (the tip cut to 127 characters).
void TrayInit(TRAYICON& t, HWND window, HICON icon, const wchar_t* tip, UINT id, UINT callbackMessage, UINT flags);
BOOL TrayShow(TRAYICON& t, PFN_NotifyIcon notify);
// The balloon is sent once: afterwards its texts and the info flag are cleared
// (an Init that set the flag included), so that the icon changes of every
// refresh neither bring it back (texts kept) nor dismiss it (empty texts with
// the flag), and the field the system shares with the version holds it again.
BOOL TrayBalloon(TRAYICON& t, PFN_NotifyIcon notify, const wchar_t* text, const wchar_t* title, DWORD infoFlags);
BOOL TraySetIcon(TRAYICON& t, PFN_NotifyIcon notify, HICON icon);
BOOL TrayDelete(TRAYICON& t, PFN_NotifyIcon notify);

}  // namespace quarl::base
