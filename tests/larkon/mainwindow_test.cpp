// The main window run in this test program, on its own thread as in the
// program, over the live process list of the test session.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <functional>
#include <string>
#include <vector>

#include "larkon/inspect/propertieswindow.h"
#include "larkon/shell/mainthreads.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/systemdata.h"
#include "larkon/shell/panelrules.h"
#include "larkon/shell/taskpanel.h"
#include "larkon/shell/inspectopener.h"
#include "larkon/shell/processnotes.h"
#include "larkon/shell/processwindows.h"
#include "kinetra/procctl.h"
#include "quarl/fatalerror.h"
#include "quarl/quarl_seams.h"
#include "quarl/language.h"
#include "quarl/quarl_seams.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"
#include "resources/quarl86_ids.h"
#include "tests/common/testutil.h"
#include "tests/larkon/programfixture.h"

namespace {

int IdleChild(const wchar_t*) {
  Sleep(INFINITE);  // ended by the test that started it
  return 0;
}
testutil::ChildRole idleRole(L"larkon_idle", IdleChild);

DWORD WINAPI MainThread(LPVOID) { return larkon::RunMainWindow(SW_SHOWNORMAL); }

// Signalled on the window's thread at the end of every refresh of its views.
HANDLE g_refreshed;

using testutil::OnWindowThread;

// The same as OnWindowThread for a function that does not return while the
// test goes on: sent without waiting, the hook stays until the test removes it.
std::function<void()> g_onWindowThread;
LRESULT CALLBACK RunMarked(int code, WPARAM wp, LPARAM lp) {
  auto msg = reinterpret_cast<const CWPSTRUCT*>(lp);
  if (code == HC_ACTION && msg->message == WM_NULL && msg->lParam == 0x4C4D && g_onWindowThread) g_onWindowThread();
  return CallNextHookEx(nullptr, code, wp, lp);
}

class MainWindowSpawn : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_mainwindow_test", 1033);
    quarl::SetCurrentLangID(1033);
    // A slow rate unless a test wants another: a refresh then never comes by
    // surprise in the middle of what a test does.
    regOptions.SetOptionDWORD(L"UpdateInterval", 3000);
    g_refreshed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    env_ = larkon::RealMainWindowEnv();
    env_.refreshed = [] { SetEvent(g_refreshed); };
  }
  void TearDown() override {
    Close();
    larkon::SetMainWindowEnv(nullptr);
    larkon::g_perfSource = nullptr;
    if (g_refreshed) CloseHandle(g_refreshed);
    g_refreshed = nullptr;
    ProgramFixture::TearDown();
  }

  // Opens the main window with the stored options and env_, as the program does
  // after its start-up, and waits for its first refresh.
  void Open() {
    larkon::InitProcessList();
    ASSERT_TRUE(larkon::SetUpSystemGraphs(&larkon::g_sysPerf, &larkon::g_cpuGraph, &larkon::g_memGraph));
    larkon::g_perfSource = kinetra::GetGlobalLoadGaugeSourcePtr();
    larkon::SetMainWindowEnv(&env_);
    ResetEvent(g_refreshed);
    thread_ = CreateThread(nullptr, 0, MainThread, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, thread_);
    // The worker's first refresh comes once the window is set up and shown.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_refreshed, 60000));
    dlg_ = larkon::g_mainWindow.window;
    ASSERT_TRUE(IsWindow(dlg_));
    list_ = GetDlgItem(dlg_, IDC_PROCESS_LIST);
  }
  // Closes it the way the menu does; the exit code of its thread.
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

  // Waits for the first refresh that begins after now: the change just made on
  // this thread may have come in the middle of a refresh.
  bool NextRefresh() {
    ResetEvent(g_refreshed);
    return WaitForSingleObject(g_refreshed, 30000) == WAIT_OBJECT_0 &&
           WaitForSingleObject(g_refreshed, 30000) == WAIT_OBJECT_0;
  }
  // Waits for one refresh after a change the window made on its own thread
  // (a command sent to it): none can have been running meanwhile.
  bool RefreshAfterCommand() {
    ResetEvent(g_refreshed);
    return WaitForSingleObject(g_refreshed, 30000) == WAIT_OBJECT_0;
  }
  // Waits for refreshes until the test holds or `most` of them have passed.
  template <typename Pred>
  bool WithinRefreshes(int most, Pred holds) {
    ResetEvent(g_refreshed);  // a refresh that ended before the change says nothing
    for (int i = 0; i < most; ++i) {
      if (WaitForSingleObject(g_refreshed, 30000) != WAIT_OBJECT_0) return false;
      if (holds()) return true;
    }
    return false;
  }
  void SetRate(UINT command) { SendMessageW(dlg_, WM_COMMAND, command, 0); }
  DWORD WindowThreadId() { return GetWindowThreadProcessId(dlg_, nullptr); }
  std::wstring ViewTitle(int position) {
    wchar_t text[128] = L"";
    GetMenuStringW(GetSubMenu(GetMenu(dlg_), 1), UINT(position), text, 128, MF_BYPOSITION);
    return text;
  }

  int RowOf(DWORD pid) {
    LVFINDINFOW find = {};
    find.flags = LVFI_PARAM;
    find.lParam = LPARAM(pid);
    return int(SendMessageW(list_, LVM_FINDITEMW, WPARAM(-1), reinterpret_cast<LPARAM>(&find)));
  }
  // The rows as one refresh left them.
  std::vector<DWORD> RowPids() {
    std::vector<DWORD> pids;
    HWND list = list_;
    OnWindowThread(dlg_, [&pids, list] {
      int n = ListView_GetItemCount(list);
      for (int i = 0; i < n; ++i) {
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        ListView_GetItem(list, &item);
        pids.push_back(DWORD(item.lParam));
      }
    });
    return pids;
  }
  std::wstring CellOf(int row, int column) {
    wchar_t buf[600] = L"";
    ListView_GetItemText(list_, row, column, buf, 600);
    return buf;
  }
  UINT CheckedIn(int viewPosition) {
    HMENU sub = GetSubMenu(GetSubMenu(GetMenu(dlg_), 1), viewPosition);
    for (int i = 0; sub && i < GetMenuItemCount(sub); ++i)
      if (GetMenuState(sub, UINT(i), MF_BYPOSITION) & MF_CHECKED) return GetMenuItemID(sub, i);
    return 0;
  }
  bool Checked(int viewPosition, UINT command) {
    HMENU sub = GetSubMenu(GetSubMenu(GetMenu(dlg_), 1), viewPosition);
    return sub && (GetMenuState(sub, command, MF_BYCOMMAND) & MF_CHECKED) != 0;
  }
  void ClickColumn(int column) {
    NMLISTVIEW click = {};
    click.hdr.hwndFrom = list_;
    click.hdr.idFrom = IDC_PROCESS_LIST;
    click.hdr.code = LVN_COLUMNCLICK;
    click.iItem = -1;
    click.iSubItem = column;
    SendMessageW(dlg_, WM_NOTIFY, IDC_PROCESS_LIST, reinterpret_cast<LPARAM>(&click));
  }
  // What a click on the process's row does to the control: the mark, then the
  // selection (the control tells the window, as it does for a click). The row
  // is found and picked between two refreshes: the test programs running beside
  // this one start and end processes, and each moves the rows.
  void PickProcess(DWORD pid) {
    HWND list = list_;
    OnWindowThread(dlg_, [list, pid] {
      LVFINDINFOW find = {};
      find.flags = LVFI_PARAM;
      find.lParam = LPARAM(pid);
      const int row = int(SendMessageW(list, LVM_FINDITEMW, WPARAM(-1), reinterpret_cast<LPARAM>(&find)));
      ListView_SetSelectionMark(list, row);
      ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    });
  }

  larkon::MAINWINDOW_ENV env_ = {};
  HANDLE thread_ = nullptr;
  HWND dlg_ = nullptr, list_ = nullptr;
};

TEST_F(MainWindowSpawn, StoredRateIsInForceAndTheRateCommandsSetEveryInterval) {
  Open();
  EXPECT_EQ(3000u, larkon::g_mainWindow.refreshInterval);
  EXPECT_EQ(UINT(IDM_RATE_3S), CheckedIn(1));
  SetRate(IDM_RATE_100MS);
  EXPECT_EQ(100u, larkon::g_mainWindow.refreshInterval);
  EXPECT_EQ(UINT(IDM_RATE_100MS), CheckedIn(1));
  EXPECT_EQ(100u, larkon::g_processList.GetUpdateInterval());
  EXPECT_EQ(UINT(IDM_SORT_TREE), CheckedIn(0));  // the default sort: the tree
}

