// The owner-drawn button renderer, painted into a memory DC with colours of the
// test's own and read back pixel by pixel.
#include "larkon/shell/buttonrenderer.h"

#include <gtest/gtest.h>

#include "larkon/shell/panelrules.h"

namespace {

constexpr COLORREF kPressed = RGB(0x20, 0x40, 0xC0);
constexpr COLORREF kBorder = RGB(0x80, 0x10, 0x10);
constexpr COLORREF kText = RGB(0x00, 0x00, 0x00);
constexpr COLORREF kIconColour = RGB(0x00, 0xC0, 0x00);
constexpr COLORREF kGrey = RGB(0xA0, 0xA0, 0xA0);
constexpr int kWidth = 160, kHeight = 26;

// A solid 16 x 16 icon of one colour.
HICON SolidIcon(COLORREF colour) {
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 16;
  bi.bmiHeader.biHeight = 16;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP colourBits = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto px = static_cast<DWORD*>(bits);
  for (int i = 0; i < 256; ++i) px[i] = 0xFF000000 | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
  BYTE maskBits[32] = {};  // all opaque
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, maskBits);
  ICONINFO ii = {TRUE, 0, 0, mask, colourBits};
  HICON icon = CreateIconIndirect(&ii);
  DeleteObject(mask);
  DeleteObject(colourBits);
  return icon;
}

class ButtonRenderer : public testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
    button_ = CreateWindowExW(0, L"BUTTON", L"Terminate", WS_CHILD | BS_OWNERDRAW | BS_ICON, 0, 0, kWidth, kHeight, parent_,
                              reinterpret_cast<HMENU>(77), nullptr, nullptr);
    ASSERT_NE(nullptr, button_);
    screen_ = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen_);
    bitmap_ = CreateCompatibleBitmap(screen_, kWidth, kHeight);
    old_ = SelectObject(dc_, bitmap_);
    icon_ = SolidIcon(kIconColour);
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    ReleaseDC(nullptr, screen_);
    DestroyIcon(icon_);
    DestroyWindow(parent_);
  }
  // Paints the button as WM_DRAWITEM would ask for it.
  void Paint(UINT state, const larkon::BUTTONCOLOURS& colours) {
    RECT all = {0, 0, kWidth, kHeight};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.CtlID = 77;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = button_;
    item.hDC = dc_;
    item.rcItem = all;
    ASSERT_TRUE(larkon::DrawOwnerButtonWith(&item, colours));
  }
  COLORREF At(int x, int y) { return GetPixel(dc_, x, y); }
  // The first column from x on, in the middle rows, that holds a text pixel
  // (dark: smoothed glyph edges are not the text colour itself).
  int FirstTextColumn(int from) {
    for (int x = from; x < kWidth - 1; ++x)
      for (int y = 4; y < kHeight - 4; ++y) {
        const COLORREF c = At(x, y);
        if (GetRValue(c) < 0x60 && GetGValue(c) < 0x60 && GetBValue(c) < 0x60) return x;
      }
    return -1;
  }

  HWND parent_ = nullptr, button_ = nullptr;
  HDC screen_ = nullptr, dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  HICON icon_ = nullptr;
};

