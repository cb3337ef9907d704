// The Pagefaults page: how rows are keyed, read and sorted, and the page itself
// over a fed queue of working-set changes (the system's queue is not delivered
// here): its rows, its states, its menu, copying, and how it answers while a
// child's names are being resolved.
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <string>
#include <functional>
#include <vector>

#include "kinetra/testseams.h"
#include "larkon/inspect/pagefaultpage.h"
#include "larkon/inspect/pagefaultrules.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/shell/programstate.h"
#include "resources/larkon_ids.h"
#include "tests/kinetra/threadchild.h"
#include "tests/larkon/programfixture.h"

namespace {

// ---- the rules ------------------------------------------------------------------------

TEST(PagefaultRules, RowKeysKeepTheWholeAddress) {
  struct Case {
    const char* what;
    ULONGLONG a, b;  // two addresses with rows of their own
  };
  const Case cases[] = {
#ifdef _WIN64
      {"same low half", 0x7FF812345678ull, 0x0000000112345678ull},
      {"image base and low address", 0x140001000ull, 0x40001000ull},
#else
      {"upper half and low", 0xFFFFFFFF80001234ull, 0x00401000ull},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(larkon::PagefaultRowMatches(larkon::PagefaultRowKey(c.a), c.a));
    EXPECT_TRUE(larkon::PagefaultRowMatches(larkon::PagefaultRowKey(c.b), c.b));
    EXPECT_FALSE(larkon::PagefaultRowMatches(larkon::PagefaultRowKey(c.a), c.b));
    EXPECT_FALSE(larkon::PagefaultRowMatches(larkon::PagefaultRowKey(c.b), c.a));
  }
}

TEST(PagefaultRules, TextsOfCountsAndAddresses) {
  wchar_t buf[64];
  larkon::FormatPagefaultCount(3000000000u, buf, 64);
  EXPECT_STREQ(L"3000000000", buf);
  larkon::FormatPagefaultCount(0, buf, 64);
  EXPECT_STREQ(L"0", buf);
  larkon::FormatPagefaultAddress(0x7FF812345678ull, buf, 64);
  EXPECT_STREQ(L"0x00007FF812345678", buf);
  larkon::FormatPagefaultAddress(0xFFFFFFFF80001234ull, buf, 64);
  EXPECT_STREQ(L"0xFFFFFFFF80001234", buf);
}

TEST(PagefaultRules, ComparisonTable) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int sign;  // of the comparison, not reversed
  };
  const Case cases[] = {
      {L"3000000000", L"5", -1},  // larger first, past 2^31 too
      {L"5", L"3000000000", 1},
      {L"7", L"7", 0},
      {L"99999999999999999999999", L"18446744073709551615", 0},  // saturates
      {L"app.exe!Alpha()", L"app.exe!Beta()", -1},  // names alphabetically
      {L"app.exe!Beta()", L"app.exe!Alpha()", 1},
      {L"0x0000000000401000", L"0x0000000000402000", 0},  // unresolved: both 0
      {L"0x0000000000401000", L"app.exe!Alpha()", -1},
      {L"", L"x", -1},
  };
  auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sign, sign(larkon::ComparePagefaultTexts(c.a, c.b, FALSE))) << testing::PrintToString(c.a);
    EXPECT_EQ(-c.sign, sign(larkon::ComparePagefaultTexts(c.a, c.b, TRUE))) << testing::PrintToString(c.a);
  }
  // The number ends at the first non-digit and reads no further than asked.
  ULONGLONG v = 0;
  EXPECT_TRUE(larkon::LeadingNumber(L"12ab", 64, &v));
  EXPECT_EQ(12u, v);
  EXPECT_TRUE(larkon::LeadingNumber(L"12345", 2, &v));
  EXPECT_EQ(12u, v);
  EXPECT_FALSE(larkon::LeadingNumber(L"x12", 64, &v));
}

TEST(PagefaultRules, ColumnClicks) {
  struct Step {
    int clicked;
    int column;
    BOOL reverse;
  };
  // From the start (column 0, not reversed).
  const Step steps[] = {{1, 1, FALSE}, {1, 1, TRUE}, {0, 0, TRUE}, {0, 0, FALSE}, {1, 1, FALSE}, {5, 1, FALSE}};
  int column = 0;
  BOOL reverse = FALSE;
  for (const Step& s : steps) {
    larkon::ApplyPagefaultColumnClick(s.clicked, &column, &reverse);
    EXPECT_EQ(s.column, column) << s.clicked;
    EXPECT_EQ(s.reverse, reverse) << s.clicked;
  }
}

