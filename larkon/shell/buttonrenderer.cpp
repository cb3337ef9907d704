#include "larkon/shell/buttonrenderer.h"

#include "larkon/shell/panelrules.h"

namespace larkon {
namespace {

constexpr int kTextChars = 512;

// A fill in the DC's own brush: nothing is created per paint, nothing can leak.
void Fill(HDC dc, const RECT& r, COLORREF colour) {
  COLORREF old = SetDCBrushColor(dc, colour);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  SetDCBrushColor(dc, old);
}

}  // namespace

BUTTONCOLOURS SystemButtonColours() {
  return {GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW),
          GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_GRAYTEXT)};
}

BOOL DrawOwnerButton(const DRAWITEMSTRUCT* item) { return DrawOwnerButtonWith(item, SystemButtonColours()); }

BOOL DrawOwnerButtonWith(const DRAWITEMSTRUCT* item, const BUTTONCOLOURS& colours) {
  if (!item || item->CtlType != ODT_BUTTON) return FALSE;
  HWND button = item->hwndItem;
  HDC dc = item->hDC;
  auto icon = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
  wchar_t text[kTextChars] = L"";
  GetWindowTextW(button, text, kTextChars);

  const BOOL pressed = (item->itemState & ODS_SELECTED) || (SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
  COLORREF face = colours.face;
  if (pressed)
    face = colours.pressed;
  else if (item->itemState & ODS_FOCUS)
    face = FocusFaceColour(colours.face);

  const BUTTONPARTS parts = LayoutButtonParts(item->rcItem, icon != nullptr);
  Fill(dc, item->rcItem, colours.border);
  Fill(dc, parts.face, face);
  const BOOL disabled = (item->itemState & ODS_DISABLED) != 0;
  if (icon && disabled)
    DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, parts.icon.x, parts.icon.y, kButtonIconSize,
               kButtonIconSize, DST_ICON | DSS_DISABLED);
  else if (icon)
    DrawIconEx(dc, parts.icon.x, parts.icon.y, icon, kButtonIconSize, kButtonIconSize, 0, nullptr, DI_NORMAL);

  HGDIOBJ oldFont = nullptr;
  if (auto font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0))) oldFont = SelectObject(dc, font);
  COLORREF oldText = SetTextColor(dc, disabled ? colours.disabledText : colours.text);
  COLORREF oldBack = SetBkColor(dc, face);
  int oldMode = SetBkMode(dc, OPAQUE);
  RECT textRect = parts.text;
  DrawTextW(dc, text, -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
  SetBkMode(dc, oldMode);
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
  if (oldFont) SelectObject(dc, oldFont);
  return TRUE;
}

}  // namespace larkon
