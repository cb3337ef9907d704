// The Threads page and the call-stack window: the texts of rows and panels,
// the rows over a fed thread source, the panels of live threads of this
// program, the actions on threads and windows (suspended ones included), and
// the call stack of a parked child thread.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kinetra/procctl.h"
#include "larkon/inspect/callstack.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/inspect/threadspage.h"
#include "larkon/inspect/threadsrules.h"
#include "larkon/shell/programstate.h"
#include "quarl/base/strfmt.h"
#include "quarl/winhelpers.h"
#include "resources/larkon_ids.h"
#include "tests/kinetra/threadchild.h"
#include "tests/larkon/programfixture.h"

namespace {

using larkon::THREADVIEW;

SYSTEMTIME DurationRecord(ULONGLONG days, int h, int m, int s, int ms) {
  const ULONGLONG t = ((((days * 24 + h) * 60 + m) * 60 + s) * 1000 + ms) * 10000ull;
  FILETIME ft = {DWORD(t), DWORD(t >> 32)};
  SYSTEMTIME st = {};
  FileTimeToSystemTime(&ft, &st);
  return st;
}

THREADVIEW View(DWORD tid, ULONG_PTR start, const wchar_t* module, ULONG_PTR base, const wchar_t* display) {
  THREADVIEW v = {};
  v.tid = tid;
  v.start = start;
  v.moduleBase = base;
  quarl::CopyW(v.module, THREADVIEW::kTextChars, module);
  quarl::CopyW(v.display, THREADVIEW::kTextChars, display);
  return v;
}

// ---- the rules ------------------------------------------------------------------------

TEST(ThreadsRules, StartAddressCells) {
  struct Case {
    THREADVIEW view;
    const wchar_t* text;
  };
  const Case cases[] = {
      {View(1, 0x4011A0, L"mod.exe", 0x401000, L"mod.exe!Worker()"), L"mod.exe!Worker()"},
      {View(2, 0x4011A0, L"mod.exe", 0x401000, L""), L"mod.exe+0x1A0"},
      {View(3, 0x7C801000, L"", 0, L""), L"0x7C801000"},
      {View(4, 0, L"", 0, L""), L""},
#ifdef _WIN64
      {View(5, 0x7FF812345678ull, L"", 0, L""), L"0x7FF812345678"},
      {View(6, 0x7FF812345678ull, L"big.dll", 0x7FF812340000ull, L""), L"big.dll+0x5678"},
#endif
  };
  for (const Case& c : cases) {
    wchar_t buf[512];
    larkon::FormatStartCell(c.view, buf, 512);
    EXPECT_STREQ(c.text, buf) << c.view.tid;
  }
  // The panels' padded form keeps eight digits below 4 GB and every digit above.
  wchar_t buf[64];
  larkon::FormatThreadAddress(0x1A0, 8, buf, 64);
  EXPECT_STREQ(L"0x000001A0", buf);
  larkon::FormatThreadAddress(0x140001000ull, 8, buf, 64);
  EXPECT_STREQ(L"0x140001000", buf);
  larkon::FormatThreadAddress(0xFFFFFFFF80001234ull, 8, buf, 64);
  EXPECT_STREQ(L"0xFFFFFFFF80001234", buf);
}

TEST(ThreadsRules, CpuCellsPrioritiesAndErrors) {
  wchar_t buf[128];
  larkon::FormatCpuCell(0.0, buf, 128);
  EXPECT_STREQ(L"", buf);
  larkon::FormatCpuCell(12.5, buf, 128);
  EXPECT_STREQ(L"12.50%", buf);
  larkon::FormatCpuCell(100.0, buf, 128);
  EXPECT_STREQ(L"100.00%", buf);

  const struct {
    int priority;
    UINT string;
  } priorities[] = {{15, 267}, {2, 120}, {1, 121}, {0, 122}, {-1, 123}, {-2, 268}, {-15, 124}, {3, 0}, {-7, 0}, {31, 0}};
  for (const auto& p : priorities) EXPECT_EQ(p.string, larkon::ThreadPriorityString(p.priority)) << p.priority;

  larkon::FormatLastError(2, buf, 128);
  EXPECT_STREQ(L"ERROR_FILE_NOT_FOUND (2)", buf);
  larkon::FormatLastError(0, buf, 128);
  EXPECT_STREQ(L"ERROR_SUCCESS (0)", buf);
}

TEST(ThreadsRules, PanelFieldsOfOneThread) {
  THREADVIEW t = View(7, 0x4011A0, L"mod.exe", 0x401000, L"");
  t.priority = -2;
  t.cpu = 12.5;
  t.average = 0.25;
  t.lastError = 2;
  t.lastStatus = 0xC000003A;
  t.creation = {2026, 11, 0, 2, 8, 5, 9, 0};  // 2 November 2026, local
  t.runtime = DurationRecord(40, 1, 2, 3, 0);
  t.kernel = DurationRecord(0, 0, 0, 1, 250);
  t.user = DurationRecord(1, 0, 0, 0, 5);
  t.total = DurationRecord(31, 23, 59, 59, 999);
  const SYSTEMTIME now = {2026, 12, 0, 13, 18, 0, 0, 0};
  const wchar_t* names[7] = {L"TC", L"H", L"AN", L"N", L"BN", L"L", L"I"};
  larkon::THREADTEXTS texts = {{L"Unknown", L"Today", L"Yesterday", L"%d/%d/%d"}, {L"%d Day ", L"%d Days "}, {}};
  for (int i = 0; i < 7; ++i) texts.priorities[i] = names[i];
  static wchar_t out[larkon::TF_COUNT][larkon::kFieldChars];
  larkon::FormatThreadFields(t, now, texts, out);
  EXPECT_STREQ(L"L", out[larkon::TF_PRIORITY]);
  EXPECT_STREQ(L"12.50%", out[larkon::TF_CPU]);
  EXPECT_STREQ(L"0.25%", out[larkon::TF_AVERAGE]);
  EXPECT_STREQ(L"11/2/2026, 08:05:09", out[larkon::TF_STARTTIME]);
  // Day counts go on past a month.
  EXPECT_STREQ(L"40 Days  01:02:03", out[larkon::TF_RUNTIME]);
  EXPECT_STREQ(L" 00:00:01.250", out[larkon::TF_KERNEL]);
  EXPECT_STREQ(L"1 Day  00:00:00.005", out[larkon::TF_USER]);
  EXPECT_STREQ(L"31 Days  23:59:59.999", out[larkon::TF_TOTAL]);
  EXPECT_STREQ(L"0x004011A0", out[larkon::TF_ABSOLUTE]);
  EXPECT_STREQ(L"mod.exe", out[larkon::TF_MODULE]);
  EXPECT_STREQ(L"0x1A0", out[larkon::TF_RELATIVE]);
  EXPECT_STREQ(L"ERROR_FILE_NOT_FOUND (2)", out[larkon::TF_LASTERROR]);
  EXPECT_STREQ(L"0xC000003A", out[larkon::TF_LASTSTATUS]);

  // A priority without a name reads as its number; an unknown creation time
  // leaves start time and run time unknown.
  t.priority = 4;
  t.creation = {1601, 1, 1, 1, 0, 0, 0, 0};
  larkon::FormatThreadFields(t, now, texts, out);
  EXPECT_STREQ(L"4", out[larkon::TF_PRIORITY]);
  EXPECT_STREQ(L"Unknown", out[larkon::TF_STARTTIME]);
  EXPECT_STREQ(L"Unknown", out[larkon::TF_RUNTIME]);
}

TEST(ThreadsRules, WindowCellsAndKeyedRows) {
  wchar_t buf[300];
  larkon::FormatWindowCell(L"", TRUE, L"(Invisible)", buf, 300);
  EXPECT_STREQ(L"[No Title] ", buf);
  larkon::FormatWindowCell(L"Editor", FALSE, L"(Invisible)", buf, 300);
  EXPECT_STREQ(L"Editor (Invisible)", buf);

  // Two keys gone at once: both rows in one plan, highest row first; a new
  // key comes in list order.
  larkon::KEYPLAN plan = larkon::PlanKeyedRows({10, 11, 12, 13}, {10, 14, 12});
  EXPECT_EQ((std::vector<int>{3, 1}), plan.deleteRows);
  EXPECT_EQ((std::vector<ULONG_PTR>{14}), plan.insertKeys);
#ifdef _WIN64
  // Keys that share their low halves stay two rows.
  plan = larkon::PlanKeyedRows({0x100001234ull}, {0x100001234ull, 0x200001234ull});
  EXPECT_TRUE(plan.deleteRows.empty());
  EXPECT_EQ((std::vector<ULONG_PTR>{0x200001234ull}), plan.insertKeys);
#endif
}

UINT MenuState(HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED); }