TEST(PagefaultRules, MenuOffersCopyAndClearOnlyWithASelection) {
  for (BOOL monitoring : {FALSE, TRUE}) {
    HMENU bare = larkon::BuildPagefaultMenu(monitoring, FALSE);
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(1, GetMenuItemCount(bare));
    EXPECT_EQ(UINT(IDC_PGF_START), GetMenuItemID(bare, 0));
    EXPECT_EQ(UINT(IDC_PGF_START), GetMenuDefaultItem(bare, FALSE, 0));
    DestroyMenu(bare);
    HMENU full = larkon::BuildPagefaultMenu(monitoring, TRUE);
    ASSERT_EQ(4, GetMenuItemCount(full));
    EXPECT_EQ(UINT(IDC_PGF_COPY), GetMenuItemID(full, 2));
    EXPECT_EQ(UINT(IDC_PGF_CLEAR), GetMenuItemID(full, 3));
    DestroyMenu(full);
  }
}

// ---- the page over a fed queue ---------------------------------------------------------

struct FeedQueue {
  std::deque<std::vector<ULONG_PTR>> batches;
  bool refused = false;  // the watch was refused: the queue cannot be read
};
FeedQueue* g_feed;

BOOL WINAPI FeedInitialize(HANDLE) { return TRUE; }
BOOL WINAPI FeedDenied(HANDLE) {
  if (g_feed) g_feed->refused = true;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
BOOL WINAPI FeedChanges(HANDLE, PPSAPI_WS_WATCH_INFORMATION records, DWORD bytes) {
  if (g_feed && g_feed->refused) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const size_t room = bytes / sizeof(PSAPI_WS_WATCH_INFORMATION);
  size_t i = 0;
  if (g_feed && !g_feed->batches.empty()) {
    // What does not fit waits for the next call, as in the system's queue.
    std::vector<ULONG_PTR>& batch = g_feed->batches.front();
    for (; i < batch.size() && i + 1 < room; ++i) records[i].FaultingPc = reinterpret_cast<PVOID>(batch[i]);
    batch.erase(batch.begin(), batch.begin() + i);
    if (batch.empty()) g_feed->batches.pop_front();
  }
  records[i].FaultingPc = nullptr;
  return TRUE;
}

// Counts the rows the list inserts and deletes (its notifications to the page).
LRESULT CALLBACK CountRows(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
  if (msg == WM_NOTIFY) {
    auto counts = reinterpret_cast<int*>(data);
    const UINT code = reinterpret_cast<const NMHDR*>(lp)->code;
    if (code == LVN_INSERTITEM) ++counts[0];
    if (code == LVN_DELETEITEM) ++counts[1];
  }
  return DefSubclassProc(wnd, msg, wp, lp);
}

ULONGLONG CreationOf(HANDLE process) {
  FILETIME c, e, k, u;
  if (!GetProcessTimes(process, &c, &e, &k, &u)) return 0;
  return (ULONGLONG(c.dwHighDateTime) << 32) | c.dwLowDateTime;
}

class PagefaultPage : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_pagefault_test", 1033);
    g_feed = &feed_;
    seams_->initializeWsWatch = FeedInitialize;
    seams_->getWsChanges = FeedChanges;
    larkon::g_mainWindow.refreshInterval = 100;
  }
  void TearDown() override {
    Close();
    g_feed = nullptr;
    ProgramFixture::TearDown();
  }

  // The page for that process, in a parent of its own on this thread.
  HWND Open(DWORD pid, ULONGLONG created) {
    window_ = larkon::_PROPERTIESWINDOW{};
    window_.pid = pid;
    window_.created = created;
    record_ = new larkon::_PAGEFAULTPAGE{};
    record_->window = &window_;
    window_.pagefaultPage = record_;
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                              nullptr);
    page_ = larkon::g_langModule.LoadDialogParam(IDD_PROP_PAGEFAULTS, parent_, larkon::PagefaultPageProc,
                                                 reinterpret_cast<LPARAM>(&window_));
    if (page_) {
      ShowWindow(page_, SW_SHOW);
      SetWindowSubclass(page_, CountRows, 1, reinterpret_cast<DWORD_PTR>(rowEvents_));
    }
    return page_;
  }
  HWND OpenSelf() {
    return Open(GetCurrentProcessId(), CreationOf(GetCurrentProcess()));
  }
  void Close() {
    if (page_) {
      RemoveWindowSubclass(page_, CountRows, 1);
      DestroyWindow(page_);
    }
    if (parent_) DestroyWindow(parent_);
    delete record_;
    page_ = parent_ = nullptr;
    record_ = nullptr;
  }

  void Click(int id) { SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(page_, id))); }
  // One recording tick and one display tick, as the timers would run them.
  void Tick() {
    // As many recording ticks as the fed queue needs (a watch that reads
    // nothing leaves it as it is).
    for (int i = 0; i == 0 || (i < 100 && !feed_.batches.empty()); ++i)
      SendMessageW(page_, WM_TIMER, larkon::kPagefaultRecordTimer, 0);
    // A refresh brings a bounded number of rows up to date: enough of them
    // for every row the tests make.
    for (int i = 0; i < 5; ++i) larkon::RefreshPagefaultPage(page_);
  }
  void ClickColumn(int column) {
    NMLISTVIEW nm = {};
    nm.hdr.hwndFrom = List();
    nm.hdr.idFrom = IDC_PGF_LIST;
    nm.hdr.code = LVN_COLUMNCLICK;
    nm.iItem = -1;
    nm.iSubItem = column;
    SendMessageW(page_, WM_NOTIFY, IDC_PGF_LIST, reinterpret_cast<LPARAM>(&nm));
  }
  HWND List() { return GetDlgItem(page_, IDC_PGF_LIST); }
  int Rows() { return ListView_GetItemCount(List()); }
  std::wstring Cell(int row, int column) {
    wchar_t buf[512] = L"";
    ListView_GetItemText(List(), row, column, buf, 512);
    return buf;
  }
  std::wstring Text(int id) {
    wchar_t buf[512] = L"";
    GetDlgItemTextW(page_, id, buf, 512);
    return buf;
  }
  // The count column of the row whose address reads so; -1 when none does.
  long CountOf(const std::wstring& address) {
    for (int i = 0; i < Rows(); ++i)
      if (Cell(i, 0) == address) return std::stol(Cell(i, 1));
    return -1;
  }

  kinetra::SeamsGuard seams_;
  FeedQueue feed_;
  larkon::_PROPERTIESWINDOW window_ = {};
  larkon::_PAGEFAULTPAGE* record_ = nullptr;
  HWND parent_ = nullptr, page_ = nullptr;
  int rowEvents_[2] = {0, 0};  // inserted, deleted
};