TEST_F(MainWindowSpawn, ChildrenAppearAndVanishWithinARefresh) {
  Open();
  SetRate(IDM_RATE_100MS);
  // A refresh that begins after a child started shows it: at most the second
  // one from now (the first may have begun before).
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_idle"));
  EXPECT_TRUE(WithinRefreshes(2, [&] { return RowOf(child.Pid()) >= 0; })) << child.Pid();
  int row = RowOf(child.Pid());
  ASSERT_GE(row, 0);
  EXPECT_EQ(std::to_wstring(child.Pid()), CellOf(row, 7));
  // A process caught while it starts may have no image name in the snapshot yet;
  // its row takes the name at a later refresh.
  const std::wstring name = testutil::BuildFileName(L"larkon_tests.exe");
  EXPECT_TRUE(WithinRefreshes(3, [&] { return _wcsicmp(CellOf(RowOf(child.Pid()), 0).c_str(), name.c_str()) == 0; }))
      << CellOf(RowOf(child.Pid()), 0).c_str();

  TerminateProcess(child.Handle(), 1);
  child.WaitExit(30000);
  EXPECT_TRUE(WithinRefreshes(2, [&] { return RowOf(child.Pid()) < 0; }));
}

TEST_F(MainWindowSpawn, EveryRefreshCycleFeedsTheSystemGraphs) {
  Open();  // its graphs set up afresh, and the first cycle done
  const DWORD now = GetTickCount();
  const DWORD physical = larkon::g_memGraph.GetDataPoint(now, 0);
  EXPECT_GT(physical, 0u);
  EXPECT_LT(physical, larkon::g_sysPerf.GetPhysicalMemoryTotalKB());
  EXPECT_GT(larkon::g_memGraph.GetDataPoint(now, 1), 0u);
  // Each later cycle adds its own point.
  SetRate(IDM_RATE_100MS);
  ASSERT_TRUE(NextRefresh());
  EXPECT_GT(larkon::g_memGraph.GetDataPoint(GetTickCount(), 0), 0u);
  EXPECT_EQ(physical, larkon::g_memGraph.GetDataPoint(now, 0));
}

TEST_F(MainWindowSpawn, ColumnClicksAndSortCommands) {
  Open();
  SetRate(IDM_RATE_100MS);
  // The process ID header sorts ascending, a second click descending. A sort
  // change that meets a running pass leaves the sort to the refresh after it.
  ClickColumn(7);
  EXPECT_EQ(8u, larkon::g_mainWindow.listView.sortMode);
  EXPECT_EQ(UINT(IDM_SORT_PID), CheckedIn(0));
  EXPECT_FALSE(Checked(0, IDM_SORT_REVERSE));
  ASSERT_TRUE(RefreshAfterCommand());
  std::vector<DWORD> pids = RowPids();
  ASSERT_GE(pids.size(), 2u);
  for (size_t i = 1; i < pids.size(); ++i) EXPECT_LT(pids[i - 1], pids[i]);
  ClickColumn(7);
  EXPECT_TRUE(larkon::g_mainWindow.listView.reverse);
  EXPECT_TRUE(Checked(0, IDM_SORT_REVERSE));
  ASSERT_TRUE(RefreshAfterCommand());
  pids = RowPids();
  for (size_t i = 1; i < pids.size(); ++i) EXPECT_GT(pids[i - 1], pids[i]);
  // The I/O column sorts nothing.
  ClickColumn(2);
  EXPECT_EQ(8u, larkon::g_mainWindow.listView.sortMode);
  SendMessageW(dlg_, WM_COMMAND, IDM_SORT_NAME, 0);
  EXPECT_EQ(2u, larkon::g_mainWindow.listView.sortMode);
  EXPECT_TRUE(larkon::g_mainWindow.listView.reverse);  // a menu sort keeps the flag
}