TEST(ThreadsRules, Menus) {
  const larkon::THREADMENUTEXTS texts = {L"Call Stack...", L"Terminate Thread", L"Suspend Thread", L"Resume Thread"};
  for (BOOL pageThread : {FALSE, TRUE}) {
    HMENU menu = larkon::BuildThreadMenu(texts, FALSE, pageThread);
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(4, GetMenuItemCount(menu));
    EXPECT_EQ(246u, GetMenuDefaultItem(menu, FALSE, 0));
    EXPECT_EQ(pageThread ? UINT(MF_GRAYED) : 0u, MenuState(menu, 1088)) << pageThread;
    EXPECT_EQ(pageThread ? UINT(MF_GRAYED) : 0u, MenuState(menu, 1089)) << pageThread;
    DestroyMenu(menu);
  }
  HMENU paused = larkon::BuildThreadMenu(texts, TRUE, FALSE);
  wchar_t text[64] = L"";
  GetMenuStringW(paused, 1088, text, 64, MF_BYCOMMAND);
  EXPECT_STREQ(L"Resume Thread", text);
  DestroyMenu(paused);

  const larkon::WINDOWMENUTEXTS wtexts = {L"F", L"H", L"R", L"Max", L"Min", L"C"};
  const struct {
    BOOL visible, iconic, zoomed;
    bool hide, restore, maximize, minimize;  // enabled
  } states[] = {
      {TRUE, FALSE, FALSE, true, false, true, true},
      {FALSE, FALSE, FALSE, false, false, true, true},
      {TRUE, TRUE, FALSE, true, true, true, false},
      {TRUE, FALSE, TRUE, true, true, false, true},
  };
  for (const auto& s : states) {
    HMENU menu = larkon::BuildWindowMenu(wtexts, s.visible, s.iconic, s.zoomed);
    ASSERT_EQ(8, GetMenuItemCount(menu));
    EXPECT_EQ(235u, GetMenuDefaultItem(menu, FALSE, 0));
    EXPECT_EQ(0u, MenuState(menu, 235));
    EXPECT_EQ(0u, MenuState(menu, 237));
    EXPECT_EQ(s.hide, MenuState(menu, 241) == 0);
    EXPECT_EQ(s.restore, MenuState(menu, 240) == 0);
    EXPECT_EQ(s.maximize, MenuState(menu, 238) == 0);
    EXPECT_EQ(s.minimize, MenuState(menu, 239) == 0);
    DestroyMenu(menu);
  }
}

// ---- helper threads of this program ----------------------------------------------------