TEST_F(PagefaultPage, EveryAddressHasARowOfItsOwnThatStays) {
  ASSERT_NE(nullptr, OpenSelf());
#ifdef _WIN64
  const ULONG_PTR a = 0x140001000ull, b = 0x7FF812345678ull, c = 0x0000000112345678ull;
#else
  const ULONG_PTR a = 0x00401000u, b = 0x80001234u, c = 0x7FFE1234u;
#endif
  feed_.batches = {{a, b, b, c, c, c}};
  Click(IDC_PGF_START);
  Tick();
  ASSERT_EQ(3, Rows());
  wchar_t name[32];
  larkon::FormatPagefaultAddress(ULONGLONG(LONG_PTR(a)), name, 32);
  EXPECT_EQ(1, CountOf(name));
  larkon::FormatPagefaultAddress(ULONGLONG(LONG_PTR(b)), name, 32);
  EXPECT_EQ(2, CountOf(name));
  larkon::FormatPagefaultAddress(ULONGLONG(LONG_PTR(c)), name, 32);
  EXPECT_EQ(3, CountOf(name));
  EXPECT_EQ(L"6 pagefaults logged.", Text(IDC_PGF_COUNTER));
  rowEvents_[0] = rowEvents_[1] = 0;
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_EQ(0, rowEvents_[0]);
  EXPECT_EQ(0, rowEvents_[1]);
  EXPECT_EQ(3, Rows());
}

