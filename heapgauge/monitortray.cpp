#include "heapgauge/monitortray.h"

namespace monitor {

UINT TaskbarCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

void RestoreTrayIcon(quarl::_SYSTRAYICON* icon) {
  icon->Delete();
  icon->Show();
}

UINT TrackAndDestroyMenu(HWND owner, HMENU menu) {
  if (!menu) return 0;
  POINT at = {};
  GetCursorPos(&at);
  // Without the foreground the menu would not close when the user clicks
  // elsewhere; the null message afterwards lets the next opening work.
  SetForegroundWindow(owner);
  UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, owner,
                                    nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return chosen;
}

}  // namespace monitor