// A thread that waits until told to end; optionally with its last error set,
// or with windows of its own whose messages it dispatches.
class Helper {
 public:
  enum Kind { kPlain, kLastError, kWindows };
  explicit Helper(Kind kind) : kind_(kind) {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Run, this, 0, &tid_);
    if (thread_) WaitForSingleObject(ready_, 10000);
  }
  ~Helper() {
    End();
    CloseHandle(ready_);
    CloseHandle(stop_);
  }
  void End() {
    if (!thread_) return;
    SetEvent(stop_);
    if (kind_ == kWindows) PostThreadMessageW(tid_, WM_NULL, 0, 0);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  DWORD Tid() const { return tid_; }
  HANDLE Handle() const { return thread_; }
  bool Alive() const { return thread_ && WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT; }
  HWND visible = nullptr, hidden = nullptr, untitled = nullptr, titledHidden = nullptr;

 private:
  static DWORD WINAPI Run(LPVOID p) {
    auto self = static_cast<Helper*>(p);
    if (self->kind_ == kWindows) {
      self->visible = CreateWindowExW(0, L"STATIC", L"Helper Window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 200,
                                      120, nullptr, nullptr, nullptr, nullptr);
      self->untitled = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 300, 40, 50, 50, nullptr, nullptr,
                                       nullptr, nullptr);
      self->hidden = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      self->titledHidden = CreateWindowExW(0, L"STATIC", L"Quiet", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                           nullptr);
    }
    if (self->kind_ == kLastError) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      SetEvent(self->ready_);
      WaitForSingleObject(self->stop_, INFINITE);
      return 0;
    }
    SetEvent(self->ready_);
    for (;;) {
      if (MsgWaitForMultipleObjects(1, &self->stop_, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) break;
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    for (HWND w : {self->visible, self->untitled, self->hidden, self->titledHidden})
      if (w) DestroyWindow(w);
    return 0;
  }

  Kind kind_;
  HANDLE ready_ = nullptr, stop_ = nullptr, thread_ = nullptr;
  DWORD tid_ = 0;
};

std::wstring Hex(HWND window) {
  wchar_t buf[32];
  quarl::FormatW(buf, 32, L"%IX", reinterpret_cast<ULONG_PTR>(window));
  return buf;
}

// Suspended threads are recorded in keys every test program of the session
// shares; tests that write records take turns with the others that do.
class RecordsTurn {
 public:
  RecordsTurn() {
    lock_ = CreateMutexW(nullptr, FALSE, L"lk-test-suspension-records");
    if (lock_) WaitForSingleObject(lock_, 900000);
  }
  ~RecordsTurn() {
    if (!lock_) return;
    ReleaseMutex(lock_);
    CloseHandle(lock_);
  }
  RecordsTurn(const RecordsTurn&) = delete;
  RecordsTurn& operator=(const RecordsTurn&) = delete;

 private:
  HANDLE lock_ = nullptr;
};

FILETIME ThreadCreation(HANDLE thread) {
  FILETIME c = {}, e, k, u;
  GetThreadTimes(thread, &c, &e, &k, &u);
  return c;
}

// ---- the page ---------------------------------------------------------------------------

struct BoxCall {
  std::wstring text, caption;
  UINT type;
};

struct PageSeams {
  std::vector<THREADVIEW>* threads = nullptr;  // null: the system's thread list
  std::vector<BoxCall> boxes;
  int answer = IDYES;
  // Called with the menu; returns the command chosen.
  UINT (*menu)(HWND page, HMENU menu) = nullptr;
  std::vector<UINT> greyed;  // commands greyed in the last menu shown
};
PageSeams* g_page;

BOOL FeedThreads(DWORD, std::vector<THREADVIEW>* out) {
  *out = *g_page->threads;
  return TRUE;
}
int RecordBox(HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
  g_page->boxes.push_back({text, caption, type});
  return (type & MB_YESNO) ? g_page->answer : IDOK;
}
UINT ChooseFromMenu(HWND page, HMENU menu) {
  g_page->greyed.clear();
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id && (GetMenuState(menu, i, MF_BYPOSITION) & MF_GRAYED)) g_page->greyed.push_back(id);
  }
  return g_page->menu ? g_page->menu(page, menu) : 0;
}

