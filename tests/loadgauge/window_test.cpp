// The performance monitor's window run in this test program: commands, menus
// in both languages, the notification icon, the mini window and the graphs.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "heapgauge/miniwindow.h"
#include "heapgauge/monitorseams.h"
#include "heapgauge/monitortray.h"
#include "loadgauge/aboutbox.h"
#include "loadgauge/mainwindow.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/quarl_seams.h"
#include "quarl/regoptions.h"
#include "resources/loadgauge_ids.h"
#include "tests/common/testutil.h"
#include "tests/loadgauge/lgwindow.h"

namespace {

using testutil::LoadGaugeWindow;
using testutil::g_lgCursor;
using testutil::g_lgTick;

using testutil::MenuText;
using testutil::TextOf;

TEST_F(LoadGaugeWindow, Commands) {
  struct Step {
    const char* what;
    bool hideMinimized;
    void (*act)(HWND);
    bool visible, exists;
  } steps[] = {
      {"4000 hides a shown window", true, [](HWND d) { SendMessageW(d, WM_COMMAND, IDM_LG_SHOWHIDE, 0); }, false, true},
      {"4000 brings it back", true, [](HWND d) { SendMessageW(d, WM_COMMAND, IDM_LG_SHOWHIDE, 0); }, true, true},
      {"151 acts as 4000", true, [](HWND d) { SendMessageW(d, WM_COMMAND, IDM_LG_HIDE, 0); }, false, true},
      {"the double click shows it", true, [](HWND d) { SendMessageW(d, loadgauge::WM_TRAYNOTIFY, 0, WM_LBUTTONDBLCLK); },
       true, true},
      {"minimised with HideMinimized", true, [](HWND d) { ShowWindow(d, SW_MINIMIZE); }, false, true},
      {"shown and restored again", true, [](HWND d) { SendMessageW(d, WM_COMMAND, IDM_LG_SHOWHIDE, 0); }, true, true},
      {"minimised without HideMinimized stays", false, [](HWND d) { ShowWindow(d, SW_MINIMIZE); }, true, true},
  };
  Open(false);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    regOptions.SetOptionBOOL(L"HideMinimized", s.hideMinimized);
    s.act(dlg_);
    EXPECT_EQ(s.visible, IsWindowVisible(dlg_) != 0);
  }
  EXPECT_TRUE(IsIconic(dlg_));
  SendMessageW(dlg_, WM_COMMAND, IDM_LG_SHOWHIDE, 0);  // visible: hidden
  SendMessageW(dlg_, WM_COMMAND, IDM_LG_SHOWHIDE, 0);  // shown, restored
  EXPECT_FALSE(IsIconic(dlg_));
}

TEST_F(LoadGaugeWindow, EscapeTheCloseBoxAndTheMenuEndTheProgram) {
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE(way);
    Open(false);
    regOptions.SetOptionDWORD(L"RefreshRate", 9);
    state_->refreshRate = 0;
    HWND dlg = dlg_;
    if (way == 0) {
      MSG escape = {dlg, WM_KEYDOWN, VK_ESCAPE, 0x00010001, 0, {0, 0}};
      EXPECT_TRUE(IsDialogMessageW(dlg, &escape));
    } else if (way == 1) {
      SendMessageW(dlg, WM_CLOSE, 0, 0);
    } else if (way == 2) {
      SendMessageW(dlg, WM_COMMAND, IDM_LG_EXIT, 0);
    } else {
      SendMessageW(dlg, WM_COMMAND, IDM_LG_EXIT_ALT, 0);  // the notification menu's exit
    }
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_EQ(DWORD(NIM_DELETE), LastMessage());
    EXPECT_EQ(500u, regOptions.GetOptionDWORD(L"RefreshRate", 9));  // 0 is stored as 500
    MSG quit;
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  }
}