TEST_F(PagefaultPage, SortingByCountAndBackAndTheSelectionStaysInView) {
  ASSERT_NE(nullptr, OpenSelf());
  // 200 addresses, the one at 0x10000 + 4 * k faulting k + 1 times.
  std::vector<ULONG_PTR> batch;
  for (ULONG_PTR k = 0; k < 200; ++k)
    for (ULONG_PTR n = 0; n <= k; ++n) batch.push_back(0x10000 + 4 * k);
  feed_.batches = {batch};
  Click(IDC_PGF_START);
  Tick();
  ASSERT_EQ(200, Rows());
  ClickColumn(1);
  EXPECT_EQ(L"200", Cell(0, 1));
  EXPECT_EQ(L"1", Cell(199, 1));
  ClickColumn(1);
  EXPECT_EQ(L"1", Cell(0, 1));
  EXPECT_EQ(L"200", Cell(199, 1));

  // The top row selected and in view; it gains the most faults and moves to
  // the bottom of this order: still in view after the re-sort.
  ListView_SetItemState(List(), 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_EnsureVisible(List(), 0, FALSE);
  const std::wstring moved = Cell(0, 0);
  std::vector<ULONG_PTR> more(500, 0x10000);  // the address with 1 fault
  feed_.batches = {more};
  Tick();
  const int now = ListView_GetNextItem(List(), -1, LVNI_SELECTED);
  ASSERT_EQ(199, now);
  EXPECT_EQ(moved, Cell(now, 0));
  RECT item, client;
  ASSERT_TRUE(ListView_GetItemRect(List(), now, &item, LVIR_BOUNDS));
  GetClientRect(List(), &client);
  RECT both;
  EXPECT_TRUE(IntersectRect(&both, &item, &client));
}

TEST_F(PagefaultPage, StartWithoutAccessShowsStopAndNoFaults) {
  seams_->initializeWsWatch = FeedDenied;
  ASSERT_NE(nullptr, OpenSelf());
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page_, IDC_PGF_COUNTER)));
  EXPECT_EQ(L"Start Monitoring", Text(IDC_PGF_START));
  feed_.batches = {{0x401000}};
  Click(IDC_PGF_START);
  Tick();
  EXPECT_EQ(L"Stop Monitoring", Text(IDC_PGF_START));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page_, IDC_PGF_COUNTER)));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page_, IDC_PGF_STATUSICON)));
  EXPECT_EQ(L"0 pagefaults logged.", Text(IDC_PGF_COUNTER));
  EXPECT_EQ(0, Rows());
}

// A window left open after its process ended does not watch whichever process
// has the ID now.
TEST_F(PagefaultPage, AnotherProcessUnderTheIdIsNotWatched) {
  ASSERT_NE(nullptr, Open(GetCurrentProcessId(), CreationOf(GetCurrentProcess()) - 1));
  feed_.batches = {{0x401000}};
  Click(IDC_PGF_START);
  Tick();
  EXPECT_EQ(L"Stop Monitoring", Text(IDC_PGF_START));
  EXPECT_EQ(L"0 pagefaults logged.", Text(IDC_PGF_COUNTER));
  EXPECT_EQ(0, Rows());
  EXPECT_EQ(1u, feed_.batches.size());  // the queue was not read
}

TEST_F(PagefaultPage, StopKeepsStartContinuesClearEmpties) {
  ASSERT_NE(nullptr, OpenSelf());
  feed_.batches = {{0x401000, 0x402000}};
  Click(IDC_PGF_START);
  Tick();
  Click(IDC_PGF_START);  // stop
  EXPECT_EQ(L"Start Monitoring", Text(IDC_PGF_START));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page_, IDC_PGF_COUNTER)));
  larkon::RefreshPagefaultPage(page_);
  EXPECT_EQ(2, Rows());
  feed_.batches = {{0x401000}};
  Click(IDC_PGF_START);
  Tick();
  EXPECT_EQ(2, Rows());
  EXPECT_EQ(2, CountOf(L"0x0000000000401000"));
  EXPECT_EQ(L"3 pagefaults logged.", Text(IDC_PGF_COUNTER));
  Click(IDC_PGF_CLEAR);  // while recording
  EXPECT_EQ(0, Rows());
  EXPECT_EQ(L"0 pagefaults logged.", Text(IDC_PGF_COUNTER));
  feed_.batches = {{0x402000}};
  Tick();
  EXPECT_EQ(1, CountOf(L"0x0000000000402000"));
  EXPECT_EQ(L"1 pagefaults logged.", Text(IDC_PGF_COUNTER));
}

TEST_F(PagefaultPage, CopyPutsTheSelectedInstructionOnTheClipboard) {
  ASSERT_NE(nullptr, OpenSelf());
  feed_.batches = {{0x401000, 0x402000}};
  Click(IDC_PGF_START);
  Tick();
  ASSERT_TRUE(OpenClipboard(page_));
  EmptyClipboard();
  CloseClipboard();
  Click(IDC_PGF_COPY);  // no selection: nothing
  EXPECT_EQ(L"", testutil::ClipboardText(page_));
  ListView_SetItemState(List(), 1, LVIS_SELECTED, LVIS_SELECTED);
  Click(IDC_PGF_COPY);
  EXPECT_EQ(Cell(1, 0), testutil::ClipboardText(page_));
  EXPECT_EQ(0u, Cell(1, 0).find(L"0x00000000004"));
}