TEST_F(ButtonRenderer, FacesBorderIconAndTextWhereTheyBelong) {
  struct Case {
    const char* what;
    COLORREF face;
    UINT state;
    BOOL pushed;  // the button's own state says pushed (a pressed tab)
    COLORREF want;
  } cases[] = {
      {"normal", RGB(0xF0, 0xF0, 0xF0), 0, FALSE, RGB(0xF0, 0xF0, 0xF0)},
      {"selected", RGB(0xF0, 0xF0, 0xF0), ODS_SELECTED, FALSE, kPressed},
      {"pushed", RGB(0xF0, 0xF0, 0xF0), 0, TRUE, kPressed},
      {"pressed wins over focus", RGB(0xF0, 0xF0, 0xF0), ODS_SELECTED | ODS_FOCUS, FALSE, kPressed},
      {"focus", RGB(0xF0, 0xF0, 0xF0), ODS_FOCUS, FALSE, RGB(0xFA, 0xFA, 0xFA)},
      {"focus on white", RGB(0xFF, 0xFF, 0xFF), ODS_FOCUS, FALSE, RGB(0xFF, 0xFF, 0xFF)},  // not 0x010A0A09
      {"focus on a mixed face", RGB(0xFF, 0xF8, 0x10), ODS_FOCUS, FALSE, RGB(0xFF, 0xFF, 0x1A)},
  };
  for (BOOL withIcon : {FALSE, TRUE}) {
    SendMessageW(button_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(withIcon ? icon_ : nullptr));
    ASSERT_EQ(withIcon ? icon_ : nullptr, reinterpret_cast<HICON>(SendMessageW(button_, BM_GETIMAGE, IMAGE_ICON, 0)));
    for (const Case& c : cases) {
      SendMessageW(button_, BM_SETSTATE, c.pushed, 0);
      Paint(c.state, {kPressed, c.face, kBorder, kText, kGrey});
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(withIcon ? "with icon" : "without icon");
      // The 1-pixel border all round, the face inside it.
      for (POINT p : {POINT{0, 0}, POINT{kWidth - 1, 0}, POINT{0, kHeight - 1}, POINT{kWidth - 1, kHeight - 1},
                      POINT{kWidth / 2, 0}, POINT{0, kHeight / 2}})
        EXPECT_EQ(kBorder, At(p.x, p.y)) << p.x << "," << p.y;
      for (POINT p : {POINT{1, 1}, POINT{kWidth - 2, kHeight - 2}, POINT{3, kHeight / 2}})
        EXPECT_EQ(c.want, At(p.x, p.y)) << p.x << "," << p.y;
      if (withIcon) {
        // The icon: 16 x 16 from 6 into the face, centred (face 1..24, so rows 5..20).
        EXPECT_EQ(c.want, At(6, kHeight / 2));
        EXPECT_EQ(kIconColour, At(7, 5));
        EXPECT_EQ(kIconColour, At(22, 20));
        EXPECT_NE(kIconColour, At(7, 4));
        EXPECT_NE(kIconColour, At(23, 12));
        // No text over the icon or in the gap: the first text pixel at 28 or after.
        const int first = FirstTextColumn(1);
        EXPECT_GE(first, 28);
        EXPECT_LT(first, 40);
      } else {
        const int first = FirstTextColumn(1);
        EXPECT_GE(first, 7);  // 6 into the face
        EXPECT_LT(first, 16);
      }
    }
  }
  SendMessageW(button_, BM_SETSTATE, FALSE, 0);
}

TEST_F(ButtonRenderer, ADisabledButtonHasGreyTextAndADimmedIcon) {
  SendMessageW(button_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon_));
  const COLORREF face = RGB(0xF0, 0xF0, 0xF0);
  Paint(ODS_DISABLED, {kPressed, face, kBorder, kText, kGrey});
  EXPECT_EQ(kBorder, At(0, 0));
  EXPECT_EQ(face, At(1, 1));
  bool grey = false, icon = false;
  for (int x = 1; x < kWidth - 1; ++x)
    for (int y = 1; y < kHeight - 1; ++y) {
      EXPECT_NE(kText, At(x, y)) << x << "," << y;  // nothing in the enabled text colour
      grey = grey || At(x, y) == kGrey;
      icon = icon || At(x, y) == kIconColour;
    }
  EXPECT_TRUE(grey);
  EXPECT_FALSE(icon);  // the icon is drawn dimmed, not in its colours
}

TEST_F(ButtonRenderer, OnlyButtonsArePainted) {
  RECT all = {0, 0, kWidth, kHeight};
  FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DRAWITEMSTRUCT item = {};
  item.CtlType = ODT_STATIC;
  item.hwndItem = button_;
  item.hDC = dc_;
  item.rcItem = all;
  EXPECT_FALSE(larkon::DrawOwnerButton(&item));
  EXPECT_EQ(RGB(0xFF, 0xFF, 0xFF), At(0, 0));
  EXPECT_FALSE(larkon::DrawOwnerButton(nullptr));
}

}  // namespace
