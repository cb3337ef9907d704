// The memory monitor's windows run in this test program over a fake machine:
// figures, menus, commands, the notification icon and the shared graph.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "heapgauge/heapgaugeseams.h"
#include "heapgauge/mainwindow.h"
#include "heapgauge/monitorseams.h"
#include "heapgauge/monitortray.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/quarl_seams.h"
#include "quarl/regoptions.h"
#include "resources/heapgauge_ids.h"
#include "tests/common/testutil.h"
#include "tests/heapgauge/fakememory.h"
#include "tests/heapgauge/hgwindow.h"
#include "tests/monitors/fakemachine.h"

namespace {

using testutil::HeapGaugeWindow;
using testutil::g_cursor;
using testutil::g_miniCursor;
using testutil::g_tick;

using testutil::MenuText;
using testutil::TextOf;

TEST_F(HeapGaugeWindow, AutostartOpensHiddenWithOneTrayIconThatComesBackWithTheTaskbar) {
  Open(true);
  EXPECT_FALSE(IsWindowVisible(dlg_));
  ASSERT_EQ(1, Count(NIM_ADD));
  const NOTIFYICONDATAW& added = FirstAdded();
  EXPECT_EQ(dlg_, added.hWnd);
  EXPECT_EQ(1u, added.uID);
  EXPECT_EQ(4500u, added.uCallbackMessage);
  EXPECT_STREQ(L"Quenby HeapSentry", added.szTip);
  // A new taskbar (a shell restart, or the logon before the taskbar came):
  // the icon is added again.
  SendMessageW(dlg_, monitor::TaskbarCreatedMessage(), 0, 0);
  EXPECT_EQ(2, Count(NIM_ADD));
  Close();
  EXPECT_EQ(DWORD(NIM_DELETE), LastMessage());
}

TEST_F(HeapGaugeWindow, FiguresOfA64GigabyteMachine) {
  Open(true);
  heapgauge::RefreshMainWindow(&state_);
  // 100 ms later 10 MB were freed and 500 page faults happened.
  Advance(100);
  machine_->perf.PageFaultCount += 500;
  machine_->perf.PagedPoolAllocs += 300;
  machine_->perf.PagedPoolFrees += 200;
  testutil::g_fakeMemory.ullAvailPhys += 10 * 1048576;
  heapgauge::RefreshMainWindow(&state_);
  const std::map<int, std::wstring> want = {
      {IDC_HG_PHYS_TOTAL, L"67108864 KB"},    {IDC_HG_PHYS_PAGES, L"16777216"},
      {IDC_HG_PHYS_PAGESIZE, L"4096 Bytes"},  {IDC_HG_PHYS_USED, L"41932800 KB"},
      {IDC_HG_PHYS_DELTA, L"-102400 KB/s"},   {IDC_HG_PHYS_KERNEL, L"200000 KB"},
      {IDC_HG_PHYS_CACHE, L"2097152 KB"},     {IDC_HG_PHYS_AVAILABLE, L"25176064 KB"},
      {IDC_HG_PHYS_PERCENT, L"63%"},          {IDC_HG_PAGED_LIMIT, L"100663296 KB"},
      {IDC_HG_PAGED_CURRENT, L"41943040 KB"}, {IDC_HG_PAGED_PEAK, L"48000000 KB"},
      {IDC_HG_PAGED_KERNEL, L"400000 KB"},    {IDC_HG_PAGED_FAULTS, L"5000  /s"},
      {IDC_HG_PAGED_ALLOCS, L"3000  /s"},     {IDC_HG_PAGED_FREES, L"2000  /s"},
      {IDC_HG_PAGED_AVAILABLE, L"58720256 KB"}, {IDC_HG_PAGED_PERCENT, L"41%"},
  };
  for (const auto& [id, text] : want) EXPECT_EQ(text, TextOf(dlg_, id)) << id;
  EXPECT_EQ(63, SendDlgItemMessageW(dlg_, IDC_HG_PHYS_BAR, PBM_GETPOS, 0, 0));
  EXPECT_EQ(41, SendDlgItemMessageW(dlg_, IDC_HG_PAGED_BAR, PBM_GETPOS, 0, 0));

  // At the slowest rate the same fault rate reads the same.
  Advance(3000);
  machine_->perf.PageFaultCount += 15000;
  heapgauge::RefreshMainWindow(&state_);
  EXPECT_EQ(L"5000  /s", TextOf(dlg_, IDC_HG_PAGED_FAULTS));
  EXPECT_EQ(L"0 KB/s", TextOf(dlg_, IDC_HG_PHYS_DELTA));
  EXPECT_EQ(L"0  /s", TextOf(dlg_, IDC_HG_PAGED_ALLOCS));

  // The graph keeps KB of all three registers, maxima included.
  EXPECT_EQ(41932800u, graph_.GetDataPoint(g_tick + 1, 0));
  EXPECT_EQ(41943040u, graph_.GetDataPoint(g_tick + 1, 1));
  EXPECT_EQ(2097152u, graph_.GetDataPoint(g_tick + 1, 2));
}

TEST_F(HeapGaugeWindow, MenuTextsChecksAndAccessKeysInBothLanguages) {
  struct Lang {
    DWORD id;
    std::vector<std::wstring> items;  // 148..152, 145, 144
    std::wstring file;
  } langs[] = {
      {1033,
       {L"Very Low\t3 Seconds", L"Low\t1 Second", L"Medium\t0.5 Seconds", L"High\t0.25 Seconds",
        L"Very High\t0.1 Seconds", L"&Start HeapSentry with Windows", L"&Request Elevation at Startup"},
       L"&File"},
      {1031,
       {L"Sehr niedrig\t3 Sekunden", L"Niedrig\t1 Sekunde", L"Normal\t0.5 Sekunden", L"Hoch\t0.25 Sekunden",
        L"Sehr Hoch\t0.1 Sekunden", L"&Start HeapSentry mit Windows", L"Beim Starten &Vollzugriff anfordern"},
       L"&Datei"},
  };
  const UINT ids[] = {IDM_HG_RATE_3S, IDM_HG_RATE_1S,    IDM_HG_RATE_500MS, IDM_HG_RATE_250MS,
                      IDM_HG_RATE_100MS, IDM_HG_AUTOSTART, IDM_HG_ELEVATION};
  for (const Lang& lang : langs) {
    SCOPED_TRACE(lang.id);
    quarl::SetCurrentLangID(lang.id);
    regOptions.SetOptionDWORD(L"RefreshRate", 0);
    Open(true);
    HMENU menu = GetMenu(dlg_);
    ASSERT_NE(nullptr, menu);
    wchar_t title[64] = L"";
    GetMenuStringW(menu, 0, title, 64, MF_BYPOSITION);
    EXPECT_EQ(lang.file, title);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(lang.items[i], MenuText(menu, ids[i])) << ids[i];
    // A stored rate of 0 counts as Medium.
    for (UINT id : ids) EXPECT_EQ(id == IDM_HG_RATE_500MS, (GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0) << id;
    EXPECT_EQ(0u, GetMenuState(menu, IDM_HG_ELEVATION, MF_BYCOMMAND) & MF_GRAYED);
    testutil::ExpectNoAccessKeyTwice(menu);
    // Before Vista there is no elevation to ask for.
    monitor::SetVistaOverride(0);
    heapgauge::RefreshMenu(&state_);
    monitor::SetVistaOverride(-1);
    EXPECT_NE(0u, GetMenuState(menu, IDM_HG_ELEVATION, MF_BYCOMMAND) & MF_GRAYED);
    Close();
  }
}

TEST_F(HeapGaugeWindow, RateCommandsAndToggles) {
  Open(true);
  SendMessageW(dlg_, WM_COMMAND, IDM_HG_RATE_100MS, 0);
  EXPECT_EQ(100u, state_.refreshRate);
  HMENU menu = GetMenu(dlg_);
  EXPECT_NE(0u, GetMenuState(menu, IDM_HG_RATE_100MS, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(0u, GetMenuState(menu, IDM_HG_RATE_500MS, MF_BYCOMMAND) & MF_CHECKED);

  SendMessageW(dlg_, WM_COMMAND, IDM_HG_ELEVATION, 0);
  EXPECT_TRUE(regOptions.GetOptionBOOL(L"RequestElevation", FALSE));
  EXPECT_NE(0u, GetMenuState(menu, IDM_HG_ELEVATION, MF_BYCOMMAND) & MF_CHECKED);
  SendMessageW(dlg_, WM_COMMAND, IDM_HG_SHOWGRAPH, 0);
  EXPECT_FALSE(regOptions.GetOptionBOOL(L"ShowPerfWnd", TRUE));

  // The Run entry: set and removed again within the test.
  ASSERT_FALSE(quarl::GetAutostartEntry(L"heapgauge"));
  SendMessageW(dlg_, WM_COMMAND, IDM_HG_AUTOSTART, 0);
  const bool wasSet = quarl::GetAutostartEntry(L"heapgauge");
  const bool checked = GetMenuState(menu, IDM_HG_AUTOSTART, MF_BYCOMMAND) & MF_CHECKED;
  SendMessageW(dlg_, WM_COMMAND, IDM_HG_AUTOSTART, 0);
  EXPECT_TRUE(wasSet);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(quarl::GetAutostartEntry(L"heapgauge"));
  EXPECT_EQ(0u, GetMenuState(menu, IDM_HG_AUTOSTART, MF_BYCOMMAND) & MF_CHECKED);
}

TEST_F(HeapGaugeWindow, HideShowAndExit) {
  Open(false);
  ASSERT_TRUE(IsWindowVisible(dlg_));
  SendMessageW(dlg_, WM_COMMAND, IDM_HG_HIDE, 0);
  EXPECT_FALSE(IsWindowVisible(dlg_));
  SendMessageW(dlg_, WM_COMMAND, IDM_HG_SHOWHIDE, 0);
  EXPECT_TRUE(IsWindowVisible(dlg_));
  SendMessageW(dlg_, WM_COMMAND, IDM_HG_SHOWHIDE, 0);
  EXPECT_FALSE(IsWindowVisible(dlg_));
  // Escape, through the dialog manager as the window's thread passes it.
  SendMessageW(dlg_, WM_COMMAND, IDM_HG_SHOWHIDE, 0);
  MSG escape = {dlg_, WM_KEYDOWN, VK_ESCAPE, 0x00010001, 0, {0, 0}};
  EXPECT_TRUE(IsDialogMessageW(dlg_, &escape));
  EXPECT_FALSE(IsWindowVisible(dlg_));
  // Minimising hides it as well.
  SendMessageW(dlg_, WM_COMMAND, IDM_HG_SHOWHIDE, 0);
  ShowWindow(dlg_, SW_MINIMIZE);
  EXPECT_FALSE(IsWindowVisible(dlg_));
  // The double click on the icon brings it back, restored.
  SendMessageW(dlg_, heapgauge::WM_TRAYNOTIFY, 1, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(IsWindowVisible(dlg_));
  EXPECT_FALSE(IsIconic(dlg_));
  // The close box ends the program: window gone, icon removed, options stored.
  regOptions.SetOptionDWORD(L"RefreshRate", 7);
  state_.refreshRate = 0;
  SendMessageW(dlg_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(dlg_));
  EXPECT_EQ(DWORD(NIM_DELETE), LastMessage());
  EXPECT_EQ(500u, regOptions.GetOptionDWORD(L"RefreshRate", 7));
  BYTE placement[64];
  DWORD got = 0;
  EXPECT_TRUE(regOptions.GetOptionBINARY(L"MainWndPlacement", placement, sizeof placement, &got));
  EXPECT_EQ(DWORD(sizeof(WINDOWPLACEMENT)), got);
  EXPECT_TRUE(QuitPosted());
  dlg_ = nullptr;
}

TEST_F(HeapGaugeWindow, TrayMenuInBothLanguages) {
  struct Lang {
    DWORD id;
    const wchar_t* hide;
    const wchar_t* physical;
    const wchar_t* exit;
  } langs[] = {
      {1033, L"Hide HeapSentry", L"Physical Memory Usage: \t63% (40960 MB)", L"Exit HeapSentry"},
      {1031, L"HeapSentry minimieren", L"Physikalische Speicherauslastung: \t63% (40960 MB)", L"HeapSentry b&eenden"},
  };
  for (const Lang& lang : langs) {
    SCOPED_TRACE(lang.id);
    quarl::SetCurrentLangID(lang.id);
    Open(false);
    heapgauge::RefreshMainWindow(&state_);
    HMENU menu = heapgauge::BuildTrayMenu(&state_);
    ASSERT_NE(nullptr, menu);
    const std::vector<UINT> ids = testutil::MenuItemIds(menu);
    const UINT sep = 0;
    EXPECT_EQ((std::vector<UINT>{IDM_HG_SHOWHIDE, IDM_HG_SHOWGRAPH, sep, 0, 0, sep, IDM_HG_OPTIMIZE, IDM_HG_SETTINGS,
                                 sep, IDM_HG_EXIT}),
              ids);
    EXPECT_EQ(lang.hide, MenuText(menu, IDM_HG_SHOWHIDE));
    EXPECT_EQ(L"Show Memory Usage Graph", MenuText(menu, IDM_HG_SHOWGRAPH));  // English in both
    EXPECT_NE(0u, GetMenuState(menu, IDM_HG_SHOWGRAPH, MF_BYCOMMAND) & MF_CHECKED);
    wchar_t line[128] = L"";
    GetMenuStringW(menu, 3, line, 128, MF_BYPOSITION);
    EXPECT_STREQ(lang.physical, line);
    EXPECT_NE(0u, GetMenuState(menu, 3, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_NE(0u, GetMenuState(menu, 4, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_EQ(lang.exit, MenuText(menu, IDM_HG_EXIT));
    EXPECT_EQ(UINT(IDM_HG_SHOWHIDE), GetMenuDefaultItem(menu, FALSE, 0));
    DestroyMenu(menu);
    SendMessageW(dlg_, WM_COMMAND, IDM_HG_HIDE, 0);
    menu = heapgauge::BuildTrayMenu(&state_);
    EXPECT_NE(lang.hide, MenuText(menu, IDM_HG_SHOWHIDE));  // "Show ..." once hidden
    DestroyMenu(menu);
    Close();
  }
}

void CALLBACK EndTheMenu(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  EndMenu();
}

TEST_F(HeapGaugeWindow, ATrackedMenuIsFreedWhetherOrNotACommandWasChosen) {
  Open(false);
  HMENU menu = heapgauge::BuildTrayMenu(&state_);
  ASSERT_TRUE(IsMenu(menu));
  SetTimer(nullptr, 0, 200, EndTheMenu);
  EXPECT_EQ(0u, monitor::TrackAndDestroyMenu(dlg_, menu));
  EXPECT_FALSE(IsMenu(menu));
}

TEST_F(HeapGaugeWindow, AMiniWindowRenderingNeverShowsInTheMainGraph) {
  Open(false);
  SetWindowPos(dlg_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE);
  for (int i = 0; i < 8; ++i) {
    Advance(500);
    heapgauge::RefreshMainWindow(&state_);
  }
  HWND graph = GetDlgItem(dlg_, IDC_HG_GRAPH);
  RECT gr;
  GetWindowRect(graph, &gr);
  // The mouse first over the graph (the readout shows), then away from it:
  // the graph is drawn once more without the readout.
  testutil::HoverAndLeave(dlg_, &g_cursor, {gr.left + 40, gr.top + 40}, {gr.right + 200, gr.bottom + 200});
  const std::vector<COLORREF> before = testutil::ScreenPixels(graph);

  // The mini window pops up and is pinned; its content renders the shared graph.
  SendMessageW(dlg_, heapgauge::WM_TRAYNOTIFY, 1, WM_MOUSEMOVE);
  ASSERT_TRUE(IsWindowVisible(state_.mini.window));
  PressOnMini();
  EXPECT_TRUE(state_.mini.pinned);
  SendMessageW(state_.mini.window, WM_TIMER, monitor::kMiniContentTimer, 0);

  // A mouse move over the main window must show the main graph, not a copy of
  // the mini window's picture.
  testutil::HoverAndLeave(dlg_, &g_cursor, {gr.left + 40, gr.top + 40}, {gr.right + 200, gr.bottom + 200});
  const std::vector<COLORREF> after = testutil::ScreenPixels(graph);
  testutil::ExpectSamePixels(before, after);
  CloseMini();
}

TEST_F(HeapGaugeWindow, TheMiniWindowHidesOnceTheMouseHasLeftUnlessPinned) {
  Open(true);
  heapgauge::RefreshMainWindow(&state_);
  g_miniCursor = {5, 5};
  SendMessageW(dlg_, heapgauge::WM_TRAYNOTIFY, 1, WM_MOUSEMOVE);
  HWND mini = state_.mini.window;
  ASSERT_TRUE(IsWindowVisible(mini));
  RECT wr, work;
  GetWindowRect(mini, &wr);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(work.right - 16, wr.right);
  EXPECT_EQ(work.bottom - 16, wr.bottom);
  EXPECT_EQ(L"63% (40960 MB)", TextOf(mini, IDC_HG_MINI_PHYS_VALUE));
  SendMessageW(mini, WM_TIMER, monitor::kMiniHideTimer, 0);
  EXPECT_TRUE(IsWindowVisible(mini));  // the cursor rests where it was
  g_miniCursor = {wr.left + 3, wr.top + 3};
  SendMessageW(mini, WM_TIMER, monitor::kMiniHideTimer, 0);
  EXPECT_TRUE(IsWindowVisible(mini));  // inside the window
  g_miniCursor = {6, 5};
  SendMessageW(mini, WM_TIMER, monitor::kMiniHideTimer, 0);
  EXPECT_FALSE(IsWindowVisible(mini));

  // Pinned, it stays and gets a close box; closing unpins and hides it.
  SendMessageW(dlg_, heapgauge::WM_TRAYNOTIFY, 1, WM_MOUSEMOVE);
  PressOnMini();
  EXPECT_NE(0, GetWindowLongW(mini, GWL_STYLE) & WS_SYSMENU);
  g_miniCursor = {100, 100};
  SendMessageW(mini, WM_TIMER, monitor::kMiniHideTimer, 0);
  EXPECT_TRUE(IsWindowVisible(mini));
  SetWindowPos(mini, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);  // dragged away
  SendMessageW(dlg_, heapgauge::WM_TRAYNOTIFY, 1, WM_MOUSEMOVE);
  GetWindowRect(mini, &wr);
  EXPECT_EQ(10, wr.left);  // no new place while pinned
  EXPECT_EQ(20, wr.top);
  SendMessageW(mini, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(mini));
  EXPECT_FALSE(state_.mini.pinned);
  EXPECT_EQ(0, GetWindowLongW(mini, GWL_STYLE) & WS_SYSMENU);
  // Without "ShowPerfWnd" a mouse move shows nothing.
  regOptions.SetOptionBOOL(L"ShowPerfWnd", FALSE);
  SendMessageW(dlg_, heapgauge::WM_TRAYNOTIFY, 1, WM_MOUSEMOVE);
  EXPECT_FALSE(IsWindowVisible(mini));
}

TEST_F(HeapGaugeWindow, BeforeVistaTheMiniWindowIsTranslucentWithoutCaption) {
  monitor::SetVistaOverride(0);
  Open(true);
  monitor::SetVistaOverride(-1);
  HWND mini = state_.mini.window;
  EXPECT_NE(0, GetWindowLongW(mini, GWL_EXSTYLE) & WS_EX_LAYERED);
  EXPECT_EQ(0, GetWindowLongW(mini, GWL_STYLE) & WS_CAPTION);
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(mini, nullptr, &alpha, &flags));
  EXPECT_EQ(192, alpha);
  RECT wr, cr;
  GetWindowRect(mini, &wr);
  GetClientRect(mini, &cr);
  EXPECT_EQ(cr.right, wr.right - wr.left);  // as large as its client area
  EXPECT_EQ(cr.bottom, wr.bottom - wr.top);
}

TEST_F(HeapGaugeWindow, AtTheFastestRateTheGraphKeepsOnePointPerHalfSecond) {
  Open(true);
  regOptions.SetOptionDWORD(L"RefreshRate", 100);
  const DWORD start = g_tick;
  for (int i = 0; i < 20; ++i) {
    Advance(100);
    testutil::g_fakeMemory.ullAvailPhys -= 1048576;  // another MB in use at every refresh
    heapgauge::RefreshMainWindow(&state_);
  }
  std::set<DWORD> values;
  for (DWORD t = start; t <= g_tick + 1; t += 50) values.insert(graph_.GetDataPoint(t, 0));
  // Two seconds of refreshes ten times a second: four or five points, not twenty.
  EXPECT_GE(values.size(), 4u);
  EXPECT_LE(values.size(), 6u);
}

TEST_F(HeapGaugeWindow, RequestsOfOtherCopiesAndOfOutsideTools) {
  Open(true);
  // A second start's request: the window comes forward.
  HANDLE open = quarl::CreateOpenMutex();
  SendMessageW(dlg_, WM_TIMER, heapgauge::kPollTimer, 0);
  CloseHandle(open);
  EXPECT_TRUE(IsWindowVisible(dlg_));
  // An outside tool's request to end: the program ends as by its Exit command.
  HANDLE exit = quarl::CreateExitMutex();
  SendMessageW(dlg_, WM_TIMER, heapgauge::kPollTimer, 0);
  CloseHandle(exit);
  EXPECT_FALSE(IsWindow(dlg_));
  EXPECT_EQ(DWORD(NIM_DELETE), LastMessage());
  dlg_ = nullptr;
}

TEST_F(HeapGaugeWindow, AStoredPlaceOffEveryScreenComesBackOnTheWorkArea) {
  WINDOWPLACEMENT wp = {sizeof wp, 0, SW_SHOWNORMAL, {0, 0}, {-1, -1}, {5000, 4000, 5500, 4400}};
  regOptions.SetOptionBINARY(L"MainWndPlacement", &wp, sizeof wp);
  Open(true);
  RECT wr, work;
  GetWindowRect(dlg_, &wr);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_GE(wr.left, work.left);
  EXPECT_GE(wr.top, work.top);
  EXPECT_LE(wr.right, work.right);
  EXPECT_LE(wr.bottom, work.bottom);
}

TEST_F(HeapGaugeWindow, WithoutVisualStylesTheMiniWindowIsClassicEvenOnVista) {
  monitor::SetVistaOverride(1);
  quarl::SetThemeActiveOverride(0);
  Open(true);
  quarl::SetThemeActiveOverride(-1);
  EXPECT_FALSE(state_.mini.glass);
  EXPECT_NE(0, GetWindowLongW(state_.mini.window, GWL_EXSTYLE) & WS_EX_LAYERED);
  Close();
  Open(true);  // themed: glass at the bottom
  EXPECT_TRUE(state_.mini.glass);
  EXPECT_EQ(0, GetWindowLongW(state_.mini.window, GWL_EXSTYLE) & WS_EX_LAYERED);
}

}  // namespace