TEST_F(LoadGaugeWindow, MenuTextsChecksAndAccessKeysInBothLanguages) {
  struct Lang {
    DWORD id;
    std::vector<std::wstring> items;  // 145..149, 153, 150
  } langs[] = {
      {1033,
       {L"Ve&ry Low\t3 Seconds", L"&Low\t1 Second", L"&Medium\t0.5 Seconds", L"&High\t0.25 Seconds",
        L"&Very High\t0.1 Seconds", L"&Hide when Minimized", L"&Start LoadSentry with Windows"}},
      {1031,
       {L"S&ehr niedrig\t3 Sekunden", L"Nie&drig\t1 Sekunde", L"&Normal\t0.5 Sekunden", L"&Hoch\t0.25 Sekunden",
        L"&Sehr hoch\t0.1 Sekunden", L"Ausblenden, wenn minimiert", L"LoadSentry mit Windows &starten"}},
  };
  const UINT ids[] = {IDM_LG_RATE_3S,       IDM_LG_RATE_1S,  IDM_LG_RATE_500MS, IDM_LG_RATE_250MS,
                      IDM_LG_RATE_100MS,    IDM_LG_HIDEMINIMIZED, IDM_LG_AUTOSTART};
  for (const Lang& lang : langs) {
    SCOPED_TRACE(lang.id);
    quarl::SetCurrentLangID(lang.id);
    regOptions.SetOptionDWORD(L"RefreshRate", 0);
    Open(true);
    HMENU menu = GetMenu(dlg_);
    ASSERT_NE(nullptr, menu);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(lang.items[i], MenuText(menu, ids[i])) << ids[i];
    for (UINT id : ids) {
      const bool checked = GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED;
      EXPECT_EQ(id == IDM_LG_RATE_500MS || id == IDM_LG_HIDEMINIMIZED, checked) << id;
    }
    testutil::ExpectNoAccessKeyTwice(menu);
    // Toggles and rates.
    SendMessageW(dlg_, WM_COMMAND, IDM_LG_HIDEMINIMIZED, 0);
    EXPECT_FALSE(regOptions.GetOptionBOOL(L"HideMinimized", TRUE));
    EXPECT_EQ(0u, GetMenuState(menu, IDM_LG_HIDEMINIMIZED, MF_BYCOMMAND) & MF_CHECKED);
    SendMessageW(dlg_, WM_COMMAND, IDM_LG_RATE_100MS, 0);
    EXPECT_EQ(100u, state_->refreshRate);
    EXPECT_NE(0u, GetMenuState(menu, IDM_LG_RATE_100MS, MF_BYCOMMAND) & MF_CHECKED);
    ASSERT_FALSE(quarl::GetAutostartEntry(L"loadgauge"));
    SendMessageW(dlg_, WM_COMMAND, IDM_LG_AUTOSTART, 0);
    const bool set = quarl::GetAutostartEntry(L"loadgauge");
    const bool checked = GetMenuState(menu, IDM_LG_AUTOSTART, MF_BYCOMMAND) & MF_CHECKED;
    SendMessageW(dlg_, WM_COMMAND, IDM_LG_AUTOSTART, 0);
    EXPECT_TRUE(set);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(quarl::GetAutostartEntry(L"loadgauge"));
    SendMessageW(dlg_, WM_COMMAND, IDM_LG_SHOWGRAPH, 0);
    EXPECT_FALSE(regOptions.GetOptionBOOL(L"ShowPerfWnd", TRUE));
    RegDeleteValueW(regOptions.GetKey(), L"HideMinimized");
    RegDeleteValueW(regOptions.GetKey(), L"ShowPerfWnd");
    Close();
  }
}

