#include "quarl/base/staticlink.h"

namespace quarl::base {
namespace {

constexpr COLORREF kLinkColour = 0x640000;

bool CursorIn(const STATICLINK_STYLE& style, HWND control) {
  POINT pt = {};
  RECT rc;
  style.cursorPos(&pt);
  GetWindowRect(control, &rc);
  return PtInRect(&rc, pt) != 0;
}

void SetLinkCursor(HWND dialog, LPCWSTR which) {
  HCURSOR c = LoadCursorW(nullptr, which);
  SetClassLongPtrW(dialog, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(c));
  SetCursor(c);
}

void SetLinkLook(const STATICLINK_STYLE& style, HWND dialog, HWND link, bool hot) {
  SendMessageW(link, WM_SETFONT, reinterpret_cast<WPARAM>(hot ? style.underline : style.normal), TRUE);
  SetLinkCursor(dialog, hot ? IDC_HAND : IDC_ARROW);
  SetWindowLongPtrW(link, GWLP_USERDATA, hot ? 1 : 0);
}

}  // namespace

LRESULT HandleStaticLink(const STATICLINK_STYLE& style, HWND dialog, int id, UINT message, WPARAM wParam,
                         LPARAM lParam) {
  HWND link = GetDlgItem(dialog, id);
  switch (message) {
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) != link) return 0;
      SetTextColor(reinterpret_cast<HDC>(wParam), kLinkColour);
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_MOUSEMOVE: {
      const bool hot = GetWindowLongPtrW(link, GWLP_USERDATA) != 0;
      const bool in = CursorIn(style, link);
      if (in != hot) SetLinkLook(style, dialog, link, in);
      return 0;
    }
    case WM_LBUTTONUP:
      if (CursorIn(style, link)) {
        if (style.clickResets) SetLinkLook(style, dialog, link, false);
        SendMessageW(dialog, WM_COMMAND, WPARAM(id), 0);
      }
      return 0;
  }
  return 0;
}

}  // namespace quarl::base