TEST_F(MainWindowSpawn, TheSelectionStaysOnAnEndedProcessUntilTheUserPicksAgain) {
  regOptions.SetOptionDWORD(L"TaskListSortMode", 8);  // by process ID
  Open();
  SetRate(IDM_RATE_100MS);
  testutil::Child first, second;
  ASSERT_TRUE(first.Start(L"larkon_idle"));
  ASSERT_TRUE(second.Start(L"larkon_idle"));
  ASSERT_TRUE(WithinRefreshes(3, [&] { return RowOf(first.Pid()) >= 0 && RowOf(second.Pid()) >= 0; }));
  // The lower process ID is picked: the other child's row comes after it, so
  // some row moves up into the ended one's place.
  const bool firstLower = first.Pid() < second.Pid();
  testutil::Child& picked = firstLower ? first : second;
  testutil::Child& other = firstLower ? second : first;
  PickProcess(picked.Pid());
  EXPECT_EQ(picked.Pid(), larkon::g_mainWindow.selectedProcess);
  EXPECT_EQ(picked.Pid(), larkon::FindSelectedProcess(&larkon::g_mainWindow));

  // Rows moving keep the selection: the reverse order puts other rows above it.
  ClickColumn(7);
  ASSERT_TRUE(RefreshAfterCommand());
  EXPECT_EQ(picked.Pid(), larkon::g_mainWindow.selectedProcess);
  int row = -2, mark = -3;  // read together, between two refreshes
  OnWindowThread(dlg_, [&] { row = RowOf(picked.Pid()), mark = ListView_GetSelectionMark(list_); });
  EXPECT_EQ(row, mark);
  ClickColumn(7);
  ASSERT_TRUE(RefreshAfterCommand());
  ASSERT_LT(RowOf(picked.Pid()), RowOf(other.Pid()));

  TerminateProcess(picked.Handle(), 1);
  picked.WaitExit(30000);
  ASSERT_TRUE(WithinRefreshes(3, [&] { return RowOf(picked.Pid()) < 0; }));
  // The ended process is still the selection, and commands find no process.
  EXPECT_EQ(picked.Pid(), larkon::g_mainWindow.selectedProcess);
  EXPECT_TRUE(larkon::g_mainWindow.selectionEnded);
  EXPECT_EQ(larkon::kNoProcess, larkon::FindSelectedProcess(&larkon::g_mainWindow));
  EXPECT_EQ(-1, ListView_GetNextItem(list_, -1, LVNI_SELECTED));  // no row stands for it
  // Further refreshes and list notifications leave it so.
  ASSERT_TRUE(NextRefresh());
  SendMessageW(list_, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(picked.Pid(), larkon::g_mainWindow.selectedProcess);
  EXPECT_EQ(larkon::kNoProcess, larkon::FindSelectedProcess(&larkon::g_mainWindow));

  // Until the user picks a row.
  PickProcess(other.Pid());
  EXPECT_FALSE(larkon::g_mainWindow.selectionEnded);
  EXPECT_EQ(other.Pid(), larkon::g_mainWindow.selectedProcess);
  EXPECT_EQ(other.Pid(), larkon::FindSelectedProcess(&larkon::g_mainWindow));
}

TEST_F(MainWindowSpawn, ARefreshThatCannotReadTheListLeavesEveryRow) {
  Open();
  SetRate(IDM_RATE_100MS);
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_idle"));
  ASSERT_TRUE(WithinRefreshes(3, [&] { return RowOf(child.Pid()) >= 0; }));
  PickProcess(child.Pid());

  // While the list's readers time out, the child ends: the passes go on and drop
  // it, but the view cannot read the list. The rows are taken once a refresh
  // has come after the list became unreadable: one that had read it before may
  // still be writing rows (other programs' processes come and go meanwhile).
  larkon::g_processList.SetReadOnly(TRUE);
  const bool settled = NextRefresh();
  const std::vector<DWORD> before = RowPids();
  TerminateProcess(child.Handle(), 1);
  child.WaitExit(30000);
  const bool refreshed = NextRefresh();
  const std::vector<DWORD> during = RowPids();
  const DWORD selected = larkon::g_mainWindow.selectedProcess;
  const BOOL ended = larkon::g_mainWindow.selectionEnded;
  larkon::g_processList.SetReadOnly(FALSE);
  ASSERT_TRUE(settled);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(before, during);
  EXPECT_EQ(child.Pid(), selected);
  EXPECT_FALSE(ended);

  // Readable again: the row goes, the selection stays on the ended child.
  EXPECT_TRUE(WithinRefreshes(3, [&] { return RowOf(child.Pid()) < 0; }));
  EXPECT_EQ(child.Pid(), larkon::g_mainWindow.selectedProcess);
  EXPECT_EQ(larkon::kNoProcess, larkon::FindSelectedProcess(&larkon::g_mainWindow));
}

TEST_F(MainWindowSpawn, TopmostFollowersSizingAndTheStoredOptions) {
  Open();
  SetRate(IDM_RATE_100MS);
  SendMessageW(dlg_, WM_COMMAND, IDM_SORT_NAME, 0);
  SendMessageW(dlg_, WM_COMMAND, IDM_SORT_REVERSE, 0);

  // Topmost: the View menu item, a registered window and the main window follow.
  HWND follower = CreateWindowExW(0, L"STATIC", L"follower", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                  nullptr);
  HWND gone = CreateWindowExW(0, L"STATIC", L"gone", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  SendMessageW(dlg_, larkon::WM_PROPERTIES_OPENED, reinterpret_cast<WPARAM>(follower), 0);
  // One window reported open twice and closed once no longer follows.
  SendMessageW(dlg_, larkon::WM_PROPERTIES_OPENED, reinterpret_cast<WPARAM>(gone), 0);
  SendMessageW(dlg_, larkon::WM_PROPERTIES_OPENED, reinterpret_cast<WPARAM>(gone), 0);
  SendMessageW(dlg_, larkon::WM_PROPERTIES_CLOSED, reinterpret_cast<WPARAM>(gone), 0);
  SendMessageW(dlg_, WM_COMMAND, IDM_TOPMOST, 0);
  HMENU view = GetSubMenu(GetMenu(dlg_), 1);
  EXPECT_EQ(UINT(MF_CHECKED), GetMenuState(view, 3, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_TRUE(GetWindowLongW(dlg_, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(GetWindowLongW(follower, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(GetWindowLongW(gone, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // And back: the mark goes, the followers leave the top with the window.
  SendMessageW(dlg_, WM_COMMAND, IDM_TOPMOST, 0);
  EXPECT_EQ(0u, GetMenuState(view, 3, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_FALSE(GetWindowLongW(dlg_, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(GetWindowLongW(follower, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SendMessageW(dlg_, WM_COMMAND, IDM_TOPMOST, 0);
  EXPECT_TRUE(GetWindowLongW(follower, GWL_EXSTYLE) & WS_EX_TOPMOST);

  // Sizing below the minimum stops there.
  RECT small = {0, 0, 100, 100};
  SendMessageW(dlg_, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&small));
  EXPECT_EQ(350, small.right);
  EXPECT_EQ(300, small.bottom);

  // Closing stores what the commands set, and the column order as the user
  // dragged it.
  int dragged[13] = {3, 0, 1, 2, 12, 11, 10, 9, 8, 7, 6, 5, 4};
  ASSERT_TRUE(ListView_SetColumnOrderArray(list_, 13, dragged));
  EXPECT_EQ(0u, Close());
  EXPECT_EQ(2u, StoredDword(L"TaskListSortMode"));
  EXPECT_EQ(1u, StoredDword(L"TaskListSortReverse"));
  EXPECT_EQ(100u, StoredDword(L"UpdateInterval"));
  EXPECT_EQ(1u, StoredDword(L"Topmost"));
  int order[13] = {};
  DWORD size = sizeof order;
  EXPECT_EQ(ERROR_SUCCESS,
            RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), L"TaskListColumns", RRF_RT_REG_BINARY, nullptr, order, &size));
  for (int i = 0; i < 13; ++i) EXPECT_EQ(dragged[i], order[i]) << i;
  // The list view shared the process list's image list; its end leaves it alive.
  EXPECT_GE(ImageList_GetImageCount(larkon::g_processList.GetImageList()), 1);
  DestroyWindow(follower);
  DestroyWindow(gone);
}

TEST_F(MainWindowSpawn, TheEndOfTheSessionStoresTheOptionsAsClosingDoes) {
  Open();
  SendMessageW(dlg_, WM_COMMAND, IDM_SORT_MEMORY, 0);
  SetRate(IDM_RATE_250MS);
  // The system asks first; the process may be ended without another word.
  EXPECT_EQ(TRUE, SendMessageW(dlg_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
  EXPECT_EQ(4u, StoredDword(L"TaskListSortMode"));
  EXPECT_EQ(250u, StoredDword(L"UpdateInterval"));
  SendMessageW(dlg_, WM_COMMAND, IDM_SORT_REVERSE, 0);
  SetRate(IDM_RATE_500MS);
  SendMessageW(dlg_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(1u, StoredDword(L"TaskListSortReverse"));
  EXPECT_EQ(500u, StoredDword(L"UpdateInterval"));
  EXPECT_EQ(0u, StoredDword(L"Topmost"));
  DWORD size = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), L"TaskListColumns", RRF_RT_REG_BINARY,
                                        nullptr, nullptr, &size));
  EXPECT_EQ(52u, size);
  EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), L"MainWndPlacement", RRF_RT_REG_BINARY,
                                        nullptr, nullptr, &size));
  EXPECT_EQ(44u, size);
  EXPECT_TRUE(IsWindow(dlg_));  // the window itself stays until the system ends the process
}

TEST_F(MainWindowSpawn, TheStoredSortOrderAndTopmostStateComeBack) {
  regOptions.SetOptionDWORD(L"TaskListSortMode", 8);
  regOptions.SetOptionBOOL(L"TaskListSortReverse", TRUE);
  regOptions.SetOptionBOOL(L"Topmost", TRUE);
  Open();
  EXPECT_EQ(8u, larkon::g_mainWindow.listView.sortMode);
  EXPECT_TRUE(larkon::g_mainWindow.listView.reverse);
  EXPECT_EQ(UINT(IDM_SORT_PID), CheckedIn(0));
  EXPECT_TRUE(Checked(0, IDM_SORT_REVERSE));
  EXPECT_TRUE(GetWindowLongW(dlg_, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(UINT(MF_CHECKED), GetMenuState(GetSubMenu(GetMenu(dlg_), 1), 3, MF_BYPOSITION) & MF_CHECKED);
  std::vector<DWORD> pids = RowPids();
  ASSERT_GE(pids.size(), 2u);
  for (size_t i = 1; i < pids.size(); ++i) EXPECT_GT(pids[i - 1], pids[i]);
}

TEST_F(MainWindowSpawn, ASortChangeDuringAPassLeavesTheSortToTheRefreshAfterIt) {
  regOptions.SetOptionDWORD(L"TaskListSortMode", 8);
  regOptions.SetOptionBOOL(L"TaskListSortReverse", TRUE);
  Open();
  // Right after a refresh the worker waits the whole interval (3 s) before its
  // next pass: a pass held off now is this test's, and no refresh is under way.
  ASSERT_TRUE(RefreshAfterCommand());
  larkon::g_processList.HoldPasses();
  NMLISTVIEW click = {};
  click.hdr.hwndFrom = list_;
  click.hdr.idFrom = IDC_PROCESS_LIST;
  click.hdr.code = LVN_COLUMNCLICK;
  click.iSubItem = 7;  // the same mode again: ascending now
  DWORD_PTR result = 0;
  const bool answered = SendMessageTimeoutW(dlg_, WM_NOTIFY, IDC_PROCESS_LIST, reinterpret_cast<LPARAM>(&click),
                                            SMTO_NORMAL, 10000, &result) != 0;
  // (A window that waits for the pass cannot be asked for its rows meanwhile.)
  std::vector<DWORD> during;
  if (answered) during = RowPids();
  larkon::g_processList.ReleasePasses();
  // The window did not wait for the pass, took the new order at once and left
  // the rows alone meanwhile.
  ASSERT_TRUE(answered);
  EXPECT_FALSE(larkon::g_mainWindow.listView.reverse);
  EXPECT_FALSE(Checked(0, IDM_SORT_REVERSE));
  ASSERT_GE(during.size(), 2u);
  for (size_t i = 1; i < during.size(); ++i) EXPECT_GT(during[i - 1], during[i]);
  // The refresh after the pass sorts.
  ASSERT_TRUE(RefreshAfterCommand());
  const std::vector<DWORD> after = RowPids();
  for (size_t i = 1; i < after.size(); ++i) EXPECT_LT(after[i - 1], after[i]);
}

TEST_F(MainWindowSpawn, TheRateGoesToThePerformanceSourceAndTheProcessList) {
  Open();
  ASSERT_NE(nullptr, larkon::g_perfSource);
  SetRate(IDM_RATE_250MS);
  EXPECT_EQ(250u, larkon::g_perfSource->GetUpdateInterval());
  EXPECT_EQ(125u, larkon::g_perfSource->GetHPUpdateInterval());
  EXPECT_EQ(250u, larkon::g_processList.GetUpdateInterval());
  SetRate(IDM_RATE_3S);
  EXPECT_EQ(3000u, larkon::g_perfSource->GetUpdateInterval());
  EXPECT_EQ(1500u, larkon::g_perfSource->GetHPUpdateInterval());
}

TEST_F(MainWindowSpawn, BlankZeroIsReadAtEveryRefresh) {
  Open();
  SetRate(IDM_RATE_100MS);
  testutil::Child child;  // an idle process: no transfers
  ASSERT_TRUE(child.Start(L"larkon_idle"));
  ASSERT_TRUE(WithinRefreshes(3, [&] { return RowOf(child.Pid()) >= 0; }));
  auto io = [&] { return CellOf(RowOf(child.Pid()), 2); };
  EXPECT_EQ(L"", io());
  regOptions.SetOptionBOOL(L"BlankZero", FALSE);
  EXPECT_TRUE(WithinRefreshes(3, [&] { return io() == L"0 KB/s"; })) << io();
  regOptions.SetOptionBOOL(L"BlankZero", TRUE);
  EXPECT_TRUE(WithinRefreshes(3, [&] { return io().empty(); })) << io();
}

TEST_F(MainWindowSpawn, TheListFollowsTheWindowsSizeAndAMinimisedWindowMayHide) {
  Open();
  const larkon::TASKPANEL& panel = larkon::GetTaskPanel();
  ASSERT_NE(nullptr, panel.container);
  RECT frame, client;
  GetWindowRect(dlg_, &frame);
  GetClientRect(dlg_, &client);
  const LONG extraX = (frame.right - frame.left) - client.right, extraY = (frame.bottom - frame.top) - client.bottom;
  // Client sizes: wide, exactly 600, one pixel narrower, and too low for the panel.
  for (SIZE size : {SIZE{1000, 600}, SIZE{600, 600}, SIZE{599, 600}, SIZE{700, 400}}) {
    SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
    SetWindowPos(dlg_, nullptr, 0, 0, size.cx + extraX, size.cy + extraY, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(dlg_, &client);
    ASSERT_EQ(size.cx, client.right);
    RECT toolbar;
    GetWindowRect(GetDlgItem(dlg_, IDC_TOOLBAR), &toolbar);
    const larkon::MAINLAYOUT want = larkon::ComputeMainLayout(client, toolbar.bottom - toolbar.top);
    RECT got;
    GetWindowRect(list_, &got);
    MapWindowPoints(nullptr, dlg_, reinterpret_cast<POINT*>(&got), 2);
    EXPECT_EQ(want.list.x, got.left);
    EXPECT_EQ(want.list.y, got.top);
    EXPECT_EQ(want.list.cx, got.right - got.left);
    EXPECT_EQ(want.list.cy, got.bottom - got.top);
    EXPECT_EQ(want.showPanel, IsWindowVisible(panel.container) != 0);
    EXPECT_EQ(want.showPanelRight, IsWindowVisible(panel.notebook) != 0);
    if (!want.showPanel) continue;
    GetWindowRect(panel.container, &got);
    MapWindowPoints(nullptr, dlg_, reinterpret_cast<POINT*>(&got), 2);
    EXPECT_EQ(want.panel.x, got.left);
    EXPECT_EQ(want.panel.y, got.top);
    EXPECT_EQ(want.panel.cx, got.right - got.left);
    // The summary and the notebook share the container by its own rule.
    const larkon::PANELLAYOUT parts = larkon::ComputePanelLayout(want.panel.cx, want.panel.cy);
    GetWindowRect(panel.summary, &got);
    EXPECT_EQ(parts.summary.cx, got.right - got.left);
    GetWindowRect(panel.notebook, &got);
    MapWindowPoints(nullptr, panel.container, reinterpret_cast<POINT*>(&got), 2);
    EXPECT_EQ(parts.notebook.x, got.left);
    EXPECT_EQ(parts.notebook.cx, got.right - got.left);
  }
  // Minimised, the window stays on the taskbar unless the option hides it.
  SendMessageW(dlg_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(dlg_));
  EXPECT_TRUE(IsWindowVisible(dlg_));
  SendMessageW(dlg_, WM_SYSCOMMAND, SC_RESTORE, 0);
  regOptions.SetOptionBOOL(L"HideWhenMinimized", TRUE);
  SendMessageW(dlg_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(IsWindowVisible(dlg_));
  // Without the tray icon nothing would bring a hidden window back: it stays.
  ShowWindow(dlg_, SW_RESTORE);
  regOptions.SetOptionBOOL(L"ShowTrayIcon", FALSE);
  SendMessageW(dlg_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(dlg_));
  EXPECT_TRUE(IsWindowVisible(dlg_));
}

// Records the texts set on the panel's controls that are the texts they show
// already, on whatever thread sets them. (A figure that really changed, say the
// working set the system trimmed, is written, and rightly.)
CRITICAL_SECTION g_panelTextsLock;
std::wstring g_panelTexts;
LRESULT CALLBACK CountPanelText(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(w, L"lk.previous"));
  if (msg == WM_SETTEXT && lp) {
    wchar_t shown[600] = L"";
    CallWindowProcW(previous, w, WM_GETTEXT, 600, reinterpret_cast<LPARAM>(shown));
    if (wcscmp(shown, reinterpret_cast<const wchar_t*>(lp)) == 0) {
      EnterCriticalSection(&g_panelTextsLock);
      g_panelTexts += std::to_wstring(GetDlgCtrlID(w)) + L"=\"" + shown + L"\" ";
      LeaveCriticalSection(&g_panelTextsLock);
    }
  }
  return CallWindowProcW(previous, w, msg, wp, lp);
}
BOOL CALLBACK CountTextsOf(HWND w, LPARAM on) {
  if (on) {
    SetPropW(w, L"lk.previous", reinterpret_cast<HANDLE>(GetWindowLongPtrW(w, GWLP_WNDPROC)));
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountPanelText));
  } else if (HANDLE previous = RemovePropW(w, L"lk.previous")) {
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  }
  return TRUE;
}

std::wstring PanelText(HWND dialog, int id) {
  wchar_t buf[600] = L"";
  GetDlgItemTextW(dialog, id, buf, 600);
  return buf;
}

// A pause of a child taken back however the test ends.
struct PAUSE {
  DWORD pid;
  explicit PAUSE(DWORD p) : pid(PRM_SuspendProcess(p) ? p : 0) {}
  ~PAUSE() {
    if (pid) PRM_ResumeProcess(pid);
  }
};

TEST_F(MainWindowSpawn, ThePanelShowsTheSelectedProcessAndWritesOnlyWhatChanged) {
  Open();
  SetRate(IDM_RATE_250MS);
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_idle"));
  ASSERT_TRUE(WithinRefreshes(3, [&] { return RowOf(child.Pid()) >= 0; }));
  const larkon::TASKPANEL& panel = larkon::GetTaskPanel();
  HWND summary = panel.summary;
  PickProcess(child.Pid());
  EXPECT_EQ(std::to_wstring(child.Pid()), PanelText(summary, IDC_PANEL_PID));
  auto listName = [&] {
    larkon::g_processList.HoldPasses();
    const wchar_t* name = larkon::g_processList.GetItemDisplayName(larkon::g_processList.GetItemByPID(child.Pid()));
    std::wstring copy = name ? name : L"";
    larkon::g_processList.ReleasePasses();
    return copy;
  };
  EXPECT_TRUE(WithinRefreshes(5, [&] { return !listName().empty() && PanelText(summary, IDC_PANEL_NAME) == listName(); }))
      << PanelText(summary, IDC_PANEL_NAME).c_str();
  EXPECT_EQ(L"Normal \u00BB", PanelText(summary, IDC_PANEL_PRIORITY));
  // (The child's own start-up may still be in the first intervals.)
  EXPECT_TRUE(WithinRefreshes(8, [&] { return PanelText(summary, IDC_PANEL_CPU) == L"0%"; }))
      << PanelText(summary, IDC_PANEL_CPU).c_str();
  EXPECT_NE(std::wstring::npos, PanelText(summary, IDC_PANEL_MEMORY).find(L" KB"));
  // Its parent is this test program, which the list has: the start text ends in
  // " by" and the parent's line is shown.
  HWND general = panel.pages[1];
  EXPECT_EQ(0u, PanelText(general, IDC_GENERAL_START).find(L"Started "));
  EXPECT_EQ(L" by", PanelText(general, IDC_GENERAL_START).substr(PanelText(general, IDC_GENERAL_START).size() - 3));
  EXPECT_TRUE(GetWindowLongW(GetDlgItem(general, IDC_GENERAL_PARENT), GWL_STYLE) & WS_VISIBLE);

  {
    PAUSE pause(child.Pid());
    ASSERT_NE(0u, pause.pid);
    EXPECT_TRUE(WithinRefreshes(3, [&] { return PanelText(summary, IDC_PANEL_PRIORITY) == L"Normal (Paused) \u00BB"; }))
        << PanelText(summary, IDC_PANEL_PRIORITY).c_str();
  }
  EXPECT_TRUE(WithinRefreshes(3, [&] { return PanelText(summary, IDC_PANEL_PRIORITY) == L"Normal \u00BB"; }));

  // A refresh writes no text a control shows already.
  ASSERT_TRUE(NextRefresh());
  InitializeCriticalSection(&g_panelTextsLock);
  g_panelTexts.clear();
  for (HWND dialog : {summary, general}) EnumChildWindows(dialog, CountTextsOf, TRUE);
  const bool refreshed = NextRefresh() && NextRefresh();
  for (HWND dialog : {summary, general}) EnumChildWindows(dialog, CountTextsOf, FALSE);
  DeleteCriticalSection(&g_panelTextsLock);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(L"", g_panelTexts);
  // The panel kept showing the child.
  EXPECT_EQ(std::to_wstring(child.Pid()), PanelText(summary, IDC_PANEL_PID));
}

DWORD g_endedPid;
ULONGLONG g_endedCreated;

TEST_F(MainWindowSpawn, AProcessThatIsGoneLeavesThePanelAsItWasAndItsIconIsThePanelsOwn) {
  regOptions.SetOptionDWORD(L"TaskListSortMode", 8);
  Open();
  SetRate(IDM_RATE_100MS);
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_idle"));
  ASSERT_TRUE(WithinRefreshes(3, [&] { return RowOf(child.Pid()) >= 0; }));
  PickProcess(child.Pid());
  HWND summary = larkon::GetTaskPanel().summary;
  auto shownIcon = [&] {
    return reinterpret_cast<HICON>(SendDlgItemMessageW(summary, IDC_PANEL_ICON, STM_GETICON, 0, 0));
  };
  auto listIcon = [&] {
    larkon::g_processList.HoldPasses();
    HICON icon = larkon::g_processList.GetItemIcon(larkon::g_processList.GetItemByPID(child.Pid()));
    larkon::g_processList.ReleasePasses();
    return icon;
  };
  ASSERT_TRUE(WithinRefreshes(10, [&] { return listIcon() && shownIcon(); }));
  // The static shows a copy of its own: the list destroys its icons one pass
  // after the process ended.
  EXPECT_NE(listIcon(), shownIcon());
  const HICON icon = shownIcon();
  ASSERT_TRUE(WithinRefreshes(5, [&] { return !PanelText(summary, IDC_PANEL_USER).empty(); }));
  const std::wstring name = PanelText(summary, IDC_PANEL_NAME), memory = PanelText(summary, IDC_PANEL_MEMORY);
  g_endedPid = child.Pid();
  g_endedCreated = larkon::g_mainWindow.selectedCreated;
  TerminateProcess(child.Handle(), 1);
  child.WaitExit(30000);
  ASSERT_TRUE(WithinRefreshes(3, [&] { return RowOf(child.Pid()) < 0; }));
  ASSERT_TRUE(NextRefresh());
  ASSERT_TRUE(NextRefresh());
  // The panel asked for the process the list no longer has.
  OnWindowThread(dlg_, [] { larkon::RefreshTaskPanel(&larkon::g_processList, g_endedPid, g_endedCreated); });
  EXPECT_EQ(std::to_wstring(child.Pid()), PanelText(summary, IDC_PANEL_PID));
  EXPECT_EQ(name, PanelText(summary, IDC_PANEL_NAME));
  EXPECT_EQ(memory, PanelText(summary, IDC_PANEL_MEMORY));
  EXPECT_EQ(icon, shownIcon());
  ICONINFO info = {};
  EXPECT_TRUE(GetIconInfo(icon, &info));  // still a live icon
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
}

TEST_F(MainWindowSpawn, TheNotebookShowsThePerformancePageFirstAndATabItsPage) {
  Open();
  const larkon::TASKPANEL& panel = larkon::GetTaskPanel();
  auto shown = [&] {
    int page = -1, count = 0;
    for (int i = 0; i < larkon::kPanelPages; ++i)
      if (IsWindowVisible(panel.pages[i])) page = i, ++count;
    return count == 1 ? page : -1;
  };
  auto pressed = [&](int tab) {
    return (SendDlgItemMessageW(panel.notebook, tab, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
  };
  EXPECT_EQ(0, shown());
  EXPECT_TRUE(pressed(IDC_TAB_PERFORMANCE));
  struct Tab {
    int command, page;
  } tabs[] = {{IDC_TAB_NOTES, 2}, {IDC_TAB_GENERAL, 1}, {IDC_TAB_MEMORY, 3}, {IDC_TAB_PERFORMANCE, 0}};
  for (const Tab& t : tabs) {
    SendMessageW(panel.notebook, WM_COMMAND, t.command, 0);
    EXPECT_EQ(t.page, shown()) << t.command;
    for (const Tab& other : tabs) EXPECT_EQ(other.command == t.command, pressed(other.command)) << t.command;
  }
  // The notes edit fills its page and takes 1023 characters; the panel ignores
  // the commands that would end a dialog.
  EXPECT_EQ(1023, SendMessageW(larkon::PanelNotesEdit(), EM_GETLIMITTEXT, 0, 0));
  SendMessageW(panel.summary, WM_COMMAND, IDCANCEL, 0);
  SendMessageW(panel.summary, WM_COMMAND, 8, 0);
  EXPECT_TRUE(IsWindow(panel.summary));
  EXPECT_TRUE(IsWindowVisible(panel.summary));
  // The Properties button opens the properties window.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel.summary, IDC_PANEL_PROPERTIES)));
}

// ---- the Process menu, notes, priority and the inspection windows' opener ----------

std::vector<HMENU> g_oldPopups;
void RebuildThousandTimes() {
  HMENU bar = GetMenu(larkon::g_mainWindow.window);
  for (int i = 0; i < 1000; ++i) {
    g_oldPopups.push_back(GetSubMenu(bar, 2));
    larkon::RefreshViews(&larkon::g_mainWindow);
  }
}

std::wstring MenuText(HMENU menu, UINT position) {
  wchar_t text[128] = L"";
  GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
  return text;
}

TEST_F(MainWindowSpawn, TheProcessMenuIsRebuiltWithoutHarmToTheOthersAndNeverWhileAMenuIsOpen) {
  Open();
  HMENU bar = GetMenu(dlg_);
  ASSERT_EQ(5, GetMenuItemCount(bar));
  EXPECT_EQ(L"&Process", MenuText(bar, 2));
  HMENU file = GetSubMenu(bar, 0), view = GetSubMenu(bar, 1), tools = GetSubMenu(bar, 3), help = GetSubMenu(bar, 4);
  HMENU shutdown = GetSubMenu(file, 4);
  ASSERT_EQ(3, GetMenuItemCount(shutdown));
  g_oldPopups.clear();
  OnWindowThread(dlg_, RebuildThousandTimes);
  HMENU current = GetSubMenu(bar, 2);
  int alive = 0;
  for (HMENU old : g_oldPopups)
    if (old != current && IsMenu(old)) ++alive;
  EXPECT_EQ(0, alive);  // every replaced popup is gone, its priority submenu with it
  EXPECT_EQ(5, GetMenuItemCount(bar));
  EXPECT_EQ(L"&Process", MenuText(bar, 2));
  EXPECT_EQ(file, GetSubMenu(bar, 0));
  EXPECT_EQ(view, GetSubMenu(bar, 1));
  EXPECT_EQ(tools, GetSubMenu(bar, 3));
  EXPECT_EQ(help, GetSubMenu(bar, 4));
  EXPECT_EQ(3, GetMenuItemCount(shutdown));
  EXPECT_EQ(L"&Reboot", MenuText(shutdown, 0));
  EXPECT_EQ(5, GetMenuItemCount(tools));
  // What the program now carries out is no longer grey.
  for (UINT id : {IDM_REBOOT, IDM_LOGOFF, IDM_POWEROFF, IDM_RESUME_ALL})
    EXPECT_FALSE(GetMenuState(bar, id, MF_BYCOMMAND) & MF_GRAYED) << id;

  // While a menu is open, refreshes leave the Process menu as it is, even when
  // its process changed meanwhile; after the loop the next refresh rebuilds it.
  SetRate(IDM_RATE_100MS);
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_idle"));
  ASSERT_TRUE(WithinRefreshes(3, [&] { return RowOf(child.Pid()) >= 0; }));
  PickProcess(child.Pid());
  ASSERT_TRUE(NextRefresh());
  const HMENU running = GetSubMenu(bar, 2);
  EXPECT_NE(UINT(-1), GetMenuState(running, IDM_PAUSE, MF_BYCOMMAND)) << [&] {
    std::wstring items;
    for (int i = 0; i < GetMenuItemCount(running); ++i) items += MenuText(running, i) + L"|";
    std::string narrow(items.begin(), items.end());
    return narrow + " selected " + std::to_string(larkon::g_mainWindow.selectedProcess) + " child " +
           std::to_string(child.Pid());
  }();
  SendMessageW(dlg_, WM_ENTERMENULOOP, FALSE, 0);
  {
    PAUSE pause(child.Pid());
    ASSERT_NE(0u, pause.pid);
    ASSERT_TRUE(NextRefresh());
    ASSERT_TRUE(NextRefresh());
    EXPECT_EQ(running, GetSubMenu(bar, 2));
    EXPECT_TRUE(IsMenu(running));
    SendMessageW(dlg_, WM_EXITMENULOOP, FALSE, 0);
    EXPECT_TRUE(WithinRefreshes(3, [&] { return GetSubMenu(bar, 2) != running; }));
    EXPECT_FALSE(IsMenu(running));
    EXPECT_NE(UINT(-1), GetMenuState(GetSubMenu(bar, 2), IDM_RESUME, MF_BYCOMMAND));
  }
  // Resumed: the menu follows; then, nothing changing, refreshes keep it.
  EXPECT_TRUE(WithinRefreshes(3, [&] { return GetMenuState(GetSubMenu(bar, 2), IDM_PAUSE, MF_BYCOMMAND) != UINT(-1); }));
  const HMENU steady = GetSubMenu(bar, 2);
  ASSERT_TRUE(NextRefresh());
  ASSERT_TRUE(NextRefresh());
  EXPECT_EQ(steady, GetSubMenu(bar, 2));
  EXPECT_TRUE(IsMenu(steady));
}

// The Process menu's window items count the process's windows as the menu bar
// opens, whatever the refreshes saw before.
TEST_F(MainWindowSpawn, TheProcessMenuCountsTheWindowsAsTheBarOpens) {
  Open();
  SetRate(IDM_RATE_100MS);
  const std::wstring name = testutil::BitnessName(L"lk_menu_windows");
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_windows", (L"2:" + name).c_str()));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 20000));
  CloseHandle(ready);
  ASSERT_TRUE(WithinRefreshes(3, [&] { return RowOf(child.Pid()) >= 0; }));
  PickProcess(child.Pid());
  HMENU bar = GetMenu(dlg_);
  auto closeText = [&] {
    wchar_t text[128] = L"";
    GetMenuStringW(GetSubMenu(bar, 2), IDM_CLOSE_WINDOW, text, 128, MF_BYCOMMAND);
    return std::wstring(text);
  };
  ASSERT_TRUE(WithinRefreshes(3, [&] { return closeText() == L"Close Window..."; }));
  const std::vector<larkon::PROCESSWINDOW> windows = larkon::CollectProcessWindows(child.Pid());
  ASSERT_EQ(2u, windows.size());
  for (const larkon::PROCESSWINDOW& w : windows) {
    ShowWindowAsync(w.window, SW_HIDE);
    for (int i = 0; i < 200 && IsWindowVisible(w.window); ++i) ASSERT_TRUE(NextRefresh());
  }
  SendMessageW(dlg_, WM_ENTERMENULOOP, FALSE, 0);
  SendMessageW(dlg_, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  EXPECT_EQ(L"Close Window", closeText());
  EXPECT_TRUE(GetMenuState(GetSubMenu(bar, 2), IDM_CLOSE_WINDOW, MF_BYCOMMAND) & MF_GRAYED);
  SendMessageW(dlg_, WM_EXITMENULOOP, FALSE, 0);
}

TEST_F(MainWindowSpawn, APriorityChangeShowsInTheMenuAndThePanelAtTheNextRefresh) {
  Open();
  SetRate(IDM_RATE_250MS);
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_idle"));
  ASSERT_TRUE(WithinRefreshes(3, [&] { return RowOf(child.Pid()) >= 0; }));
  PickProcess(child.Pid());
  HWND summary = larkon::GetTaskPanel().summary;
  ASSERT_TRUE(WithinRefreshes(3, [&] { return PanelText(summary, IDC_PANEL_PRIORITY) == L"Normal \u00BB"; }));
  auto checkedClass = [&] {
    HMENU process = GetSubMenu(GetMenu(dlg_), 2);
    for (int i = 0; process && i < GetMenuItemCount(process); ++i)
      if (HMENU priority = GetSubMenu(process, i))
        for (UINT id : {200u, 202u, 203u, 204u, 205u, 206u})
          if (GetMenuState(priority, id, MF_BYCOMMAND) & MF_CHECKED) return id;
    return 0u;
  };
  EXPECT_EQ(204u, checkedClass());
  SendMessageW(dlg_, WM_COMMAND, IDM_PRIO_IDLE, 0);
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, child.Pid());
  EXPECT_EQ(DWORD(IDLE_PRIORITY_CLASS), GetPriorityClass(h));
  CloseHandle(h);
  ASSERT_TRUE(NextRefresh());
  EXPECT_EQ(L"Idle \u00BB", PanelText(summary, IDC_PANEL_PRIORITY));
  EXPECT_EQ(206u, checkedClass());
}

// This test program's own note, put back as it was.
struct OWNNOTE {
  std::wstring name = testutil::BuildFileName(L"larkon_tests.exe");
  wchar_t before[1100] = L"";
  BOOL had = larkon::ReadNote(name.c_str(), before, 1100);
  ~OWNNOTE() { larkon::WriteNote(name.c_str(), had ? before : L""); }
  std::wstring Stored() {
    wchar_t buf[1100] = L"";
    return larkon::ReadNote(name.c_str(), buf, 1100) ? buf : L"<none>";
  }
};

TEST_F(MainWindowSpawn, TwoProcessesOfOneImageShareTheirNoteAndAnEndingSessionKeepsWhatWasTyped) {
  OWNNOTE note;
  larkon::WriteNote(note.name.c_str(), L"");
  Open();
  SetRate(IDM_RATE_250MS);
  testutil::Child first, second;
  ASSERT_TRUE(first.Start(L"larkon_idle"));
  ASSERT_TRUE(second.Start(L"larkon_idle"));
  ASSERT_TRUE(WithinRefreshes(3, [&] { return RowOf(first.Pid()) >= 0 && RowOf(second.Pid()) >= 0; }));
  // The image names come with a later pass for a process caught while it started.
  ASSERT_TRUE(WithinRefreshes(3, [&] {
    return _wcsicmp(CellOf(RowOf(first.Pid()), 0).c_str(), note.name.c_str()) == 0 &&
           _wcsicmp(CellOf(RowOf(second.Pid()), 0).c_str(), note.name.c_str()) == 0;
  }));
  HWND edit = larkon::PanelNotesEdit();
  PickProcess(first.Pid());
  // Typed (the user's change marks the edit).
  SetWindowTextW(edit, L"A note & its image");
  SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
  PickProcess(second.Pid());
  EXPECT_EQ(L"A note & its image", note.Stored());
  wchar_t shown[64] = L"";
  GetWindowTextW(edit, shown, 64);
  EXPECT_STREQ(L"A note & its image", shown);
  // A change without a selection change is kept when the session ends.
  SetWindowTextW(edit, L"Typed before the end");
  SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
  SendMessageW(dlg_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(L"Typed before the end", note.Stored());
  // And at the end of the program.
  SetWindowTextW(edit, L"Typed before closing");
  SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
  EXPECT_EQ(0u, Close());
  EXPECT_EQ(L"Typed before closing", note.Stored());
}

// The properties windows the main window opens, as their frames start.
struct PROPSOPENED {
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HWND frame = nullptr;
  larkon::PROPERTIES_SEAMS seams = {};
  PROPSOPENED();
  ~PROPSOPENED() {
    larkon::SetPropertiesSeams(nullptr);
    CloseHandle(ready);
  }
} * g_propsOpened;
PROPSOPENED::PROPSOPENED() {
  g_propsOpened = this;
  seams.frameReady = [](HWND frame) {
    g_propsOpened->frame = frame;
    SetEvent(g_propsOpened->ready);
  };
  larkon::SetPropertiesSeams(&seams);
}

BOOL CALLBACK FindPropertiesNotes(HWND child, LPARAM found) {
  if (GetDlgCtrlID(child) != IDC_PROP_NOTES) return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

// A double click on a row opens that process's properties; a note stored there
// reaches the panel, which shows the note of the same image, and the panel does
// not count it as its own change.
TEST_F(MainWindowSpawn, ADoubleClickedRowOpensItsPropertiesWhoseNoteTheNotesPanelTakes) {
  OWNNOTE note;
  larkon::WriteNote(note.name.c_str(), L"");
  PROPSOPENED opened;
  Open();
  SetRate(IDM_RATE_250MS);
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"larkon_idle"));
  ASSERT_TRUE(WithinRefreshes(3, [&] { return RowOf(child.Pid()) >= 0; }));
  ASSERT_TRUE(WithinRefreshes(3, [&] {
    return _wcsicmp(CellOf(RowOf(child.Pid()), 0).c_str(), note.name.c_str()) == 0;
  }));
  PickProcess(child.Pid());
  // The window opens on top with the main window, and follows it from there.
  SendMessageW(dlg_, WM_COMMAND, IDM_TOPMOST, 0);
  HWND list = list_, dlg = dlg_;
  const DWORD pid = child.Pid();
  OnWindowThread(dlg_, [list, dlg, pid] {
    LVFINDINFOW find = {};
    find.flags = LVFI_PARAM;
    find.lParam = LPARAM(pid);
    NMITEMACTIVATE click = {};
    click.hdr.hwndFrom = list;
    click.hdr.idFrom = IDC_PROCESS_LIST;
    click.hdr.code = NM_DBLCLK;
    click.iItem = int(SendMessageW(list, LVM_FINDITEMW, WPARAM(-1), reinterpret_cast<LPARAM>(&find)));
    SendMessageW(dlg, WM_NOTIFY, IDC_PROCESS_LIST, reinterpret_cast<LPARAM>(&click));
  });
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(opened.ready, 30000));
  HWND frame = opened.frame;
  wchar_t caption[256] = L"", process[64];
  GetWindowTextW(frame, caption, 256);
  swprintf(process, 64, L"(Process %d)", int(pid));
  EXPECT_NE(nullptr, wcsstr(caption, process)) << caption;
  EXPECT_EQ(dlg_, GetWindow(frame, GW_OWNER));
  EXPECT_TRUE(IsWindowEnabled(dlg_));
  EXPECT_TRUE(GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SendMessageW(dlg_, WM_COMMAND, IDM_TOPMOST, 0);
  EXPECT_FALSE(GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SendMessageW(dlg_, WM_COMMAND, IDM_TOPMOST, 0);
  EXPECT_TRUE(GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_TOPMOST);

  HWND notes = nullptr;
  EnumChildWindows(frame, FindPropertiesNotes, reinterpret_cast<LPARAM>(&notes));
  ASSERT_NE(nullptr, notes);
  SetWindowTextW(notes, L"Typed in the properties");
  SendMessageW(notes, EM_SETMODIFY, TRUE, 0);
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(frame, nullptr));
  ASSERT_NE(nullptr, thread);
  PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 30000));
  CloseHandle(thread);
  EXPECT_EQ(L"Typed in the properties", note.Stored());
  HWND edit = larkon::PanelNotesEdit();
  wchar_t shown[64] = L"";
  GetWindowTextW(edit, shown, 64);
  EXPECT_STREQ(L"Typed in the properties", shown);
  EXPECT_FALSE(SendMessageW(edit, EM_GETMODIFY, 0, 0));
  EXPECT_EQ(0u, Close());
  EXPECT_EQ(L"Typed in the properties", note.Stored());
}

struct DUMMY {
  HANDLE shown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND dialog = nullptr;
} g_dummy;
INT_PTR CALLBACK DummyInspectionWindow(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      g_dummy.dialog = dlg;
      SetEvent(g_dummy.shown);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, 0);
      return TRUE;
    case WM_DESTROY:
      SetEvent(g_dummy.closed);
      return FALSE;
  }
  return FALSE;
}
void OpenDummy() { larkon::RunInspectionWindow(IDD_SHUTDOWN_WARNING, DummyInspectionWindow, 0); }

TEST_F(MainWindowSpawn, ClosingTheProgramWhileAnInspectionWindowIsOpenEndsIt) {
  Open();
  ResetEvent(g_dummy.shown);
  ResetEvent(g_dummy.closed);
  // Opened from the window's thread, which then waits in the opener.
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, RunMarked, nullptr, WindowThreadId());
  g_onWindowThread = OpenDummy;
  SendNotifyMessageW(dlg_, WM_NULL, 0, 0x4C4D);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_dummy.shown, 30000));
  UnhookWindowsHookEx(hook);
  g_onWindowThread = nullptr;
  // The main window still answers while the inspection window is open.
  DWORD_PTR answer = 0;
  EXPECT_TRUE(SendMessageTimeoutW(dlg_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer));
  PostMessageW(dlg_, WM_COMMAND, IDM_CLOSE, 0);
  // The dummy is closed for the program's end, and the program ends after it.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_dummy.closed, 30000));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread_, 10000));
  EXPECT_EQ(0u, Close());
}

// The keys the hot-key timer sees down.
bool g_hotKeysDown;
SHORT FakeKeys(int key) {
  return g_hotKeysDown && (key == VK_MENU || key == VK_LCONTROL || key == VK_F11) ? SHORT(0x8000) : 0;
}

TEST_F(MainWindowSpawn, TheHotKeyTimerBringsTheWindowBack) {
  env_.asyncKeyState = FakeKeys;
  Open();
  g_hotKeysDown = false;
  ShowWindow(dlg_, SW_HIDE);
  SendMessageW(dlg_, WM_TIMER, larkon::kTimerHotKey, 0);
  EXPECT_FALSE(IsWindowVisible(dlg_));
  g_hotKeysDown = true;
  SendMessageW(dlg_, WM_TIMER, larkon::kTimerHotKey, 0);
  EXPECT_TRUE(IsWindowVisible(dlg_));
  // Minimised, it is restored as well.
  SendMessageW(dlg_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(IsIconic(dlg_));
  SendMessageW(dlg_, WM_TIMER, larkon::kTimerHotKey, 0);
  EXPECT_FALSE(IsIconic(dlg_));
  g_hotKeysDown = false;
}

TEST_F(MainWindowSpawn, BeforeVistaTheListHasAStaticEdge) {
  for (bool vista : {true, false}) {
    env_.isVistaOrLater = vista ? [] { return BOOL(TRUE); } : [] { return BOOL(FALSE); };
    Open();
    EXPECT_EQ(!vista, (GetWindowLongW(list_, GWL_EXSTYLE) & WS_EX_STATICEDGE) != 0) << vista;
    Close();
  }
}

TEST_F(MainWindowSpawn, TheViewMenuTitlesInBothLanguages) {
  struct Case {
    WORD language;
    const wchar_t* sort;
    const wchar_t* rate;
  } cases[] = {{1033, L"Sort Process List", L"Refresh Rate"},
               {1031, L"Prozessliste sortieren", L"Aktualisierungsrate"}};
  for (const Case& c : cases) {
    ReloadLanguage(c.language);
    Open();
    EXPECT_EQ(c.sort, ViewTitle(0)) << c.language;
    EXPECT_EQ(c.rate, ViewTitle(1)) << c.language;
    // Rebuilt after a change, the titles stay.
    SendMessageW(dlg_, WM_COMMAND, IDM_SORT_CPU, 0);
    SetRate(IDM_RATE_500MS);
    EXPECT_EQ(c.sort, ViewTitle(0)) << c.language;
    EXPECT_EQ(c.rate, ViewTitle(1)) << c.language;
    Close();
  }
}

// Catches the first window the main window's thread activates.
struct ACTIVATION {
  HANDLE seen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND window = nullptr;
  HHOOK hook = nullptr;
} g_activation;
LRESULT CALLBACK CatchActivation(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_ACTIVATE && !g_activation.window) {
    g_activation.window = reinterpret_cast<HWND>(wp);
    SetEvent(g_activation.seen);
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}
class WindowThreadActivations {
 public:
  explicit WindowThreadActivations(DWORD thread) {
    g_activation.window = nullptr;
    ResetEvent(g_activation.seen);
    g_activation.hook = SetWindowsHookExW(WH_CBT, CatchActivation, nullptr, thread);
  }
  ~WindowThreadActivations() { UnhookWindowsHookEx(g_activation.hook); }
  HWND Next() { return WaitForSingleObject(g_activation.seen, 30000) == WAIT_OBJECT_0 ? g_activation.window : nullptr; }
};

TEST_F(MainWindowSpawn, AMissingHelpFileIsSaid) {
  Open();
  WindowThreadActivations activations(WindowThreadId());
  PostMessageW(dlg_, WM_COMMAND, IDM_HELP, 0);
  HWND box = activations.Next();
  ASSERT_NE(nullptr, box);
  wchar_t caption[64] = L"", text[128] = L"";
  GetWindowTextW(box, caption, 64);
  GetDlgItemTextW(box, 0xFFFF, text, 128);  // the message box's text
  EXPECT_STREQ(L"Help", caption);
  EXPECT_STREQ(L"Helpfile not found.", text);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(MainWindowSpawn, TheLanguageCommandStoresTheChoiceForTheModuleToo) {
  Open();
  HKEY uiLang;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (key_ + L"\\UILang").c_str(), 0, nullptr, 0,
                                           KEY_READ | KEY_NOTIFY, nullptr, &uiLang, nullptr));
  HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(uiLang, FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed, TRUE));
  WindowThreadActivations activations(WindowThreadId());
  PostMessageW(dlg_, WM_COMMAND, IDM_LANGUAGE, 0);
  HWND dialog = activations.Next();
  ASSERT_NE(nullptr, dialog);
  HWND combo = GetDlgItem(dialog, IDC_QL_LIST);
  ASSERT_NE(nullptr, combo);
  const int n = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  int german = -1;
  for (int i = 0; i < n; ++i)
    if (SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0) == 1031) german = i;
  ASSERT_GE(german, 0);
  SendMessageW(combo, CB_SETCURSEL, WPARAM(german), 0);
  SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  // Both values name the new language for the next start.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(changed, 30000));
  EXPECT_EQ(1031u, StoredDword(L"LangID"));
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(uiLang, nullptr, L"UILanguage", RRF_RT_REG_DWORD, nullptr, &value, &size));
  EXPECT_EQ(1031u, value);
  CloseHandle(changed);
  RegCloseKey(uiLang);
}

// Asks, on the thread of the window a marked WM_NULL is sent to, for the
// multithreaded apartment.
HRESULT g_asked;
LRESULT CALLBACK AskForApartment(int code, WPARAM wp, LPARAM lp) {
  auto msg = reinterpret_cast<const CWPSTRUCT*>(lp);
  if (code == HC_ACTION && msg->message == WM_NULL && msg->lParam == 0x4C4B) {
    g_asked = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(g_asked)) CoUninitialize();
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

TEST_F(MainWindowSpawn, TheWindowThreadHasAnApartmentForTheShell) {
  Open();
  HRESULT& asked = g_asked;
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, AskForApartment, nullptr, WindowThreadId());
  ASSERT_NE(nullptr, hook);
  asked = S_OK;
  SendMessageW(dlg_, WM_NULL, 0, 0x4C4B);
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(RPC_E_CHANGED_MODE, asked);  // it is single-threaded already
}

// Every thread the window's side starts, kept to look at after the end.
std::vector<HANDLE> g_threads;
HANDLE KeptThread(LPTHREAD_START_ROUTINE proc, LPVOID param) {
  HANDLE h = larkon::RealMainWindowEnv().createThread(proc, param);
  HANDLE copy = nullptr;
  if (h) DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
  g_threads.push_back(copy);
  return h;
}

TEST_F(MainWindowSpawn, TheRefreshWorkerIsGoneWhenTheMainWindowHasEnded) {
  g_threads.clear();
  env_.createThread = KeptThread;
  Open();
  ASSERT_EQ(2u, g_threads.size());  // the window's thread and the worker
  // Mid-wait of its 3 s interval the worker would outlive the window by seconds.
  ASSERT_TRUE(RefreshAfterCommand());
  EXPECT_EQ(0u, Close());
  for (HANDLE h : g_threads) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 0));
    CloseHandle(h);
  }
  g_threads.clear();
}