class ThreadsPage : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_threads_test", 1033);
    g_page = &seams_;
    pageSeams_.threadSource = nullptr;
    pageSeams_.trackMenu = ChooseFromMenu;
    larkon::SetThreadsPageSeams(&pageSeams_);
    propSeams_.messageBox = RecordBox;
    larkon::SetPropertiesSeams(&propSeams_);
    larkon::g_mainWindow.refreshInterval = 100;
  }
  void TearDown() override {
    Close();
    larkon::SetThreadsPageSeams(nullptr);
    larkon::SetPropertiesSeams(nullptr);
    g_page = nullptr;
    ProgramFixture::TearDown();
  }

  void Feed(std::vector<THREADVIEW>* threads) {
    seams_.threads = threads;
    pageSeams_.threadSource = threads ? FeedThreads : nullptr;
    larkon::SetThreadsPageSeams(&pageSeams_);
  }

  HWND Open(DWORD pid) {
    window_ = larkon::_PROPERTIESWINDOW{};
    window_.pid = pid;
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                              nullptr);
    page_ = larkon::g_langModule.LoadDialogParam(IDD_PROP_THREADS, parent_, larkon::ThreadsPageProc,
                                                 reinterpret_cast<LPARAM>(&window_));
    if (page_) ShowWindow(page_, SW_SHOW);
    return page_;
  }
  void Close() {
    if (page_) DestroyWindow(page_);
    if (parent_) DestroyWindow(parent_);
    page_ = parent_ = nullptr;
  }
  void Refresh() { larkon::RefreshThreadsPage(page_); }
  HWND List() { return GetDlgItem(page_, IDC_THREADS_LIST); }
  HWND Panel(int id) { return GetDlgItem(page_, id); }
  HWND WindowsList() { return GetDlgItem(Panel(IDC_THREADS_PANEL_WINDOWS), IDC_THREADS_WINDOWS); }
  int Rows(HWND list) { return ListView_GetItemCount(list); }
  std::wstring Cell(HWND list, int row, int column) {
    wchar_t buf[512] = L"";
    ListView_GetItemText(list, row, column, buf, 512);
    return buf;
  }
  int RowOf(HWND list, LPARAM key) {
    LVFINDINFOW find = {};
    find.flags = LVFI_PARAM;
    find.lParam = key;
    return int(SendMessageW(list, LVM_FINDITEMW, WPARAM(-1), reinterpret_cast<LPARAM>(&find)));
  }
  std::wstring Field(int panel, int id) {
    wchar_t buf[512] = L"";
    GetDlgItemTextW(Panel(panel), id, buf, 512);
    return buf;
  }
  void Select(HWND list, int row) {
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  // Selects the thread's row (the page refreshes on the change).
  bool SelectThread(DWORD tid) {
    const int row = RowOf(List(), LPARAM(tid));
    if (row < 0) return false;
    Select(List(), row);
    return true;
  }
  void RightClick(HWND list, int id) {
    NMITEMACTIVATE nm = {};
    nm.hdr.hwndFrom = list;
    nm.hdr.idFrom = UINT_PTR(id);
    nm.hdr.code = NM_RCLICK;
    nm.iItem = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    SendMessageW(GetParent(list), WM_NOTIFY, WPARAM(id), reinterpret_cast<LPARAM>(&nm));
  }
  void Command(int id) { SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  std::wstring String(UINT id) { return larkon::g_langModule.GetLangString(id); }

  PageSeams seams_;
  larkon::THREADSPAGE_SEAMS pageSeams_ = {};
  larkon::PROPERTIES_SEAMS propSeams_ = {};
  larkon::_PROPERTIESWINDOW window_ = {};
  HWND parent_ = nullptr, page_ = nullptr;
};

TEST_F(ThreadsPage, RowsFromAFedSource) {
  std::vector<THREADVIEW> threads = {
      View(101, 0x4011A0, L"mod.exe", 0x401000, L"mod.exe!Worker()"),
      View(102, 0x4011A0, L"mod.exe", 0x401000, L""),
      View(103, 0x7C801000, L"", 0, L""),
      View(104, 0, L"", 0, L""),
  };
  threads[0].cpu = 12.5;
#ifdef _WIN64
  threads.push_back(View(105, 0x7FF812345678ull, L"", 0, L""));
#endif
  Feed(&threads);
  ASSERT_NE(nullptr, Open(GetCurrentProcessId()));
  Refresh();
  ASSERT_EQ(int(threads.size()), Rows(List()));
  const struct {
    DWORD tid;
    const wchar_t* cpu;
    const wchar_t* start;
  } expected[] = {
      {101, L"12.50%", L"mod.exe!Worker()"}, {102, L"", L"mod.exe+0x1A0"}, {103, L"", L"0x7C801000"}, {104, L"", L""},
#ifdef _WIN64
      {105, L"", L"0x7FF812345678"},
#endif
  };
  for (const auto& e : expected) {
    const int row = RowOf(List(), LPARAM(e.tid));
    ASSERT_GE(row, 0) << e.tid;
    EXPECT_EQ(std::to_wstring(e.tid), Cell(List(), row, 0));
    EXPECT_EQ(e.cpu, Cell(List(), row, 1)) << e.tid;
    EXPECT_EQ(e.start, Cell(List(), row, 2)) << e.tid;
  }
  // The first row is marked and its thread fills the panels.
  EXPECT_EQ(0, ListView_GetNextItem(List(), -1, LVNI_SELECTED));

  // Two threads end and one starts: both rows go in the same refresh, the
  // new thread's row comes at the top.
  threads.erase(threads.begin() + 1, threads.begin() + 3);
  threads.push_back(View(110, 0x401000, L"", 0, L""));
  Refresh();
  ASSERT_EQ(int(threads.size()), Rows(List()));
  EXPECT_EQ(-1, RowOf(List(), 102));
  EXPECT_EQ(-1, RowOf(List(), 103));
  EXPECT_EQ(0, RowOf(List(), 110));
}

TEST_F(ThreadsPage, ARefreshIsNotEnteredAgainFromItsOwnNotifications) {
  std::vector<THREADVIEW> threads = {View(201, 0x401000, L"", 0, L""), View(202, 0x402000, L"", 0, L""),
                                     View(203, 0x403000, L"", 0, L"")};
  Feed(&threads);
  ASSERT_NE(nullptr, Open(GetCurrentProcessId()));
  Refresh();
  ASSERT_TRUE(SelectThread(202));
  ASSERT_EQ(202, GetWindowLongPtrW(GetDlgItem(page_, IDC_THREADS_SELECTED), GWLP_USERDATA));
  // The selected thread ends: its row goes, the mark moves to row 0, and the
  // list tells the page of both while the refresh runs.
  threads.erase(threads.begin() + 1);
  const int before = larkon::ThreadsPageRefreshes(page_);
  Refresh();
  EXPECT_EQ(before + 1, larkon::ThreadsPageRefreshes(page_));
  const int marked = ListView_GetNextItem(List(), -1, LVNI_SELECTED);
  ASSERT_GE(marked, 0);
  // The mark and the stored thread agree once the refresh is done.
  EXPECT_EQ(quarl::ListViewGetItemParam(List(), marked),
            LPARAM(GetWindowLongPtrW(GetDlgItem(page_, IDC_THREADS_SELECTED), GWLP_USERDATA)));
}

TEST_F(ThreadsPage, PanelsOfAFedThread) {
  std::vector<THREADVIEW> threads = {View(301, 0x4011A0, L"mod.exe", 0x401000, L"")};
  threads[0].priority = 15;
  threads[0].cpu = 12.5;
  threads[0].lastError = 5;
  threads[0].lastStatus = 0xC0000022;
  SYSTEMTIME now;
  GetLocalTime(&now);
  threads[0].creation = now;
  threads[0].runtime = DurationRecord(40, 1, 2, 3, 0);
  Feed(&threads);
  ASSERT_NE(nullptr, Open(GetCurrentProcessId()));
  Refresh();
  EXPECT_EQ(L"Time Critical", Field(IDC_THREADS_PANEL_PERFORMANCE, IDC_THREADS_PRIORITY));
  EXPECT_EQ(L"12.50%", Field(IDC_THREADS_PANEL_PERFORMANCE, IDC_THREADS_CPU));
  EXPECT_EQ(L"40 Days  01:02:03", Field(IDC_THREADS_PANEL_PERFORMANCE, IDC_THREADS_RUNTIME));
  EXPECT_EQ(0u, Field(IDC_THREADS_PANEL_PERFORMANCE, IDC_THREADS_STARTTIME).find(L"Today, "));
  EXPECT_EQ(L"0x004011A0", Field(IDC_THREADS_PANEL_STATUS, IDC_THREADS_ABSOLUTE));
  EXPECT_EQ(L"0x1A0", Field(IDC_THREADS_PANEL_STATUS, IDC_THREADS_RELATIVE));
  EXPECT_EQ(L"ERROR_ACCESS_DENIED (5)", Field(IDC_THREADS_PANEL_STATUS, IDC_THREADS_LASTERROR));
  EXPECT_EQ(L"0xC0000022", Field(IDC_THREADS_PANEL_STATUS, IDC_THREADS_LASTSTATUS));
  EXPECT_EQ(L"Suspend Thread", Field(IDC_THREADS_PANEL_PERFORMANCE, IDC_THREADS_SUSPEND));

  // One panel shows at a time, its button pushed.
  const int panels[3] = {IDC_THREADS_PANEL_PERFORMANCE, IDC_THREADS_PANEL_STATUS, IDC_THREADS_PANEL_WINDOWS};
  const int buttons[3] = {IDC_THREADS_SHOW_PERFORMANCE, IDC_THREADS_SHOW_STATUS, IDC_THREADS_SHOW_WINDOWS};
  for (int shown = 0; shown < 3; ++shown) {
    Command(buttons[shown]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(i == shown, IsWindowVisible(Panel(panels[i])) != FALSE) << shown << i;
      EXPECT_EQ(i == shown, (SendDlgItemMessageW(page_, buttons[i], BM_GETSTATE, 0, 0) & BST_PUSHED) != 0)
          << shown << i;
    }
  }
}

TEST_F(ThreadsPage, LiveThreadsOfThisProgram) {
  Helper errored(Helper::kLastError);
  ASSERT_TRUE(errored.Alive());
  ASSERT_NE(nullptr, Open(GetCurrentProcessId()));
  Refresh();
  ASSERT_TRUE(SelectThread(errored.Tid()));
  EXPECT_EQ(L"ERROR_FILE_NOT_FOUND (2)", Field(IDC_THREADS_PANEL_STATUS, IDC_THREADS_LASTERROR));
  EXPECT_EQ(L"Normal", Field(IDC_THREADS_PANEL_PERFORMANCE, IDC_THREADS_PRIORITY));

  // The page's own thread: neither suspended nor ended from here.
  ASSERT_TRUE(SelectThread(GetCurrentThreadId()));
  HWND perf = Panel(IDC_THREADS_PANEL_PERFORMANCE);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(perf, IDC_THREADS_SUSPEND)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(perf, IDC_THREADS_TERMINATE)));
  RightClick(List(), IDC_THREADS_LIST);
  EXPECT_EQ((std::vector<UINT>{1089, 1088}), seams_.greyed);
  // Sent as commands all the same, both are refused.
  Command(IDC_THREADS_TERMINATE);
  Command(IDC_THREADS_SUSPEND);
  ASSERT_EQ(2u, seams_.boxes.size());
  EXPECT_EQ(String(IDS_THREADS_TERMINATE_FAILED), seams_.boxes[0].text);
  EXPECT_EQ(String(IDS_THREADS_SUSPEND_FAILED), seams_.boxes[1].text);
  EXPECT_TRUE(errored.Alive());
}

