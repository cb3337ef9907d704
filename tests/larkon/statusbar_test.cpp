// The status bar, the notification icon, the small performance windows and the
// limited-access dialog of the main window, run on its own thread as in the
// program.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "dovrak/dovrak_seams.h"
#include "larkon/shell/mainthreads.h"
#include "larkon/shell/perfwindow.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/statusbar.h"
#include "larkon/shell/systemdata.h"
#include "quarl/language.h"
#include "quarl/quarl_seams.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"
#include "tests/larkon/programfixture.h"

namespace {

// ---- what the notification area is told --------------------------------------------

struct NOTIFYCALL {
  DWORD message;
  HICON icon;
  HWND window;
};
std::mutex g_notifyLock;
std::vector<NOTIFYCALL> g_notified;

BOOL WINAPI RecordNotify(DWORD message, PNOTIFYICONDATAW data) {
  std::lock_guard<std::mutex> hold(g_notifyLock);
  g_notified.push_back({message, data->hIcon, data->hWnd});
  return TRUE;
}
// What was told for that window.
std::vector<NOTIFYCALL> Notified(HWND window) {
  std::lock_guard<std::mutex> hold(g_notifyLock);
  std::vector<NOTIFYCALL> calls;
  for (const auto& c : g_notified)
    if (c.window == window) calls.push_back(c);
  return calls;
}
void ClearNotified() {
  std::lock_guard<std::mutex> hold(g_notifyLock);
  g_notified.clear();
}
int CountOf(const std::vector<NOTIFYCALL>& calls, DWORD message) {
  int n = 0;
  for (const auto& c : calls) n += c.message == message;
  return n;
}

// ---- the cursor, the elevated start, the menus and boxes --------------------------------

POINT g_cursor = {5, 5};
BOOL TestCursor(POINT* at) {
  *at = g_cursor;
  return TRUE;
}
std::wstring g_elevatedFile;
INT_PTR g_elevatedResult = 33;
HINSTANCE TestRunElevated(HWND, const wchar_t* file) {
  g_elevatedFile = file;
  return reinterpret_cast<HINSTANCE>(g_elevatedResult);
}
const larkon::STATUSTRAY_ENV kTestStatusEnv = {TestCursor, TestRunElevated};

struct MENUITEM_ {
  UINT id;
  std::wstring text;
  UINT state;
};
struct SHOWNMENU {
  std::vector<MENUITEM_> items;
  UINT defaultId;
  POINT at;
};
std::vector<SHOWNMENU> g_menus;
UINT g_menuChoice;
std::vector<MENUITEM_> ItemsOf(HMENU menu) {
  std::vector<MENUITEM_> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = L"";
    GetMenuStringW(menu, UINT(i), text, 128, MF_BYPOSITION);
    items.push_back({GetMenuItemID(menu, i), text, GetMenuState(menu, UINT(i), MF_BYPOSITION)});
  }
  return items;
}
UINT TestTrackMenu(HMENU menu, UINT, int x, int y, HWND) {
  g_menus.push_back({ItemsOf(menu), GetMenuDefaultItem(menu, FALSE, GMDI_USEDISABLED), {x, y}});
  return g_menuChoice;
}
std::vector<std::wstring> g_boxes;
int TestMessageBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
  g_boxes.push_back(text);
  return IDOK;
}
// The real dialog, pressed on its opening: the buttons in this list are posted
// to it in turn.
std::vector<UINT> g_press;
DLGPROC g_realProc;
BOOL g_checkedAtStart;
INT_PTR CALLBACK PressingProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  INT_PTR r = g_realProc(dlg, msg, wp, lp);
  if (msg == WM_INITDIALOG) {
    g_checkedAtStart = IsDlgButtonChecked(dlg, IDC_LIMITED_CHECK) == BST_CHECKED;
    for (UINT id : g_press) {
      if (id == IDC_LIMITED_CHECK)  // a click that toggles the box, as the user's does
        PostMessageW(GetDlgItem(dlg, id), BM_CLICK, 0, 0);
      else
        PostMessageW(dlg, WM_COMMAND, id, 0);
    }
  }
  return r;
}
INT_PTR TestShowDialog(UINT id, HWND owner, DLGPROC proc, LPARAM param) {
  g_realProc = proc;
  return larkon::RealShellUiEnv().showDialog(id, owner, PressingProc, param);
}