// 300 new instructions of a live child: the page answers within 200 ms all the
// while, and every row is named within a bounded time. A page that named rows
// itself would miss probe after probe for seconds; one probe missed alone is the
// scheduler of a busy machine, so a stall is two missed in a row.
TEST_F(PagefaultPage, AnswersWhileAChildsNamesAreResolved) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-park"));
  ASSERT_NE(nullptr, Open(child.Pid(), CreationOf(child.Process())));
  const ULONG_PTR func = ULONG_PTR(child.Info().threadFunc);
  std::vector<ULONG_PTR> batch;
  for (ULONG_PTR i = 0; i < 300; ++i) batch.push_back(func + i);
  feed_.batches = {batch};

  std::atomic<bool> done{false};
  std::atomic<int> late{0}, stalls{0}, probes{0};
  std::atomic<double> slowestMs{0};
  HWND page = page_;
  const auto start = std::chrono::steady_clock::now();
  struct PROBE {
    std::function<void()> body;
    static DWORD WINAPI Run(LPVOID p) {
      static_cast<PROBE*>(p)->body();
      return 0;
    }
  } probe;
  probe.body = [&] {
    bool lastLate = false;
    while (!done) {
      const auto t = std::chrono::steady_clock::now();
      DWORD_PTR result;
      const bool isLate = !SendMessageTimeoutW(page, WM_NULL, 0, 0, SMTO_NORMAL, 200, &result);
      if (isLate) {
        ++late;
        if (lastLate) ++stalls;
        std::printf("late probe at %.0f ms\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      lastLate = isLate;
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
      if (ms > slowestMs) slowestMs = ms;
      ++probes;
      if (!isLate) Sleep(5);  // pacing of the probes, not a wait for a result
    }
  };
  HANDLE prober = CreateThread(nullptr, 0, PROBE::Run, &probe, 0, nullptr);
  ASSERT_NE(nullptr, prober);

  Click(IDC_PGF_START);
  auto named = [&] {
    if (Rows() != 300) return false;
    for (int i = 0; i < Rows(); ++i)
      if (wcsncmp(Cell(i, 0).c_str(), L"0x", 2) == 0) return false;
    return true;
  };
  constexpr DWORD kBoundMs = 60000;
  bool all = false;
  while (!all && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kBoundMs)) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    all = named();
  }
  const double allMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  done = true;
  // The last probes are answered while the prober ends.
  while (MsgWaitForMultipleObjects(1, &prober, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  CloseHandle(prober);
  std::printf("300 rows named after %.0f ms (bound %lu ms); %d probes, slowest answer %.1f ms, %d late, %d stalls\n",
              allMs, static_cast<unsigned long>(kBoundMs), probes.load(), slowestMs.load(), late.load(),
              stalls.load());
  EXPECT_TRUE(all);
  EXPECT_EQ(0, stalls.load());
  EXPECT_EQ(0u, Cell(0, 0).find(child.ProgramName() + L"!")) << Cell(0, 0);
  Click(IDC_PGF_START);
  Close();
  child.Release();
  EXPECT_EQ(0u, child.WaitExit(60000));
}

}  // namespace

namespace {

// ---- pictures of the page, for a person to look at -----------------------------------


int ShotTarget(int x) { return x * 3 + 1; }
int ShotOther(int x) { return x * 5 + 2; }

// Run on request (--gtest_also_run_disabled_tests, with LK_SHOT_DIR set): the
// page idle and recording, in German and English, as pictures.
TEST_F(PagefaultPage, DISABLED_Pictures) {
  wchar_t dir[MAX_PATH] = L"";
  ASSERT_LT(0u, GetEnvironmentVariableW(L"LK_SHOT_DIR", dir, MAX_PATH));
  for (WORD language : {WORD(1031), WORD(1033)}) {
    ReloadLanguage(language);
    const std::wstring tag = language == 1031 ? L"de" : L"en";
    ASSERT_NE(nullptr, OpenSelf());
    testutil::PumpMessagesFor(300);
    testutil::SaveWindowPicture(parent_, std::wstring(dir) + L"\\pagefaults-idle-" + tag + L".bmp");
    const ULONG_PTR a = reinterpret_cast<ULONG_PTR>(&ShotTarget), b = reinterpret_cast<ULONG_PTR>(&ShotOther);
    feed_.batches = {{a, a, a, b + 4, b + 4, a + 8, 0x10000}};
    Click(IDC_PGF_START);
    testutil::PumpMessagesFor(4000);
    ClickColumn(1);
    testutil::PumpMessagesFor(300);
    testutil::SaveWindowPicture(parent_, std::wstring(dir) + L"\\pagefaults-recording-" + tag + L".bmp");
    Click(IDC_PGF_START);
    Close();
  }
}

}  // namespace