TEST(RefreshPacing, TheRestOfTheIntervalFromTheCyclesStart) {
  struct Case {
    DWORD interval, elapsed, wait;
  } cases[] = {
      {0, 0, 100},   {0, 30, 70},    {0, 100, 0},  {0, 250, 0},  // 0 is read as 100 ms
      {250, 10, 240}, {3000, 2999, 1}, {1000, 5000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.wait, larkon::RefreshWaitMs(c.interval, c.elapsed)) << c.interval << " " << c.elapsed;
}

// ---- start-up failures ---------------------------------------------------------

struct FAILURES {
  bool dialog = false, event = false;
  int threadCall = 0;  // the failing call of createThread (1: the window's thread, 2: the worker), 0 none
  int threadCalls = 0;
  int reports = 0;
  std::wstring text;
  DWORD error = 0;
} g_fail;

HWND FailingDialog(HINSTANCE module, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  if (g_fail.dialog) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return nullptr;
  }
  return larkon::RealMainWindowEnv().createDialog(module, name, owner, proc, param);
}
HANDLE FailingEvent() {
  if (g_fail.event) {
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return nullptr;
  }
  return larkon::RealMainWindowEnv().createEvent();
}
HANDLE FailingThread(LPTHREAD_START_ROUTINE proc, LPVOID param) {
  if (++g_fail.threadCalls == g_fail.threadCall) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return larkon::RealMainWindowEnv().createThread(proc, param);
}
void RecordFatal(const wchar_t* text, void*, DWORD error) {
  ++g_fail.reports;
  g_fail.text = text;
  g_fail.error = error;
}

