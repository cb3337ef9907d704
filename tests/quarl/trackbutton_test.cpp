#include "quarl/trackbutton.h"

#include <gtest/gtest.h>

#include <vector>

#include "quarl/appinfo.h"
#include "quarl/quarl_seams.h"
#include "quarl/winhelpers.h"

namespace {

constexpr COLORREF kTextColour = 0x640000;
constexpr COLORREF kIconColour = RGB(255, 0, 255);

// What the parent hands out for WM_CTLCOLORDLG.
enum class Background { kFresh, kTempStore };

// A 16 x 16 icon of one opaque colour, so its place can be read pixel by pixel.
HICON SolidIcon(COLORREF colour) {
  HDC screen = GetDC(nullptr);
  HBITMAP image = CreateCompatibleBitmap(screen, 16, 16);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, image);
  HBRUSH b = CreateSolidBrush(colour);
  RECT r = {0, 0, 16, 16};
  FillRect(mem, &r, b);
  DeleteObject(b);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  const BYTE zeros[16 * 16 / 8] = {};
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, zeros);  // all opaque
  ICONINFO ii = {TRUE, 0, 0, mask, image};
  HICON icon = CreateIconIndirect(&ii);
  DeleteObject(mask);
  DeleteObject(image);
  return icon;
}

// A parent that hands out a known background and a button to subclass.
class TrackButton : public testing::Test {
 protected:
  static constexpr COLORREF kBack = RGB(200, 210, 220);
  static inline Background background = Background::kFresh;
  static inline HBRUSH lastBrush;
  static LRESULT CALLBACK ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_CTLCOLORDLG) {
      lastBrush = CreateSolidBrush(kBack);
      if (background == Background::kTempStore) quarl::GDITempStore(lastBrush);
      return reinterpret_cast<LRESULT>(lastBrush);
    }
    return DefWindowProcW(w, m, wp, lp);
  }
  static inline std::vector<UINT> seen;
  static inline WNDPROC original;
  // The button's UI state as the track button asks for it (Wine keeps none:
  // its windows always show focus cues).
  static inline LRESULT uiState;
  static LRESULT CALLBACK Watch(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_DESTROY || m == WM_NCDESTROY) seen.push_back(m);
    if (m == WM_QUERYUISTATE) return uiState;
    return CallWindowProcW(original, w, m, wp, lp);
  }
  void SetUp() override {
    background = Background::kFresh;
    uiState = 0;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = L"LkTrackParent";
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    button_ = CreateWindowExW(0, L"BUTTON", L"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 120, 40, parent_,
                              reinterpret_cast<HMENU>(1), nullptr, nullptr);
    ASSERT_NE(nullptr, button_);
    SendMessageW(button_, WM_SETFONT, reinterpret_cast<WPARAM>(quarl::hFontNormal), FALSE);
    seen.clear();
    original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(button_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Watch)));
    ASSERT_TRUE(quarl::SubClassTrackButton(button_, FALSE));
    dc_ = CreateCompatibleDC(nullptr);
    HDC screen = GetDC(nullptr);
    bmp_ = CreateCompatibleBitmap(screen, 300, 200);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bmp_);
  }
  void TearDown() override {
    quarl::SetThemeActiveOverride(-1);
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
    if (IsWindow(parent_)) DestroyWindow(parent_);
    if (icon_) DestroyIcon(icon_);
  }
  void Resize(int w, int h) { SetWindowPos(button_, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER); }
  void GiveIcon() {
    icon_ = SolidIcon(kIconColour);
    SendMessageW(button_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }
  COLORREF Draw(int x, int y) {
    quarl::DrawTrackButton(button_, dc_);
    return GetPixel(dc_, x, y);
  }
  // First and last row with a pixel in the text colour (-1 when none).
  std::pair<int, int> TextRows() {
    RECT c;
    GetClientRect(button_, &c);
    quarl::DrawTrackButton(button_, dc_);
    std::pair<int, int> rows = {-1, -1};
    for (int y = 0; y < c.bottom; ++y)
      for (int x = 0; x < c.right; ++x)
        if (GetPixel(dc_, x, y) == kTextColour) {
          if (rows.first < 0) rows.first = y;
          rows.second = y;
        }
    return rows;
  }
  // The text rectangles the button measures from its text area: one line, and
  // word-wrapped.
  void Measure(RECT* single, RECT* wrapped, bool icon) {
    RECT c;
    GetClientRect(button_, &c);
    RECT t = c;
    InflateRect(&t, -6, -2);
    if (icon) t.left += 21;
    wchar_t text[256];
    GetWindowTextW(button_, text, 256);
    HDC dc = GetDC(button_);
    HGDIOBJ old = SelectObject(dc, quarl::hFontNormal);
    *single = t;
    *wrapped = t;
    DrawTextW(dc, text, -1, single, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
    DrawTextW(dc, text, -1, wrapped, DT_WORDBREAK | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(button_, dc);
  }
  HWND parent_ = nullptr, button_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
  HICON icon_ = nullptr;
};

TEST_F(TrackButton, ClassicLookFollowsTheState) {
  quarl::SetThemeActiveOverride(0);
  EXPECT_EQ(kBack, Draw(1, 1));  // plain: only the background
  SendMessageW(button_, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(COLORREF(0x6A240A), Draw(0, 20));  // hot frame
  EXPECT_EQ(COLORREF(0xD2BDB6), Draw(2, 2));   // hot fill
  SendMessageW(button_, BM_SETSTATE, TRUE, 0);
  EXPECT_EQ(COLORREF(0xB59285), Draw(2, 2));  // pressed wins over hot
  SendMessageW(button_, BM_SETSTATE, FALSE, 0);
  SendMessageW(button_, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(kBack, Draw(2, 2));
}

TEST_F(TrackButton, ClassicFocusedAndFramedLooks) {
  quarl::SetThemeActiveOverride(0);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  auto shift = [](COLORREF c, int by) {
    auto ch = [by](int v) { return v + by < 0 ? 0 : v + by > 255 ? 255 : v + by; };
    return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
  };
  // Framed: the darker frame around the parent's background.
  ASSERT_TRUE(quarl::SubClassTrackButton(button_, TRUE));
  EXPECT_EQ(shift(face, -32), Draw(0, 20));
  EXPECT_EQ(kBack, Draw(5, 20));
  // Focused (without the focus cue): the darker frame around a lighter face.
  ShowWindow(parent_, SW_SHOWNA);
  SetFocus(button_);
  ASSERT_EQ(button_, GetFocus());
  uiState = UISF_HIDEFOCUS;
  EXPECT_EQ(shift(face, -32), Draw(0, 20));
  EXPECT_EQ(shift(face, 4), Draw(5, 20));
}

// Reads a template bitmap of the runtime as the button would copy it.
COLORREF TemplatePixel(int id, HDC like, int x, int y) {
  HBITMAP bmp = LoadBitmapW(quarl::GetQUARLInstance(), MAKEINTRESOURCEW(id));
  HDC mem = CreateCompatibleDC(like);
  HGDIOBJ old = SelectObject(mem, bmp);
  const COLORREF c = GetPixel(mem, x, y);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  return c;
}

TEST_F(TrackButton, ThemedLookUsesTheTemplatesWithRoundedCorners) {
  quarl::SetThemeActiveOverride(1);
  EXPECT_EQ(kBack, Draw(1, 1));
  // The hot template as the library holds it, read through the same kind of DC.
  const COLORREF edge = TemplatePixel(107, dc_, 2, 0), centre = TemplatePixel(107, dc_, 2, 2);
  EXPECT_NE(edge, centre);

  SendMessageW(button_, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(kBack, Draw(0, 0));    // corner pixel rounded off
  EXPECT_EQ(edge, Draw(60, 0));    // the top edge, stretched
  EXPECT_EQ(centre, Draw(3, 30));  // the centre, stretched
}

TEST_F(TrackButton, ThemedFocusedAndFramedTemplates) {
  quarl::SetThemeActiveOverride(1);
  // Each template's top edge differs from the plain background; the state picks
  // the template: framed (109), and focused (110) over framed.
  ASSERT_TRUE(quarl::SubClassTrackButton(button_, TRUE));
  EXPECT_EQ(TemplatePixel(109, dc_, 2, 0), Draw(60, 0));
  EXPECT_EQ(TemplatePixel(109, dc_, 2, 2), Draw(3, 30));
  ShowWindow(parent_, SW_SHOWNA);
  SetFocus(button_);
  ASSERT_EQ(button_, GetFocus());
  uiState = UISF_HIDEFOCUS;
  EXPECT_EQ(TemplatePixel(110, dc_, 2, 0), Draw(60, 0));
  EXPECT_EQ(TemplatePixel(110, dc_, 2, 2), Draw(3, 30));
}

TEST_F(TrackButton, OneLineIsCentredWithTheIconBesideIt) {
  quarl::SetThemeActiveOverride(0);
  GiveIcon();
  RECT s, m;
  Measure(&s, &m, true);
  ASSERT_EQ(s.bottom, m.bottom);  // "Go" fits on one line
  const int dy = -1 - (s.bottom - 40) / 2;
  const std::pair<int, int> rows = TextRows();
  ASSERT_GE(rows.first, 0);
  EXPECT_GE(rows.first, s.top + dy);
  EXPECT_LT(rows.second, s.bottom + dy);
  // The icon: 16 x 16 at (6, height / 2 - 8).
  EXPECT_EQ(kIconColour, Draw(6, 12));
  EXPECT_EQ(kIconColour, Draw(21, 27));
  EXPECT_NE(kIconColour, Draw(6, 11));
  EXPECT_NE(kIconColour, Draw(6, 28));
  EXPECT_NE(kIconColour, Draw(22, 12));
}

TEST_F(TrackButton, WrappedTextHasTheIconBesideItsFirstLine) {
  quarl::SetThemeActiveOverride(0);
  Resize(140, 80);
  SetWindowTextW(button_, L"Optimization Settings");
  GiveIcon();
  RECT s, m;
  Measure(&s, &m, true);
  ASSERT_NE(s.bottom, m.bottom);             // two lines...
  ASSERT_LT(m.bottom - m.top, 80 - 4);       // ...that fit in the button
  const int dy = -1 - (m.bottom - 80) / 2;  // the block centred
  const int iconTop = m.top + dy + 2;
  ASSERT_NE(80 / 2 - 8, iconTop);  // beside the first line, not centred
  EXPECT_EQ(kIconColour, Draw(6, iconTop));
  EXPECT_NE(kIconColour, Draw(6, iconTop - 1));
  EXPECT_EQ(kIconColour, Draw(6, iconTop + 15));
  EXPECT_NE(kIconColour, Draw(6, iconTop + 16));
  const std::pair<int, int> rows = TextRows();
  EXPECT_GE(rows.first, m.top + dy);
  EXPECT_LT(rows.second, m.bottom + dy);
  EXPECT_GT(rows.second - rows.first, s.bottom - s.top);  // more than one line of text
}

TEST_F(TrackButton, FocusRectangleUnlessTheUiStateHidesIt) {
  quarl::SetThemeActiveOverride(0);
  ShowWindow(parent_, SW_SHOWNA);
  SetFocus(button_);
  ASSERT_EQ(button_, GetFocus());
  const COLORREF fill = Draw(5, 20);
  auto dotted = [&](int y) {
    int other = 0;
    for (int x = 4; x < 116; ++x) other += Draw(x, y) != fill;
    return other;
  };
  uiState = 0;
  EXPECT_GT(dotted(2), 20);   // C deflated by 2: a dotted line along row 2
  EXPECT_EQ(0, dotted(3));
  uiState = UISF_HIDEFOCUS;
  EXPECT_EQ(0, dotted(2));
}

TEST_F(TrackButton, DestroyRestoresTheProcedureAndPassesTheLastMessageOn) {
  DestroyWindow(parent_);
  // Both messages reached the procedure under the track button.
  EXPECT_EQ((std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}), seen);
}

TEST_F(TrackButton, SubclassingTwiceKeepsOneProcedure) {
  const LONG_PTR proc = GetWindowLongPtrW(button_, GWLP_WNDPROC);
  EXPECT_TRUE(quarl::SubClassTrackButton(button_, FALSE));
  EXPECT_EQ(proc, GetWindowLongPtrW(button_, GWLP_WNDPROC));
  // A message the track button passes on reaches the button, once.
  SendMessageW(button_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x"));
  wchar_t text[8] = L"";
  GetWindowTextW(button_, text, 8);
  EXPECT_STREQ(L"x", text);
  DestroyWindow(parent_);
  EXPECT_EQ((std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}), seen);
}

TEST_F(TrackButton, AnOverwrittenUserDataWordLeavesAWorkingButton) {
  SetWindowLongPtrW(button_, GWLP_USERDATA, 0);
  // Still painted as a track button, and still a button to its own procedure.
  EXPECT_TRUE(quarl::DrawTrackButton(button_, dc_));
  SendMessageW(button_, BM_SETSTATE, TRUE, 0);
  EXPECT_TRUE(SendMessageW(button_, BM_GETSTATE, 0, 0) & BST_PUSHED);
  DestroyWindow(parent_);
  EXPECT_EQ((std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}), seen);
}

TEST_F(TrackButton, TheParentsBrushIsDeletedUnlessTheTempStoreHoldsIt) {
  // A fresh brush per paint is the button's to delete...
  Draw(1, 1);
  EXPECT_EQ(0u, GetObjectType(lastBrush));
  // ...one that went through GDITempStore is the store's: still alive for the
  // next 11 stores, and deleted once only.
  background = Background::kTempStore;
  Draw(1, 1);
  EXPECT_EQ(DWORD(OBJ_BRUSH), GetObjectType(lastBrush));
  EXPECT_EQ(kBack, Draw(1, 1));
}

TEST(TrackButtonSubclass, RefusesANullOrForeignWindow) {
  SetLastError(0);
  EXPECT_FALSE(quarl::SubClassTrackButton(nullptr, FALSE));
  EXPECT_NE(0u, GetLastError());
  // The desktop window belongs to another process.
  HWND desktop = GetDesktopWindow();
  DWORD pid = 0;
  GetWindowThreadProcessId(desktop, &pid);
  ASSERT_NE(GetCurrentProcessId(), pid);
  const LONG_PTR proc = GetWindowLongPtrW(desktop, GWLP_WNDPROC);
  EXPECT_FALSE(quarl::SubClassTrackButton(desktop, FALSE));
  EXPECT_EQ(proc, GetWindowLongPtrW(desktop, GWLP_WNDPROC));
}

}  // namespace
