// The main window's toolbar under the test display: its 18 positions, images,
// tooltips in both languages and the buttons of commands still to come.
#include "larkon/shell/toolbar.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "larkon/shell/mainwindow.h"
#include "resources/larkon_ids.h"
#include "tests/larkon/programfixture.h"

namespace {

class Toolbar : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_toolbar_test", 1033);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 700, 300, nullptr, nullptr, nullptr,
                              nullptr);
  }
  void TearDown() override {
    if (parent_) DestroyWindow(parent_);
    larkon::FreeToolbar(&toolbar_);
    ProgramFixture::TearDown();
  }
  std::wstring Tooltip(UINT command) {
    HWND tips = reinterpret_cast<HWND>(SendMessageW(toolbar_->window, TB_GETTOOLTIPS, 0, 0));
    wchar_t text[128] = L"";
    TTTOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    ti.hwnd = toolbar_->window;
    ti.uId = command;
    ti.lpszText = text;
    SendMessageW(tips, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&ti));
    return text;
  }

  HWND parent_ = nullptr;
  larkon::_TOOLBAR* toolbar_ = nullptr;
};

TEST_F(Toolbar, EighteenPositionsFifteenImagesAndTheTooltipsOfBothLanguages) {
  struct Position {
    int command;  // 0: a separator
    const wchar_t* english;
    const wchar_t* german;
  } positions[larkon::kToolbarPositions] = {
      {132, L"Run...", L"Ausführen..."},
      {155, L"Keep Larkspan in Foreground", L"Immer im Vordergrund"},
      {0, nullptr, nullptr},
      {214, L"Page Out Process", L"Prozess auslagern"},
      {1055, L"Suspend Process", L"Prozess anhalten"},
      {225, L"Close Window", L"Fenster schließen"},
      {224, L"Bring to Front", L"Wechseln zu"},
      {209, L"Open Containing Folder", L"Übergeordneten Ordner öffnen"},
      {3, L"Terminate Process", L"Prozess abbrechen"},
      {269, L"Restart Process", L"Prozess neu starten"},
      {1013, L"Properties", L"Eigenschaften"},
      {0, nullptr, nullptr},
      {210, L"LoadSentry", L"LoadSentry"},
      {339, L"HeapSentry", L"HeapSentry"},
      {212, L"Options", L"Optionen"},
      {0, nullptr, nullptr},
      {142, L"Quenby Software online", L"Quenby Software online"},
      {9, L"Help", L"Hilfe"},
  };
  for (WORD language : {WORD(1033), WORD(1031)}) {
    SCOPED_TRACE(language);
    ReloadLanguage(language);
    toolbar_ = larkon::CreateToolbar(parent_);
    ASSERT_TRUE(larkon::IsToolbar(toolbar_));
    HWND tb = toolbar_->window;
    EXPECT_TRUE(IsWindowVisible(tb) || !IsWindowVisible(parent_));
    EXPECT_EQ(IDC_TOOLBAR, GetDlgCtrlID(tb));
    ASSERT_EQ(LRESULT(larkon::kToolbarPositions), SendMessageW(tb, TB_BUTTONCOUNT, 0, 0));
    HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageW(tb, TB_GETIMAGELIST, 0, 0));
    EXPECT_EQ(larkon::kToolbarImages, ImageList_GetImageCount(images));
    int cx = 0, cy = 0;
    ImageList_GetIconSize(images, &cx, &cy);
    EXPECT_EQ(16, cx);
    EXPECT_EQ(16, cy);
    const LONG_PTR style = GetWindowLongPtrW(tb, GWL_STYLE);
    EXPECT_EQ(TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS, style & (TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS));
    EXPECT_TRUE(SendMessageW(tb, TB_GETEXTENDEDSTYLE, 0, 0) & TBSTYLE_EX_MIXEDBUTTONS);
    int image = 0;
    for (int i = 0; i < larkon::kToolbarPositions; ++i) {
      const Position& p = positions[i];
      TBBUTTON b = {};
      ASSERT_TRUE(SendMessageW(tb, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&b)));
      SCOPED_TRACE(i + 1);
      if (!p.command) {
        EXPECT_TRUE(b.fsStyle & BTNS_SEP);
        continue;
      }
      EXPECT_FALSE(b.fsStyle & BTNS_SEP);
      EXPECT_FALSE(b.fsStyle & BTNS_SHOWTEXT);  // icons only: the text is the tooltip
      EXPECT_EQ(p.command, b.idCommand);
      EXPECT_EQ(image++, b.iBitmap);
      EXPECT_EQ(language == 1033 ? p.english : p.german, Tooltip(UINT(p.command)));
      // What the program does not carry out yet cannot be clicked.
      const bool enabled = SendMessageW(tb, TB_ISBUTTONENABLED, p.command, 0) != 0;
      EXPECT_EQ(!larkon::IsCommandUnavailable(UINT(p.command)), enabled);
    }
    EXPECT_GT(larkon::ToolbarHeight(toolbar_), 0);
    larkon::FreeToolbar(&toolbar_);
    EXPECT_EQ(nullptr, toolbar_);
  }
}

TEST_F(Toolbar, EveryButtonWorksRunAndOptionsIncluded) {
  toolbar_ = larkon::CreateToolbar(parent_);
  ASSERT_TRUE(larkon::IsToolbar(toolbar_));
  HWND tb = toolbar_->window;
  for (int command : {132, 212, 155, 142, 9, 210, 339, 1013})
    EXPECT_TRUE(SendMessageW(tb, TB_ISBUTTONENABLED, command, 0)) << command;
}

TEST(ToolbarObject, ANullOrForeignObjectIsNoToolbar) {
  EXPECT_FALSE(larkon::IsToolbar(nullptr));
  larkon::_TOOLBAR fake = {};
  EXPECT_FALSE(larkon::IsToolbar(&fake));
  EXPECT_EQ(0, larkon::ToolbarHeight(&fake));
  larkon::LayoutToolbar(&fake);  // nothing happens
  larkon::_TOOLBAR* none = nullptr;
  larkon::FreeToolbar(&none);
}

}  // namespace