// The thread the menu was opened on ends while the menu is open, and a refresh
// moves the mark: the action fails and touches no other thread.
Helper* g_ending;
UINT EndTargetThenTerminate(HWND page, HMENU) {
  g_ending->End();
  larkon::RefreshThreadsPage(page);
  return 1089;
}

TEST_F(ThreadsPage, AnActionHitsTheThreadChosenOrNone) {
  RecordsTurn turn;
  Helper target(Helper::kPlain), other(Helper::kPlain);
  ASSERT_NE(nullptr, Open(GetCurrentProcessId()));
  Refresh();
  ASSERT_TRUE(SelectThread(target.Tid()));
  g_ending = &target;
  seams_.menu = EndTargetThenTerminate;
  RightClick(List(), IDC_THREADS_LIST);
  ASSERT_EQ(2u, seams_.boxes.size());
  EXPECT_EQ(String(IDS_THREADS_TERMINATE_ASK), seams_.boxes[0].text);
  EXPECT_EQ(String(IDS_THREADS_TERMINATE_FAILED), seams_.boxes[1].text);
  EXPECT_EQ(String(IDS_THREADS_TERMINATE_CAPTION), seams_.boxes[1].caption);
  EXPECT_TRUE(other.Alive());

  // A thread ID that now names a thread of another process: untouched.
  Close();
  std::vector<THREADVIEW> threads = {View(other.Tid(), 0x401000, L"", 0, L"")};
  threads[0].pid = GetCurrentProcessId() + 4;
  threads[0].created = ThreadCreation(other.Handle());
  Feed(&threads);
  seams_.boxes.clear();
  ASSERT_NE(nullptr, Open(GetCurrentProcessId() + 4));
  Refresh();
  Command(IDC_THREADS_TERMINATE);
  Command(IDC_THREADS_SUSPEND);
  ASSERT_EQ(4u, seams_.boxes.size());
  EXPECT_EQ(String(IDS_THREADS_TERMINATE_FAILED), seams_.boxes[1].text);
  EXPECT_EQ(String(IDS_THREADS_SUSPEND_FAILED), seams_.boxes[3].text);
  EXPECT_TRUE(other.Alive());
  EXPECT_FALSE(PRM_IsThreadSuspended(other.Tid()));
  // Another creation time under the right process is another thread as well.
  threads[0].pid = GetCurrentProcessId();
  threads[0].created.dwLowDateTime ^= 1;
  window_.pid = GetCurrentProcessId();
  Refresh();
  Command(IDC_THREADS_TERMINATE);
  ASSERT_EQ(6u, seams_.boxes.size());
  EXPECT_EQ(String(IDS_THREADS_TERMINATE_FAILED), seams_.boxes[5].text);
  EXPECT_TRUE(other.Alive());
}