DWORD WINAPI MainThread(LPVOID) { return larkon::RunMainWindow(SW_SHOWNORMAL); }
HANDLE g_refreshed;

class StatusTraySpawn : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_statusbar_test", 1033);
    quarl::SetCurrentLangID(1033);
    regOptions.SetOptionDWORD(L"UpdateInterval", 3000);
    g_refreshed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    env_ = larkon::RealMainWindowEnv();
    env_.refreshed = [] { SetEvent(g_refreshed); };
    ui_ = larkon::RealShellUiEnv();
    ui_.trackMenu = TestTrackMenu;
    ui_.messageBox = TestMessageBox;
    ui_.showDialog = TestShowDialog;
    larkon::SetShellUiEnv(&ui_);
    larkon::SetStatusTrayEnv(&kTestStatusEnv);
    SKRN_SetNotifyIconHook(RecordNotify);
    ClearNotified();
    g_menus.clear();
    g_boxes.clear();
    g_press.clear();
    g_menuChoice = 0;
    g_cursor = {5, 5};
    previousAccess_ = larkon::g_fullAccess;
  }
  void TearDown() override {
    Close();
    larkon::SetMainWindowEnv(nullptr);
    larkon::SetShellUiEnv(nullptr);
    larkon::SetStatusTrayEnv(nullptr);
    SKRN_SetNotifyIconHook(nullptr);
    quarl::SetThemeActiveOverride(-1);
    larkon::g_perfSource = nullptr;
    larkon::g_fullAccess = previousAccess_;
    if (g_refreshed) CloseHandle(g_refreshed);
    g_refreshed = nullptr;
    ProgramFixture::TearDown();
  }

  void Open() {
    larkon::InitProcessList();
    ASSERT_TRUE(larkon::SetUpSystemGraphs(&larkon::g_sysPerf, &larkon::g_cpuGraph, &larkon::g_memGraph));
    larkon::g_perfSource = kinetra::GetGlobalLoadGaugeSourcePtr();
    larkon::SetMainWindowEnv(&env_);
    ResetEvent(g_refreshed);
    thread_ = CreateThread(nullptr, 0, MainThread, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, thread_);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_refreshed, 60000));
    dlg_ = larkon::g_mainWindow.window;
    ASSERT_TRUE(IsWindow(dlg_));
    bar_ = GetDlgItem(dlg_, IDC_STATUS_BAR);
    ASSERT_TRUE(IsWindow(bar_));
    cpu_ = larkon::g_mainWindow.cpuWindow->window;
    mem_ = larkon::g_mainWindow.memWindow->window;
  }
  DWORD Close() {
    if (!thread_) return 0;
    if (IsWindow(dlg_)) PostMessageW(dlg_, WM_COMMAND, IDM_CLOSE, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread_, 60000));
    DWORD code = 0xBAD;
    GetExitCodeThread(thread_, &code);
    CloseHandle(thread_);
    thread_ = nullptr;
    return code;
  }
  RECT PaneScreen(int pane) {
    RECT rc = {};
    SendMessageW(bar_, SB_GETRECT, WPARAM(pane), reinterpret_cast<LPARAM>(&rc));
    MapWindowPoints(bar_, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
  }
  // A mouse move over the middle of the pane, as the bar receives it.
  void HoverPane(int pane) {
    RECT rc = {};
    SendMessageW(bar_, SB_GETRECT, WPARAM(pane), reinterpret_cast<LPARAM>(&rc));
    SendMessageW(bar_, WM_MOUSEMOVE, 0, MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
  }
  void ClickPane(int pane) {
    NMMOUSE click = {};
    click.hdr.hwndFrom = bar_;
    click.hdr.idFrom = IDC_STATUS_BAR;
    click.hdr.code = NM_CLICK;
    click.dwItemSpec = DWORD_PTR(pane);
    SendMessageW(dlg_, WM_NOTIFY, IDC_STATUS_BAR, reinterpret_cast<LPARAM>(&click));
  }
  void Tray(UINT mouse) { SendMessageW(dlg_, larkon::WM_TRAYNOTIFY, larkon::kTrayIconId, mouse); }
  static RECT WindowRect(HWND w) {
    RECT rc = {};
    GetWindowRect(w, &rc);
    return rc;
  }

  larkon::MAINWINDOW_ENV env_ = {};
  larkon::SHELLUI_ENV ui_ = {};
  HANDLE thread_ = nullptr;
  HWND dlg_ = nullptr, bar_ = nullptr, cpu_ = nullptr, mem_ = nullptr;
  BOOL previousAccess_ = FALSE;
};

TEST_F(StatusTraySpawn, PanesFollowTheWidthAndShowTheirFigures) {
  Open();
  for (int width : {600, 200, 351, 1000}) {
    RECT client = {0, 0, width, 400};
    AdjustWindowRectEx(&client, GetWindowLongW(dlg_, GWL_STYLE), TRUE, GetWindowLongW(dlg_, GWL_EXSTYLE));
    SetWindowPos(dlg_, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT got;
    GetClientRect(dlg_, &got);
    const larkon::STATUSPANES want = larkon::ComputeStatusPanes(got.right);
    int edges[5] = {};
    ASSERT_EQ(5, SendMessageW(bar_, SB_GETPARTS, 5, reinterpret_cast<LPARAM>(edges)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(want.edges[i], edges[i]) << got.right << " pane " << i;
    EXPECT_EQ(-1, edges[4]);
  }
  SendMessageW(dlg_, WM_COMMAND, IDM_RATE_100MS, 0);
  ResetEvent(g_refreshed);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_refreshed, 30000));
  wchar_t text[128] = L"";
  SendMessageW(bar_, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_NE(nullptr, wcsstr(text, L" Processes")) << text;
  SendMessageW(bar_, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(0, wcsncmp(text, L"CPU Usage: ", 11)) << text;
  SendMessageW(bar_, SB_GETTEXTW, 2, reinterpret_cast<LPARAM>(text));
  EXPECT_NE(nullptr, wcsstr(text, L" MB committed")) << text;
  for (int pane : {0, 1, 2}) EXPECT_NE(0, SendMessageW(bar_, SB_GETICON, WPARAM(pane), 0)) << pane;
}

TEST_F(StatusTraySpawn, HoveringPanesAwayFromTheScreenOriginShowsTheirWindows) {
  Open();
  // Well away from the origin, with room below the bar for either window.
  SetWindowPos(dlg_, nullptr, 170, 90, 700, 460, SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT pane1 = PaneScreen(1), pane2 = PaneScreen(2);
  ASSERT_GT(pane1.left, 150);
  ASSERT_LT(pane1.bottom + 15 + (WindowRect(cpu_).bottom - WindowRect(cpu_).top), 1024);

  HoverPane(1);
  ASSERT_TRUE(IsWindowVisible(cpu_));
  EXPECT_FALSE(IsWindowVisible(mem_));
  EXPECT_EQ(pane1.left, WindowRect(cpu_).left);
  EXPECT_EQ(pane1.bottom + 15, WindowRect(cpu_).top);

  HoverPane(2);
  EXPECT_FALSE(IsWindowVisible(cpu_));
  ASSERT_TRUE(IsWindowVisible(mem_));
  EXPECT_EQ(pane2.left, WindowRect(mem_).left);
  EXPECT_EQ(pane2.bottom + 15, WindowRect(mem_).top);

  // The option off: pane 2 shows nothing (and still hides the other window).
  regOptions.SetOptionBOOL(L"StatusBarShowMemPerf", FALSE);
  SendMessageW(mem_, WM_TIMER, larkon::kTimerPerfHide, 0);  // the cursor has not moved
  EXPECT_TRUE(IsWindowVisible(mem_));
  g_cursor = {900, 900};
  SendMessageW(mem_, WM_TIMER, larkon::kTimerPerfHide, 0);
  EXPECT_FALSE(IsWindowVisible(mem_));
  HoverPane(2);
  EXPECT_FALSE(IsWindowVisible(mem_));
}

TEST_F(StatusTraySpawn, APinnedWindowStaysAndIsNotMovedByLaterHovers) {
  Open();
  HoverPane(1);
  ASSERT_TRUE(IsWindowVisible(cpu_));
  EXPECT_EQ(0, GetWindowLongW(cpu_, GWL_STYLE) & WS_SYSMENU);
  SendMessageW(cpu_, WM_NCLBUTTONDOWN, HTNOWHERE, 0);  // a press that starts no drag
  EXPECT_NE(0, GetWindowLongW(cpu_, GWL_STYLE) & WS_SYSMENU);
  SetWindowPos(cpu_, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  g_cursor = {1000, 10};
  SendMessageW(cpu_, WM_TIMER, larkon::kTimerPerfHide, 0);
  EXPECT_TRUE(IsWindowVisible(cpu_));
  HoverPane(2);  // would hide an unpinned one
  HoverPane(1);
  EXPECT_TRUE(IsWindowVisible(cpu_));
  EXPECT_EQ(40, WindowRect(cpu_).left);
  EXPECT_EQ(50, WindowRect(cpu_).top);
  // Closing unpins and hides it; the next hover places it again.
  SendMessageW(cpu_, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindowVisible(cpu_));
  EXPECT_EQ(0, GetWindowLongW(cpu_, GWL_STYLE) & WS_SYSMENU);
  HoverPane(1);
  EXPECT_TRUE(IsWindowVisible(cpu_));
  EXPECT_EQ(PaneScreen(1).left, WindowRect(cpu_).left);
}

TEST_F(StatusTraySpawn, PaneMenusAtTheirPanesAndTheirCommands) {
  larkon::g_fullAccess = FALSE;
  Open();
  HoverPane(1);
  ASSERT_TRUE(IsWindowVisible(cpu_));
  g_menuChoice = IDM_STATUS_CPU_WINDOW;
  ClickPane(1);
  ASSERT_EQ(1u, g_menus.size());
  EXPECT_FALSE(IsWindowVisible(cpu_));  // hidden while its menu is open
  EXPECT_EQ(PaneScreen(1).left, g_menus[0].at.x);
  EXPECT_EQ(PaneScreen(1).bottom, g_menus[0].at.y);
  ASSERT_EQ(3u, g_menus[0].items.size());
  EXPECT_EQ(L"Show CPU Performance Graph", g_menus[0].items[0].text);
  EXPECT_TRUE(g_menus[0].items[0].state & MF_CHECKED);
  EXPECT_EQ(L"Launch LoadSentry", g_menus[0].items[2].text);
  EXPECT_EQ(UINT(IDM_LOADSENTRY), g_menus[0].defaultId);
  // The chosen command turned the option off; the window shows no more there.
  EXPECT_FALSE(regOptions.GetOptionBOOL(L"StatusBarShowCPUPerf", TRUE));
  HoverPane(1);
  EXPECT_FALSE(IsWindowVisible(cpu_));
  // The menu-open flag is cleared again: with the option back on, it shows.
  SendMessageW(dlg_, WM_COMMAND, IDM_STATUS_CPU_WINDOW, 0);
  HoverPane(1);
  EXPECT_TRUE(IsWindowVisible(cpu_));

  g_menuChoice = 0;  // dismissed: nothing is sent
  ClickPane(2);
  ASSERT_EQ(2u, g_menus.size());
  EXPECT_EQ(L"Show Memory Usage Graph", g_menus[1].items[0].text);
  EXPECT_EQ(L"Launch HeapSentry", g_menus[1].items[2].text);
  EXPECT_TRUE(regOptions.GetOptionBOOL(L"StatusBarShowMemPerf", TRUE));

  g_menuChoice = IDM_REQUEST_ELEVATION;
  ClickPane(3);
  ASSERT_EQ(3u, g_menus.size());
  ASSERT_EQ(3u, g_menus[2].items.size());
  EXPECT_EQ(L"Request Elevation at Startup", g_menus[2].items[0].text);
  EXPECT_FALSE(g_menus[2].items[0].state & MF_CHECKED);
  EXPECT_EQ(L"Options...", g_menus[2].items[2].text);
  EXPECT_EQ(UINT(IDM_LIMITED_OPTIONS), g_menus[2].defaultId);
  EXPECT_TRUE(regOptions.GetOptionBOOL(L"RequestElevation", FALSE));
  EXPECT_EQ(PaneScreen(3).left, g_menus[2].at.x);
}

TEST_F(StatusTraySpawn, TheLimitedAccessBalloonGoesAtTheFirstOfTimerDeactivationOrClick) {
  larkon::g_fullAccess = FALSE;
  for (int way = 0; way < 3; ++way) {
    // The display is shared with other test programs: a window of theirs that
    // takes the activation is a real deactivation, and the balloon rightly goes
    // before this test's own way is tried. Such a start is taken again.
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
      Open();
      larkon::_STATUSBAR* b = larkon::g_mainWindow.statusBar;
      ASSERT_NE(nullptr, b->tooltip);
      shown = IsWindowVisible(b->tooltip) != FALSE;
      if (!shown) {
        EXPECT_FALSE(b->balloon) << way;  // gone by a real deactivation: for good
        Close();
      }
    }
    ASSERT_TRUE(shown) << way;
    larkon::_STATUSBAR* b = larkon::g_mainWindow.statusBar;
    EXPECT_NE(0, SendMessageW(bar_, SB_GETICON, 3, 0));
    if (way == 0) SendMessageW(dlg_, WM_TIMER, larkon::kTimerBalloonOff, 0);
    if (way == 1) SendMessageW(dlg_, WM_ACTIVATEAPP, FALSE, 0);
    if (way == 2) ClickPane(3);
    EXPECT_FALSE(IsWindowVisible(b->tooltip)) << way;
    EXPECT_FALSE(b->balloon) << way;
    Close();
  }
  larkon::g_fullAccess = TRUE;
  g_menus.clear();
  Open();
  EXPECT_EQ(nullptr, larkon::g_mainWindow.statusBar->tooltip);
  EXPECT_EQ(0, SendMessageW(bar_, SB_GETICON, 3, 0));
  // With full access the pane's menu has only the elevation choice.
  ClickPane(3);
  ASSERT_EQ(1u, g_menus.size());
  ASSERT_EQ(1u, g_menus[0].items.size());
  EXPECT_EQ(UINT(IDM_REQUEST_ELEVATION), g_menus[0].items[0].id);
}

TEST_F(StatusTraySpawn, TheLimitedAccessDialogRestartsElevatedOrSaysItCouldNot) {
  larkon::g_fullAccess = FALSE;
  Open();
  // The shell refuses: the box with the reason; the dialog then closes.
  g_elevatedResult = 5;
  g_press = {IDOK, IDCANCEL};
  SendMessageW(dlg_, WM_COMMAND, IDM_LIMITED_OPTIONS, 0);
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_EQ(L"Larkspan could not be launched with administrative access.", g_boxes[0]);
  EXPECT_TRUE(IsWindow(dlg_));
  // The check box shows and writes the stored choice.
  EXPECT_FALSE(g_checkedAtStart);
  g_press = {IDC_LIMITED_CHECK, IDCANCEL};
  SendMessageW(dlg_, WM_COMMAND, IDM_LIMITED_OPTIONS, 0);
  EXPECT_TRUE(regOptions.GetOptionBOOL(L"RequestElevation", FALSE));
  g_press = {IDCANCEL};
  SendMessageW(dlg_, WM_COMMAND, IDM_LIMITED_OPTIONS, 0);
  EXPECT_TRUE(g_checkedAtStart);
  // The shell accepts: the program's own module is started and this one quits.
  g_elevatedResult = 33;
  g_press = {IDOK, IDCANCEL};
  PostMessageW(dlg_, WM_COMMAND, IDM_LIMITED_OPTIONS, 0);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread_, 30000));
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  EXPECT_EQ(self, g_elevatedFile);
  EXPECT_EQ(1u, g_boxes.size());
}

TEST_F(StatusTraySpawn, TheTrayIconChangesOnlyWithTheLoadStep) {
  HWND owner = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  larkon::_TRAY tray = {};
  larkon::SetUpTray(&tray, owner);
  std::vector<NOTIFYCALL> calls = Notified(owner);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(DWORD(NIM_ADD), calls[0].message);
  EXPECT_EQ(tray.program, calls[0].icon);
  // From no step yet, 5, 7, 15, 15 and 100 % are three changes.
  ClearNotified();
  for (DWORD percent : {5u, 7u, 15u, 15u, 100u}) larkon::SetTrayCpuStep(&tray, larkon::CpuLoadStep(percent));
  calls = Notified(owner);
  ASSERT_EQ(3u, calls.size());
  for (const auto& c : calls) EXPECT_EQ(DWORD(NIM_MODIFY), c.message);
  EXPECT_EQ(tray.images[0], calls[0].icon);
  EXPECT_EQ(tray.images[1], calls[1].icon);
  EXPECT_EQ(tray.images[10], calls[2].icon);
  // A removed icon is never changed; an add later shows the current step.
  larkon::DeleteTray(&tray);
  ClearNotified();
  larkon::SetTrayCpuStep(&tray, 3);
  EXPECT_TRUE(Notified(owner).empty());
  tray.window = owner;
  larkon::TrayTaskbarCreated(&tray);
  calls = Notified(owner);
  ASSERT_EQ(1, CountOf(calls, NIM_ADD));
  EXPECT_EQ(tray.images[3], calls[0].icon);
  larkon::DeleteTray(&tray);
  larkon::FreeTrayImages(&tray);
  DestroyWindow(owner);
}

TEST_F(StatusTraySpawn, TheTrayIconComesBackWithTheShellAndGoesAtTheClose) {
  Open();
  larkon::_TRAY& tray = larkon::g_tray;
  ASSERT_EQ(1, CountOf(Notified(dlg_), NIM_ADD));
  // The shell starts again: the icon is added anew.
  ClearNotified();
  SendMessageW(dlg_, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  std::vector<NOTIFYCALL> calls = Notified(dlg_);
  EXPECT_EQ(1, CountOf(calls, NIM_DELETE));
  EXPECT_EQ(1, CountOf(calls, NIM_ADD));
  // Not when the icon is not to be shown.
  regOptions.SetOptionBOOL(L"ShowTrayIcon", FALSE);
  ClearNotified();
  SendMessageW(dlg_, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_EQ(0, CountOf(Notified(dlg_), NIM_ADD));
  regOptions.SetOptionBOOL(L"ShowTrayIcon", TRUE);
  SendMessageW(dlg_, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);

  // At the close the icon goes, and nothing changes it afterwards.
  ClearNotified();
  SendMessageW(dlg_, WM_COMMAND, IDM_RATE_100MS, 0);
  Close();
  calls = Notified(dlg_);
  int deleted = -1;
  for (int i = 0; i < int(calls.size()); ++i)
    if (calls[i].message == NIM_DELETE) deleted = i;
  ASSERT_GE(deleted, 0);
  for (int i = deleted + 1; i < int(calls.size()); ++i) EXPECT_NE(DWORD(NIM_MODIFY), calls[i].message);
  EXPECT_EQ(nullptr, tray.images[0]);  // destroyed once the worker had ended
}

TEST_F(StatusTraySpawn, TrayEventsAndItsMenuInBothLanguages) {
  Open();
  // Resting on the icon shows the CPU window by the taskbar.
  Tray(WM_MOUSEMOVE);
  EXPECT_TRUE(IsWindowVisible(cpu_));
  g_cursor = {600, 600};
  SendMessageW(cpu_, WM_TIMER, larkon::kTimerPerfHide, 0);
  ASSERT_FALSE(IsWindowVisible(cpu_));
  // Not with "ShowTrayPerfWnd" off; the double click still toggles the window.
  regOptions.SetOptionBOOL(L"ShowTrayPerfWnd", FALSE);
  Tray(WM_MOUSEMOVE);
  EXPECT_FALSE(IsWindowVisible(cpu_));
  Tray(WM_LBUTTONDBLCLK);
  EXPECT_FALSE(IsWindowVisible(dlg_));
  Tray(WM_LBUTTONDBLCLK);
  EXPECT_TRUE(IsWindowVisible(dlg_));

  g_menuChoice = IDM_TRAY_PERF_WINDOW;
  Tray(WM_RBUTTONUP);
  ASSERT_EQ(1u, g_menus.size());
  const std::vector<MENUITEM_>& m = g_menus[0].items;
  ASSERT_EQ(6u, m.size());
  EXPECT_EQ(L"Hide Larkspan", m[0].text);
  EXPECT_EQ(UINT(IDM_SHOW_HIDE), g_menus[0].defaultId);
  EXPECT_EQ(L"Show Performance Graph", m[2].text);
  EXPECT_FALSE(m[2].state & MF_CHECKED);
  EXPECT_EQ(UINT(IDM_TOPMOST), m[3].id);
  EXPECT_EQ(L"Exit Larkspan", m[5].text);
  EXPECT_EQ(UINT(IDM_CLOSE), m[5].id);
  EXPECT_EQ(600, g_menus[0].at.x);  // at the cursor
  EXPECT_TRUE(regOptions.GetOptionBOOL(L"ShowTrayPerfWnd", FALSE));
  // The menu-open flag went with the menu.
  Tray(WM_MOUSEMOVE);
  EXPECT_TRUE(IsWindowVisible(cpu_));

  // German, with the window hidden and topmost.
  Close();
  ReloadLanguage(1031);
  quarl::SetCurrentLangID(1031);
  regOptions.SetOptionBOOL(L"Topmost", TRUE);
  Open();
  ShowWindow(dlg_, SW_HIDE);
  g_menuChoice = 0;
  Tray(WM_RBUTTONUP);
  ASSERT_EQ(2u, g_menus.size());
  const std::vector<MENUITEM_>& g = g_menus[1].items;
  ASSERT_EQ(6u, g.size());
  EXPECT_EQ(L"Larkspan anzeigen", g[0].text);
  EXPECT_EQ(L"Leistungsdiagramm anzeigen", g[2].text);
  EXPECT_TRUE(g[2].state & MF_CHECKED);
  EXPECT_EQ(L"Larkspan im &Vordergrund halten", g[3].text);
  EXPECT_TRUE(g[3].state & MF_CHECKED);
  EXPECT_EQ(L"Larkspan beenden", g[5].text);
  ClickPane(1);
  ASSERT_EQ(3u, g_menus.size());
  EXPECT_EQ(L"CPU Performance Diagramm anzeigen", g_menus[2].items[0].text);
  EXPECT_EQ(L"LoadSentry starten", g_menus[2].items[2].text);
  wchar_t caption[128] = L"";
  GetWindowTextW(mem_, caption, 128);
  EXPECT_STREQ(L"Verlauf der Speicherauslastung", caption);
}

}  // namespace

namespace {

TEST_F(StatusTraySpawn, WithoutVisualStylesTheWindowsAreTranslucentAndFramelessAtTheirClientSize) {
  Open();
  RECT themed;
  GetClientRect(cpu_, &themed);
  EXPECT_NE(0, GetWindowLongW(cpu_, GWL_STYLE) & WS_CAPTION);
  EXPECT_EQ(0, GetWindowLongW(cpu_, GWL_EXSTYLE) & WS_EX_LAYERED);
  Close();

  quarl::SetThemeActiveOverride(0);
  Open();
  for (HWND w : {cpu_, mem_}) {
    EXPECT_EQ(0, GetWindowLongW(w, GWL_STYLE) & WS_CAPTION);
    EXPECT_NE(0, GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, &flags));
    EXPECT_EQ(192, alpha);
    EXPECT_TRUE(flags & LWA_ALPHA);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(themed.right, client.right);
    EXPECT_EQ(themed.bottom, client.bottom);
  }
  // By the taskbar: 8 pixels from the right and 6 above the work area's bottom.
  Tray(WM_MOUSEMOVE);
  ASSERT_TRUE(IsWindowVisible(cpu_));
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(work.right - 8, WindowRect(cpu_).right);
  EXPECT_EQ(work.bottom - 6, WindowRect(cpu_).bottom);
}

}  // namespace