TEST_F(LoadGaugeWindow, TrayIconAndItsMenuInBothLanguages) {
  struct Lang {
    DWORD id;
    const wchar_t *hide, *graph, *exit;
  } langs[] = {
      {1033, L"Hide LoadSentry", L"Show System Performance Graph", L"Exit LoadSentry"},
      {1031, L"LoadSentry minimieren", L"System Performance Diagramm anzeigen", L"LoadSentry beenden"},
  };
  for (const Lang& lang : langs) {
    SCOPED_TRACE(lang.id);
    quarl::SetCurrentLangID(lang.id);
    const int added = Count(NIM_ADD);
    Open(false);
    EXPECT_EQ(added + 1, Count(NIM_ADD));
    EXPECT_EQ(0u, state_->tray.Data().uID);
    EXPECT_EQ(4500u, state_->tray.Data().uCallbackMessage);
    SendMessageW(dlg_, monitor::TaskbarCreatedMessage(), 0, 0);
    EXPECT_EQ(added + 2, Count(NIM_ADD));
    HMENU menu = loadgauge::BuildTrayMenu(state_.get());
    const std::vector<UINT> ids = testutil::MenuItemIds(menu);
    EXPECT_EQ((std::vector<UINT>{IDM_LG_SHOWHIDE, IDM_LG_SHOWGRAPH, 0, IDM_LG_EXIT_ALT}), ids);
    EXPECT_EQ(lang.hide, MenuText(menu, IDM_LG_SHOWHIDE));
    EXPECT_EQ(lang.graph, MenuText(menu, IDM_LG_SHOWGRAPH));
    EXPECT_EQ(lang.exit, MenuText(menu, IDM_LG_EXIT_ALT));
    EXPECT_NE(0u, GetMenuState(menu, IDM_LG_SHOWGRAPH, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(UINT(IDM_LG_SHOWHIDE), GetMenuDefaultItem(menu, FALSE, 0));
    DestroyMenu(menu);
    Close();
  }
}

TEST_F(LoadGaugeWindow, AutostartOpensHidden) {
  Open(true);
  EXPECT_FALSE(IsWindowVisible(dlg_));
  EXPECT_EQ(1, Count(NIM_ADD));
}

TEST_F(LoadGaugeWindow, AMiniWindowRenderingNeverShowsInTheIoGraph) {
  Open(false);
  SetWindowPos(dlg_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE);
  for (int i = 0; i < 8; ++i) {
    Advance(500, 40);
    machine_->perf.IoReadTransferCount.QuadPart += 1000000 * (i + 1);
    loadgauge::RefreshMainWindow(state_.get());
  }
  HWND graph = GetDlgItem(state_->ioPanel, IDC_LG_IO_GRAPH);
  RECT gr;
  GetWindowRect(graph, &gr);
  testutil::HoverAndLeave(dlg_, &g_lgCursor, {gr.left + 40, gr.top + 30}, {gr.right + 300, gr.bottom + 300});
  const std::vector<COLORREF> before = testutil::ScreenPixels(graph);

  // The mini window pops up and renders registers 3 to 5 of the same graph.
  SendMessageW(dlg_, loadgauge::WM_TRAYNOTIFY, 0, WM_MOUSEMOVE);
  ASSERT_TRUE(IsWindowVisible(state_->mini.window));
  SendMessageW(state_->mini.window, WM_TIMER, monitor::kMiniContentTimer, 0);
  EXPECT_EQ(L"40 %", TextOf(state_->mini.window, IDC_LG_MINI_CPU));

  testutil::HoverAndLeave(dlg_, &g_lgCursor, {gr.left + 40, gr.top + 30}, {gr.right + 300, gr.bottom + 300});
  const std::vector<COLORREF> after = testutil::ScreenPixels(graph);
  testutil::ExpectSamePixels(before, after);
}

// How many pixels of a colour each row of a window shows, left of the icon's
// column left out.
std::map<LONG, int> RowsOfColour(HWND window, COLORREF colour) {
  RECT rc;
  GetClientRect(window, &rc);
  const std::vector<COLORREF> px = testutil::ScreenPixels(window);
  // The screen's pixels are 0x00RRGGBB, a COLORREF is 0x00BBGGRR.
  const COLORREF want = RGB(GetBValue(colour), GetGValue(colour), GetRValue(colour));
  std::map<LONG, int> rows;
  for (LONG y = 0; y < rc.bottom; ++y)
    for (LONG x = 24; x < rc.right; ++x)
      if (px[size_t(y) * size_t(rc.right) + size_t(x)] == want) ++rows[y];
  return rows;
}

TEST_F(LoadGaugeWindow, TheClockLineIsScaledToTheMaximumAndLiesOnTheBottomWithoutOne) {
  const COLORREF kClockLine = 0x008080;
  const struct {
    const char* what;
    ULONG mhz, maxMhz;
    const wchar_t *clock, *throttle, *effective;
  } cases[] = {
      {"half clock", 1500, 3000, L"1500 MHz", L"50.00 %", L"20.00 %"},
      {"no clock data", 0, 0, L"0 MHz", L"0.00 %", L"40.00 %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& p : machine_->power) {
      p.CurrentMhz = c.mhz;
      p.MaxMhz = c.maxMhz;
    }
    Open(false);
    SetWindowPos(dlg_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE);
    for (int i = 0; i < 8; ++i) {
      Advance(500, 40);
      loadgauge::RefreshMainWindow(state_.get());
    }
    HWND info = state_->slots[0].infoPanel;
    EXPECT_EQ(c.clock, TextOf(info, IDC_LG_CPU_CLOCK));
    EXPECT_EQ(c.throttle, TextOf(info, IDC_LG_CPU_THROTTLE));
    EXPECT_EQ(c.effective, TextOf(info, IDC_LG_CPU_EFFECTIVE));
    EXPECT_EQ(c.mhz, state_->cpuGraphs[0].GetDataPoint(g_lgTick + 1, 2));

    HWND graph = GetDlgItem(state_->slots[0].graphPanel, IDC_LG_CPU_GRAPH);
    RECT rc;
    GetClientRect(graph, &rc);
    const std::map<LONG, int> rows = RowsOfColour(graph, kClockLine);
    if (c.maxMhz) {
      // Scaled to the maximum, half the clock is half the height (a scale of
      // its own would put it at four fifths).
      LONG most = -1;
      int count = 0;
      for (const auto& [y, n] : rows)
        if (n > count) most = y, count = n;
      EXPECT_NEAR(rc.bottom - rc.bottom / 2, most, 1);
      EXPECT_GE(count, 8);
    } else {
      // Nothing of it above the bottom row.
      for (const auto& [y, n] : rows) EXPECT_GE(y, rc.bottom - 1) << n;
    }
    Close();
  }
}

TEST_F(LoadGaugeWindow, TheMiniWindowUsesGlassOnVistaWhateverTheTheme) {
  monitor::SetVistaOverride(1);
  quarl::SetThemeActiveOverride(0);
  Open(true);
  HWND mini = state_->mini.window;
  EXPECT_TRUE(state_->mini.glass);
  EXPECT_EQ(0, GetWindowLongW(mini, GWL_EXSTYLE) & WS_EX_LAYERED);
  Close();
  monitor::SetVistaOverride(0);
  Open(true);
  EXPECT_FALSE(state_->mini.glass);
  EXPECT_NE(0, GetWindowLongW(state_->mini.window, GWL_EXSTYLE) & WS_EX_LAYERED);
}

INT_PTR RunAbout(void*) {
  loadgauge::ShowAbout(nullptr);
  return 1;
}

TEST_F(LoadGaugeWindow, AboutShowsTheIdentityAndFreesItsIcon) {
  testutil::ModalRun modal(RunAbout, nullptr);
  HWND dlg = modal.NextWindow();
  ASSERT_NE(nullptr, dlg);
  EXPECT_EQ(L"Quenby LoadSentry", TextOf(dlg, IDC_LG_ABOUT_NAME));
  EXPECT_EQ(std::wstring(quarl::GetFullVersionStr()), TextOf(dlg, IDC_LG_ABOUT_VERSION));
  auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(dlg, IDC_LG_ABOUT_ICON, STM_GETICON, 0, 0));
  ICONINFO ii = {};
  ASSERT_TRUE(GetIconInfo(icon, &ii));
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(1, modal.Finish());
  EXPECT_FALSE(GetIconInfo(icon, &ii));
}

}  // namespace