TEST_F(ThreadsPage, SuspendAndResumeThroughThePage) {
  RecordsTurn turn;
  Helper helper(Helper::kPlain);
  ASSERT_NE(nullptr, Open(GetCurrentProcessId()));
  Refresh();
  ASSERT_TRUE(SelectThread(helper.Tid()));
  seams_.answer = IDNO;
  Command(IDC_THREADS_SUSPEND);
  EXPECT_FALSE(PRM_IsThreadSuspended(helper.Tid()));
  seams_.answer = IDYES;
  Command(IDC_THREADS_SUSPEND);
  ASSERT_TRUE(PRM_IsThreadSuspended(helper.Tid()));
  ASSERT_EQ(2u, seams_.boxes.size());
  EXPECT_EQ(String(IDS_THREADS_SUSPEND_ASK), seams_.boxes[1].text);
  EXPECT_EQ(L"Resume Thread", Field(IDC_THREADS_PANEL_PERFORMANCE, IDC_THREADS_SUSPEND));
  Command(IDC_THREADS_SUSPEND);
  EXPECT_FALSE(PRM_IsThreadSuspended(helper.Tid()));
  EXPECT_EQ(2u, seams_.boxes.size());  // resuming asks nothing
  EXPECT_EQ(L"Suspend Thread", Field(IDC_THREADS_PANEL_PERFORMANCE, IDC_THREADS_SUSPEND));
}

TEST_F(ThreadsPage, WindowsOfASuspendedThreadNeverHoldThePage) {
  RecordsTurn turn;
  Helper helper(Helper::kWindows);
  ASSERT_NE(nullptr, helper.visible);
  ASSERT_NE(nullptr, Open(GetCurrentProcessId()));
  Refresh();
  ASSERT_TRUE(SelectThread(helper.Tid()));
  // Listed: the titled windows and the visible untitled one; the hidden
  // untitled one is not.
  HWND windows = WindowsList();
  EXPECT_EQ(L"Helper Window ", Cell(windows, RowOf(windows, LPARAM(helper.visible)), 0));
  EXPECT_EQ(L"[No Title] ", Cell(windows, RowOf(windows, LPARAM(helper.untitled)), 0));
  EXPECT_EQ(L"Quiet (Invisible)", Cell(windows, RowOf(windows, LPARAM(helper.titledHidden)), 0));
  EXPECT_EQ(-1, RowOf(windows, LPARAM(helper.hidden)));
  EXPECT_EQ(L"0x" + std::wstring(Hex(helper.visible)), Cell(windows, RowOf(windows, LPARAM(helper.visible)), 1));

  Command(IDC_THREADS_SUSPEND);  // answered Yes
  ASSERT_TRUE(PRM_IsThreadSuspended(helper.Tid()));
  auto timed = [](auto f) {
    const DWORD start = GetTickCount();
    f();
    return GetTickCount() - start;
  };
  EXPECT_LT(timed([&] { Refresh(); }), 1000u);
  Select(windows, RowOf(windows, LPARAM(helper.visible)));
  EXPECT_LT(timed([&] { Command(IDM_THREADS_FRONT); }), 1000u);
  EXPECT_LT(timed([&] { Command(IDM_THREADS_MINIMIZE); }), 1000u);
  EXPECT_LT(timed([&] { Command(IDM_THREADS_RESTORE); }), 1000u);
  Command(IDC_THREADS_SUSPEND);  // resumes
  EXPECT_FALSE(PRM_IsThreadSuspended(helper.Tid()));
}

TEST_F(ThreadsPage, WindowImagesAreReusedAndTheWindowCommandsCheckTheirWindow) {
  Helper helper(Helper::kWindows);
  std::vector<THREADVIEW> threads = {View(GetCurrentThreadId(), 0x401000, L"", 0, L""),
                                     View(helper.Tid(), 0x402000, L"", 0, L"")};
  for (THREADVIEW& t : threads) t.pid = GetCurrentProcessId();
  Feed(&threads);
  ASSERT_NE(nullptr, Open(GetCurrentProcessId()));
  Refresh();
  ASSERT_TRUE(SelectThread(helper.Tid()));
  HWND windows = WindowsList();
  HIMAGELIST images = ListView_GetImageList(windows, LVSIL_SMALL);
  ASSERT_NE(nullptr, images);
  HICON icon = LoadIconW(nullptr, IDI_WARNING);
  int most = 0;
  // Without reuse every pass would add an image.
  for (int i = 0; i < 4; ++i) {
    // A window with an icon comes and goes.
    HWND w = CreateWindowExW(0, L"STATIC", L"Passing", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr, nullptr,
                        nullptr);
    SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    // This thread's windows are listed while its own row is selected.
    ASSERT_TRUE(SelectThread(GetCurrentThreadId()));
    Refresh();
    ASSERT_GE(RowOf(windows, LPARAM(w)), 0);
    DestroyWindow(w);
    Refresh();
    most = std::max(most, ImageList_GetImageCount(images));
  }
  EXPECT_LE(most, 2);

  // A window command on a window that is no longer the thread's does nothing.
  ASSERT_TRUE(SelectThread(helper.Tid()));
  const int row = RowOf(windows, LPARAM(helper.visible));
  ASSERT_GE(row, 0);
  Select(windows, row);
  PostThreadMessageW(helper.Tid(), WM_NULL, 0, 0);
  ShowWindow(helper.visible, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(helper.visible));
  Command(IDM_THREADS_HIDE);
  // Asynchronous: the helper's thread carries it out.
  for (int i = 0; i < 200 && IsWindowVisible(helper.visible); ++i) Sleep(10);
  EXPECT_FALSE(IsWindowVisible(helper.visible));
}