TEST_F(MainWindowSpawn, AWindowOrRefreshThatCannotBeMadeIsReportedAndEndsTheProgram) {
  struct Case {
    const char* what;
    bool dialog, event;
    int threadCall;
    const wchar_t* text;
    DWORD error;
  } cases[] = {
      {"main dialog", true, false, 0, L"The main window could not be created.", ERROR_NOT_ENOUGH_QUOTA},
      {"stop event", false, true, 0, L"The refresh of the process list could not be started.",
       ERROR_NO_SYSTEM_RESOURCES},
      {"window thread", false, false, 1, L"The main window could not be created.", ERROR_NOT_ENOUGH_MEMORY},
      {"refresh worker", false, false, 2, L"The refresh of the process list could not be started.",
       ERROR_NOT_ENOUGH_MEMORY},
  };
  env_.createDialog = FailingDialog;
  env_.createEvent = FailingEvent;
  env_.createThread = FailingThread;
  larkon::SetMainWindowEnv(&env_);
  larkon::InitProcessList();
  quarl::PFN_FatalErrorHook previous = quarl::SetFatalErrorHook(RecordFatal);
  for (const Case& c : cases) {
    g_fail = FAILURES{};
    g_fail.dialog = c.dialog;
    g_fail.event = c.event;
    g_fail.threadCall = c.threadCall;
    HANDLE run = CreateThread(nullptr, 0, MainThread, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, run);
    // It ends by itself, and says why.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(run, 60000)) << c.what;
    DWORD code = 0;
    GetExitCodeThread(run, &code);
    CloseHandle(run);
    EXPECT_EQ(quarl::kExitFatalError, code) << c.what;
    EXPECT_EQ(1, g_fail.reports) << c.what;
    EXPECT_EQ(0u, g_fail.text.find(c.text)) << c.what;
    EXPECT_EQ(c.error, g_fail.error) << c.what;
    EXPECT_FALSE(IsWindow(larkon::g_mainWindow.window)) << c.what;
  }
  quarl::SetFatalErrorHook(previous);
}

}  // namespace