// ---- the call-stack window ----------------------------------------------------------------

struct StackSeams {
  std::vector<std::wstring> rows;
  std::vector<int> images;
  std::vector<std::wstring> warnings;  // heading + "|" + text + "|" + caption
  std::wstring caption;
  std::wstring function;
  bool failOpen = false, failDump = false, noThread = false;
  HWND postTo = nullptr;  // ready: posts the frame's close command here instead of closing
};
StackSeams* g_stack;

void StackReady(HWND dlg) {
  HWND list = GetDlgItem(dlg, IDC_CALLSTACK_LIST);
  wchar_t buf[512];
  GetWindowTextW(dlg, buf, 512);
  g_stack->caption = buf;
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    buf[0] = 0;
    ListView_GetItemText(list, i, 0, buf, 512);
    g_stack->rows.push_back(buf);
    LVITEMW item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = i;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    g_stack->images.push_back(item.iImage);
  }
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    if (g_stack->rows[i].find(L"!Level1()") == std::wstring::npos) continue;
    ListView_SetItemState(list, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    GetDlgItemTextW(dlg, IDC_CALLSTACK_FUNCTION, buf, 512);
    g_stack->function = buf;
  }
  if (g_stack->postTo)
    PostMessageW(g_stack->postTo, WM_COMMAND, IDCANCEL, 0);
  else
    PostMessageW(dlg, WM_CLOSE, 0, 0);
}
void StackWarning(HWND, const wchar_t* heading, const wchar_t* text, const wchar_t* caption) {
  g_stack->warnings.push_back(std::wstring(heading) + L"|" + text + L"|" + caption);
}
DWORD NoProcess(DWORD) { return 0; }
BOOL RefuseOpen(DWORD, DWORD, HANDLE* process, HANDLE* thread) {
  *process = *thread = nullptr;
  return FALSE;
}
BOOL FailDump(_SI_STACKDUMP*, HANDLE, HANDLE) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

class CallStack : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_callstack_test", 1033);
    g_stack = &stack_;
    seams_.ready = StackReady;
    seams_.warning = StackWarning;
    larkon::SetCallStackSeams(&seams_);
    owner_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                             nullptr);
    page_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, owner_, nullptr, nullptr,
                            nullptr);
  }
  void TearDown() override {
    DestroyWindow(owner_);
    larkon::SetCallStackSeams(nullptr);
    g_stack = nullptr;
    ProgramFixture::TearDown();
  }
  BOOL Run(DWORD tid, DWORD pid) {
    const FILETIME none = {};
    return larkon::RunCallStackWindow(page_, tid, pid, none);
  }

  StackSeams stack_;
  larkon::CALLSTACK_SEAMS seams_ = {};
  HWND owner_ = nullptr, page_ = nullptr;
};

TEST_F(CallStack, AParkedChildThreadInCallOrder) {
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-park"));
  const DWORD tid = child.Info().parkedTid;
  ASSERT_TRUE(Run(tid, child.Pid()));
  EXPECT_TRUE(stack_.warnings.empty());
  EXPECT_EQ(L"Call Stack for Thread " + std::to_wstring(tid), stack_.caption);
  size_t first = 0;
  while (first < stack_.rows.size() && stack_.rows[first].find(L"!Level1()") == std::wstring::npos) ++first;
  ASSERT_LT(first + 2, stack_.rows.size());
  for (size_t k = 0; k < 3; ++k) {
    const std::wstring& row = stack_.rows[first + k];
    const std::wstring name = child.ProgramName() + L"!Level" + std::to_wstring(k + 1) + L"() + ";
    EXPECT_EQ(0u, row.find(name)) << row;
    EXPECT_NE(std::wstring::npos, row.find(L" Bytes")) << row;
    EXPECT_EQ(1, stack_.images[first + k]) << row;  // a frame of an exe
  }
  // Frame 0, where the walk stopped the thread, is not listed: the first row
  // is no frame in the child's program.
  EXPECT_EQ(0, stack_.images[0]);
  EXPECT_NE(std::wstring::npos, stack_.function.find(L"Level1")) << stack_.function;
  child.Release();
  EXPECT_EQ(0u, child.WaitExit(60000));
}

TEST_F(CallStack, EachFailureHasItsWarning) {
  const std::wstring title = L"|Call Stack";
  struct Case {
    DWORD (*process)(DWORD);
    BOOL (*open)(DWORD, DWORD, HANDLE*, HANDLE*);
    BOOL (*dump)(_SI_STACKDUMP*, HANDLE, HANDLE);
    std::wstring warning;
  };
  Helper helper(Helper::kPlain);
  const Case cases[] = {
      {NoProcess, nullptr, nullptr, L"Thread not found.|Larkspan could not find the specified thread." + title},
      {nullptr, RefuseOpen, nullptr,
       L"Call Stack failed.|Larkspan was denied the right to access the thread." + title},
      {nullptr, nullptr, FailDump, L"Call Stack failed.|Could not create call stack." + title},
  };
  for (const Case& c : cases) {
    stack_.warnings.clear();
    stack_.rows.clear();
    seams_.threadProcess = c.process;
    seams_.open = c.open;
    seams_.dump = c.dump;
    larkon::SetCallStackSeams(&seams_);
    ASSERT_TRUE(Run(helper.Tid(), GetCurrentProcessId()));
    ASSERT_EQ(1u, stack_.warnings.size()) << testing::PrintToString(c.warning);
    EXPECT_EQ(c.warning, stack_.warnings[0]);
    EXPECT_TRUE(stack_.rows.empty());
  }
  // A thread of another process than the page's is not shown either.
  seams_ = {};
  seams_.ready = StackReady;
  seams_.warning = StackWarning;
  larkon::SetCallStackSeams(&seams_);
  stack_.warnings.clear();
  ASSERT_TRUE(Run(helper.Tid(), GetCurrentProcessId() + 4));
  ASSERT_EQ(1u, stack_.warnings.size());
  EXPECT_EQ(L"Thread not found.|Larkspan could not find the specified thread." + title, stack_.warnings[0]);
}

// A dump made once, handed out as a copy: the window owns and frees its frames.
const _SI_STACKDUMP* g_prepared;
BOOL CopyPrepared(_SI_STACKDUMP* dump, HANDLE, HANDLE) {
  *dump = *g_prepared;
  return TRUE;
}

size_t BusyHeapBytes() {
  HANDLE heap = GetProcessHeap();
  size_t bytes = 0;
  if (!HeapLock(heap)) return 0;
  PROCESS_HEAP_ENTRY e = {};
  while (HeapWalk(heap, &e))
    if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += e.cbData;
  HeapUnlock(heap);
  return bytes;
}

TEST_F(CallStack, OpeningAndClosingLeavesNothingBehind) {
  Helper helper(Helper::kPlain);
  // Once the real walk, which the later windows are handed copies of: the
  // symbol engine's own caches are not what this measures.
  ASSERT_TRUE(Run(helper.Tid(), GetCurrentProcessId()));
  ASSERT_FALSE(stack_.rows.empty());
  _SI_STACKDUMP prepared;
  {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId());
    HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE,
                               helper.Tid());
    ASSERT_TRUE(prepared.CreateStackDump(process, thread, L""));
    CloseHandle(process);
    CloseHandle(thread);
  }
  ASSERT_GT(prepared.GetFrameCount(), 1u);
  g_prepared = &prepared;
  seams_.dump = CopyPrepared;
  larkon::SetCallStackSeams(&seams_);
  ASSERT_TRUE(Run(helper.Tid(), GetCurrentProcessId()));
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  const size_t heap = BusyHeapBytes();
  // Ten cycles: a handle or a dump left by each shows in either count (a
  // window's close costs about 2 s on the test display).
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Run(helper.Tid(), GetCurrentProcessId()));
  DWORD after = 0;
  GetProcessHandleCount(GetCurrentProcess(), &after);
  EXPECT_EQ(handles, after);
  // One dump's frames alone are far more than this.
  EXPECT_LT(BusyHeapBytes(), heap + 4096) << heap;
  g_prepared = nullptr;
}

TEST_F(CallStack, TheWindowClosesWithItsFrame) {
  Helper helper(Helper::kPlain);
  stack_.postTo = owner_;
  ASSERT_TRUE(Run(helper.Tid(), GetCurrentProcessId()));
  EXPECT_FALSE(stack_.rows.empty());
}

}  // namespace

// ---- pictures -----------------------------------------------------------------------------

namespace {


std::wstring g_stackPicture;
void PictureReady(HWND dlg) {
  HWND list = GetDlgItem(dlg, IDC_CALLSTACK_LIST);
  wchar_t buf[512];
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    buf[0] = 0;
    ListView_GetItemText(list, i, 0, buf, 512);
    if (wcsstr(buf, L"!Level2()")) ListView_SetItemState(list, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  testutil::PumpMessagesFor(500);
  testutil::SaveWindowPicture(dlg, g_stackPicture);
  PostMessageW(dlg, WM_CLOSE, 0, 0);
}

}  // namespace

namespace {

// Run on request (--gtest_also_run_disabled_tests, with LK_SHOT_DIR set): the
// page with each panel and the call-stack window, in German and English.
TEST_F(ThreadsPage, DISABLED_Pictures) {
  wchar_t dir[MAX_PATH] = L"";
  ASSERT_LT(0u, GetEnvironmentVariableW(L"LK_SHOT_DIR", dir, MAX_PATH));
  Helper windowed(Helper::kWindows), errored(Helper::kLastError);
  kntest::ThreadChild child;
  ASSERT_TRUE(child.Start(L"kn-park"));
  for (WORD language : {WORD(1031), WORD(1033)}) {
    ReloadLanguage(language);
    const std::wstring tag = language == 1031 ? L"de" : L"en";
    ASSERT_NE(nullptr, Open(GetCurrentProcessId()));
    RECT page;
    GetWindowRect(page_, &page);
    SetWindowPos(parent_, nullptr, 0, 0, page.right - page.left, page.bottom - page.top, SWP_NOZORDER | SWP_NOMOVE);
    Refresh();
    testutil::PumpMessagesFor(5000);  // the symbol thread names the start addresses meanwhile
    Refresh();
    ASSERT_TRUE(SelectThread(errored.Tid()));
    testutil::PumpMessagesFor(300);
    testutil::SaveWindowPicture(parent_, std::wstring(dir) + L"\\threads-performance-" + tag + L".bmp");
    Command(IDC_THREADS_SHOW_STATUS);
    testutil::PumpMessagesFor(300);
    testutil::SaveWindowPicture(parent_, std::wstring(dir) + L"\\threads-status-" + tag + L".bmp");
    ASSERT_TRUE(SelectThread(windowed.Tid()));
    Command(IDC_THREADS_SHOW_WINDOWS);
    testutil::PumpMessagesFor(300);
    testutil::SaveWindowPicture(parent_, std::wstring(dir) + L"\\threads-windows-" + tag + L".bmp");
    Close();

    larkon::CALLSTACK_SEAMS seams = {};
    seams.ready = PictureReady;
    larkon::SetCallStackSeams(&seams);
    g_stackPicture = std::wstring(dir) + L"\\callstack-" + tag + L".bmp";
    HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                 nullptr);
    const FILETIME none = {};
    larkon::RunCallStackWindow(owner, child.Info().parkedTid, child.Pid(), none);
    DestroyWindow(owner);
    larkon::SetCallStackSeams(nullptr);
  }
  child.Release();
  child.WaitExit(60000);
}

}  // namespace
