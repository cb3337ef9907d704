// The process list view with a filter and highlights, under the test display,
// over a list the test makes up; the colours are read back from the screen.
#include "larkon/shell/listextras.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "larkon/shell/optionsdialog.h"
#include "larkon/shell/processlistview.h"
#include "larkon/shell/programstate.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"
#include "tests/common/testutil.h"
#include "tests/larkon/programfixture.h"

using larkon::PROCESSROW;

namespace {

struct FakeRows {
  std::vector<PROCESSROW> rows;
  static int Count(void* p) { return int(static_cast<FakeRows*>(p)->rows.size()); }
  static BOOL Read(void* p, int index, PROCESSROW* row) {
    *row = static_cast<FakeRows*>(p)->rows[size_t(index)];
    row->index = DWORD(index);
    return TRUE;
  }
  larkon::PROCESSROWSOURCE Source() { return {this, Count, Read}; }
  PROCESSROW& Add(DWORD pid, const wchar_t* name, int depth = 0) {
    PROCESSROW r = {};
    r.pid = pid;
    r.createdUtc = pid * 10;
    r.imageName = name;
    r.treePos = double(rows.size());
    r.parentCount = depth;
    rows.push_back(r);
    return rows.back();
  }
};

larkon::_PROCESSLISTVIEW* g_view;

// The list's parent answers its custom draw as the main window does.
LRESULT CALLBACK FrameProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_NOTIFY && g_view && reinterpret_cast<NMHDR*>(lp)->code == NM_CUSTOMDRAW) {
    LRESULT result;
    if (larkon::ListCustomDraw(g_view, reinterpret_cast<NMLVCUSTOMDRAW*>(lp), &result)) return result;
  }
  return DefSubclassProc(w, msg, wp, lp);
}

class ListExtrasWindow : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_listextras_test", 1033);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    frame_ = CreateWindowExW(0, L"STATIC", L"list", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(nullptr, frame_);
    SetWindowSubclass(frame_, FrameProc, 1, 0);
    list_ = CreateWindowExW(0, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                                LVS_SHAREIMAGELISTS,
                            0, 0, 580, 380, frame_, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, list_);
    view_.sortMode = 8;  // by PID
    larkon::SetUpProcessListView(&view_, list_, nullptr, nullptr);
    g_view = &view_;
  }
  void TearDown() override {
    g_view = nullptr;
    if (frame_) DestroyWindow(frame_);
    ProgramFixture::TearDown();
  }
  larkon::VIEWREFRESH Refresh(const wchar_t* filter = L"", BOOL marks = FALSE) {
    larkon::FoldFilter(filter, folded_, larkon::kFilterChars);
    larkon::ROWEXTRAS extras = {folded_, marks ? &highlights_ : nullptr, settings_, now_, advance_};
    return larkon::RefreshProcessListView(&view_, rows_.Source(), TRUE, &extras);
  }
  std::vector<DWORD> Params() {
    std::vector<DWORD> out;
    for (int r = 0; r < ListView_GetItemCount(list_); ++r) {
      LVITEMW item = {};
      item.mask = LVIF_PARAM;
      item.iItem = r;
      ListView_GetItem(list_, &item);
      out.push_back(DWORD(item.lParam));
    }
    return out;
  }
  // The colour the screen shows in the row's CPU cell (empty, so pure background).
  COLORREF RowBackground(DWORD param) {
    UpdateWindow(list_);
    const int row = larkon::FindProcessRow(list_, param);
    if (row < 0) return CLR_INVALID;
    RECT cell = {};
    ListView_GetSubItemRect(list_, row, 1, LVIR_BOUNDS, &cell);
    RECT client;
    GetClientRect(list_, &client);
    const std::vector<COLORREF> pixels = testutil::ScreenPixels(list_);
    const LONG x = cell.left + 4, y = (cell.top + cell.bottom) / 2;
    const COLORREF rgb = pixels[size_t(y * client.right + x)];
    return RGB(GetBValue(rgb), GetGValue(rgb), GetRValue(rgb));  // 0x00RRGGBB to COLORREF
  }
  COLORREF RowTextColour(DWORD param) {
    // The darkest pixel of the name cell is its text's colour.
    UpdateWindow(list_);
    const int row = larkon::FindProcessRow(list_, param);
    RECT cell = {};
    ListView_GetSubItemRect(list_, row, 0, LVIR_LABEL, &cell);
    RECT client;
    GetClientRect(list_, &client);
    const std::vector<COLORREF> pixels = testutil::ScreenPixels(list_);
    COLORREF darkest = 0xFFFFFF;
    int least = 3 * 255 + 1;
    for (LONG y = cell.top; y < cell.bottom; ++y)
      for (LONG x = cell.left; x < cell.right; ++x) {
        COLORREF p = pixels[size_t(y * client.right + x)];
        int sum = GetRValue(p) + GetGValue(p) + GetBValue(p);
        if (sum < least) least = sum, darkest = p;
      }
    return RGB(GetBValue(darkest), GetGValue(darkest), GetRValue(darkest));
  }

  HWND frame_ = nullptr, list_ = nullptr;
  larkon::_PROCESSLISTVIEW view_ = {};
  FakeRows rows_;
  wchar_t folded_[larkon::kFilterChars] = L"";
  larkon::HIGHLIGHTS highlights_;
  larkon::HIGHLIGHTSETTINGS settings_ = {TRUE, TRUE, 1000};
  ULONGLONG now_ = 0;
  BOOL advance_ = TRUE;
};

TEST_F(ListExtrasWindow, FilterLeavesMatchesAndTheirAncestorsGreyAndEmptyBringsAllBack) {
  rows_.Add(4, L"root.exe", 0);
  rows_.Add(8, L"shell.exe", 1);
  rows_.Add(12, L"target.exe", 2);
  rows_.Add(16, L"other.exe", 1);
  Refresh();
  ASSERT_EQ((std::vector<DWORD>{4, 8, 12, 16}), Params());

  // By PID: no ancestors out of the tree.
  Refresh(L"TARGET");
  EXPECT_EQ((std::vector<DWORD>{12}), Params());
  EXPECT_EQ(larkon::kMarkNone, larkon::ProcessRowMark(&view_, 12));

  view_.sortMode = larkon::kSortTree;
  Refresh(L"TARGET");
  EXPECT_EQ((std::vector<DWORD>{4, 8, 12}), Params());
  EXPECT_EQ(larkon::kMarkAncestor, larkon::ProcessRowMark(&view_, 4));
  EXPECT_EQ(larkon::kMarkAncestor, larkon::ProcessRowMark(&view_, 8));
  EXPECT_EQ(larkon::kMarkNone, larkon::ProcessRowMark(&view_, 12));
  EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), RowTextColour(4));
  EXPECT_NE(GetSysColor(COLOR_GRAYTEXT), RowTextColour(12));

  // The text changes to one that the ancestor itself matches: it is no longer grey.
  Refresh(L"root");
  EXPECT_EQ((std::vector<DWORD>{4}), Params());
  EXPECT_EQ(larkon::kMarkNone, larkon::ProcessRowMark(&view_, 4));

  Refresh(L"");
  EXPECT_EQ((std::vector<DWORD>{4, 8, 12, 16}), Params());
  EXPECT_FALSE(view_.cache.anyMark);
  EXPECT_NE(GetSysColor(COLOR_GRAYTEXT), RowTextColour(4));
}

TEST_F(ListExtrasWindow, NewRowGreenThenPlainEndedRowRedForOneRefreshThenGone) {
  rows_.Add(4, L"first.exe");
  rows_.Add(8, L"second.exe");
  Refresh(L"", TRUE);
  const COLORREF plain = RowBackground(4);
  EXPECT_NE(larkon::kNewRowColour, plain);

  now_ = 200;
  rows_.Add(12, L"child.exe");
  Refresh(L"", TRUE);
  EXPECT_EQ(larkon::kNewRowColour, RowBackground(12));
  EXPECT_EQ(plain, RowBackground(4));

  now_ = 1200;  // a refresh a second after it came: plain again
  Refresh(L"", TRUE);
  EXPECT_EQ(plain, RowBackground(12));

  // It ends: its row stays one refresh, red, and no longer names the process.
  rows_.rows.pop_back();
  now_ = 1300;
  larkon::VIEWREFRESH r = Refresh(L"", TRUE);
  EXPECT_EQ((std::vector<DWORD>{4, 8, 12 | larkon::kEndedRowBit}), Params());
  EXPECT_EQ(-1, larkon::FindProcessRow(list_, 12));
  EXPECT_EQ(larkon::kEndedRowColour, RowBackground(12 | larkon::kEndedRowBit));
  ASSERT_EQ(2u, r.shown.size());  // not shown as a process
  EXPECT_EQ(L"child.exe", [&] {
    wchar_t text[64] = L"";
    ListView_GetItemText(list_, 2, 0, text, 64);
    return std::wstring(text);
  }());

  // A refresh that only shows the rows again (a sort, a keystroke in the
  // filter) is no step: the red row stays.
  advance_ = FALSE;
  now_ = 1305;
  Refresh(L"", TRUE);
  EXPECT_EQ((std::vector<DWORD>{4, 8, 12 | larkon::kEndedRowBit}), Params());
  EXPECT_EQ(larkon::kEndedRowColour, RowBackground(12 | larkon::kEndedRowBit));
  // A sort meanwhile places it by what it showed last: its PID first, reversed.
  view_.reverse = TRUE;
  Refresh(L"", TRUE);
  EXPECT_EQ((std::vector<DWORD>{12 | larkon::kEndedRowBit, 8, 4}), Params());
  view_.reverse = FALSE;
  Refresh(L"", TRUE);
  EXPECT_EQ((std::vector<DWORD>{4, 8, 12 | larkon::kEndedRowBit}), Params());
  advance_ = TRUE;

  now_ = 1310;
  Refresh(L"", TRUE);
  EXPECT_EQ((std::vector<DWORD>{4, 8}), Params());
  EXPECT_FALSE(view_.cache.anyMark);
}

TEST_F(ListExtrasWindow, BothMarksOffGiveTheRowsOfAPlainRefresh) {
  // The same changes through a plain refresh and one with both marks off.
  auto run = [this](bool extras) {
    std::vector<std::vector<DWORD>> seen;
    rows_.rows.clear();
    highlights_.Reset();
    settings_ = {FALSE, FALSE, 1000};
    for (DWORD pid : {4u, 8u, 12u}) rows_.Add(pid, L"p.exe");
    auto step = [&] {
      if (extras)
        Refresh(L"", TRUE);
      else
        larkon::RefreshProcessListView(&view_, rows_.Source(), TRUE);
      seen.push_back(Params());
    };
    step();
    rows_.Add(16, L"new.exe");
    step();
    rows_.rows.erase(rows_.rows.begin() + 1);
    step();
    step();
    return seen;
  };
  const auto plain = run(false);
  const auto marked = run(true);
  EXPECT_EQ(plain, marked);
  EXPECT_EQ((std::vector<DWORD>{4, 12, 16}), marked.back());
  EXPECT_FALSE(view_.cache.anyMark);
}

}  // namespace

// ---- the highlight options on the process-list page ----------------------------------

class HighlightOptions : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_highlight_options_test", 1033);
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 500, 400, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, host_);
  }
  void TearDown() override {
    if (host_) DestroyWindow(host_);
    ProgramFixture::TearDown();
  }
  HWND OpenPage() {
    return larkon::g_langModule.LoadDialogParam(IDD_OPTIONS_LIST, host_, larkon::ListOptionsPageProc, 0);
  }
  std::wstring Text(HWND page, int id) {
    wchar_t text[128] = L"";
    GetDlgItemTextW(page, id, text, 128);
    return text;
  }
  HWND host_ = nullptr;
};

TEST_F(HighlightOptions, ThePageShowsTheStoredOptionsInEachLanguageAndOkStoresThemWithinBounds) {
  regOptions.SetOptionBOOL(L"HighlightNew", FALSE);
  regOptions.SetOptionDWORD(L"HighlightDuration", 2500);
  const struct {
    WORD language;
    const wchar_t* group;
    const wchar_t* added;
    const wchar_t* ended;
  } languages[] = {{1033, L"Highlight Changes", L"New (green)", L"Ended (red)"},
                   {1031, L"Änderungen hervorheben", L"Neue (grün)", L"Beendete (rot)"}};
  for (const auto& l : languages) {
    ReloadLanguage(l.language);
    HWND page = OpenPage();
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(l.group, Text(page, IDC_OPTIONS_HL_GROUP));
    EXPECT_EQ(l.added, Text(page, IDC_OPTIONS_HL_NEW));
    EXPECT_EQ(l.ended, Text(page, IDC_OPTIONS_HL_ENDED));
    EXPECT_EQ(UINT(BST_UNCHECKED), IsDlgButtonChecked(page, IDC_OPTIONS_HL_NEW));
    EXPECT_EQ(UINT(BST_UNCHECKED), IsDlgButtonChecked(page, IDC_OPTIONS_HL_ENDED));  // the default
    EXPECT_EQ(L"3", Text(page, IDC_OPTIONS_HL_DURATION));  // whole seconds, rounded up
    DestroyWindow(page);
  }
  const struct {
    const wchar_t* typed;
    DWORD stored;
  } durations[] = {{L"2", 2000}, {L"0", 1000}, {L"", 1000}, {L"99", 60000}};
  for (const auto& d : durations) {
    HWND page = OpenPage();
    ASSERT_NE(nullptr, page);
    CheckDlgButton(page, IDC_OPTIONS_HL_NEW, BST_CHECKED);
    CheckDlgButton(page, IDC_OPTIONS_HL_ENDED, BST_UNCHECKED);
    SetDlgItemTextW(page, IDC_OPTIONS_HL_DURATION, d.typed);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(d.stored, StoredDword(L"HighlightDuration")) << d.typed;
    EXPECT_EQ(1u, StoredDword(L"HighlightNew"));
    EXPECT_EQ(0u, StoredDword(L"HighlightEnded"));
    DestroyWindow(page);
  }
}

// ---- the main window, live ------------------------------------------------------------

#include <functional>

#include "larkon/shell/mainthreads.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/systemdata.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"

namespace {

int IdleChild(const wchar_t*) {
  Sleep(INFINITE);  // ended by the test that started it
  return 0;
}
testutil::ChildRole idleRole(L"listextras_idle", IdleChild);

DWORD WINAPI MainThread(LPVOID) { return larkon::RunMainWindow(SW_SHOWNORMAL); }

// What each refresh left, taken on the window's thread at its end.
struct SEEN {
  int row;             // the watched process's row, -1 for none
  larkon::ROWMARK mark;
  int endedRow;        // the row kept for it after its end, -1 for none
  larkon::ROWMARK endedMark;
};
HANDLE g_refreshed;
DWORD g_watched;
std::vector<SEEN> g_seen;
CRITICAL_SECTION g_seenLock;
ULONGLONG g_now;
ULONGLONG FakeClock() { return g_now; }

using testutil::OnWindowThread;
const auto Press = testutil::PressKeys;

class ListExtrasMainSpawn : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_listextras_main_test", 1033);
    quarl::SetCurrentLangID(1033);
    regOptions.SetOptionDWORD(L"UpdateInterval", 3000);
    InitializeCriticalSection(&g_seenLock);
    g_refreshed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_watched = 0;
    g_seen.clear();
    g_now = 100000;
    larkon::SetRowMarkClock(FakeClock);
    env_ = larkon::RealMainWindowEnv();
    env_.refreshed = [] {
      if (g_watched) {
        const larkon::_PROCESSLISTVIEW& view = larkon::g_mainWindow.listView;
        SEEN s = {larkon::FindProcessRow(view.listView, g_watched), larkon::kMarkNone,
                  larkon::FindProcessRow(view.listView, g_watched | larkon::kEndedRowBit), larkon::kMarkNone};
        s.mark = larkon::ProcessRowMark(&view, g_watched);
        s.endedMark = larkon::ProcessRowMark(&view, g_watched | larkon::kEndedRowBit);
        EnterCriticalSection(&g_seenLock);
        g_seen.push_back(s);
        LeaveCriticalSection(&g_seenLock);
      }
      SetEvent(g_refreshed);
    };
  }
  void TearDown() override {
    if (thread_) {
      if (IsWindow(dlg_)) PostMessageW(dlg_, WM_COMMAND, IDM_CLOSE, 0);
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread_, 60000));
      CloseHandle(thread_);
    }
    larkon::SetMainWindowEnv(nullptr);
    larkon::SetRowMarkClock(nullptr);
    larkon::g_perfSource = nullptr;
    CloseHandle(g_refreshed);
    DeleteCriticalSection(&g_seenLock);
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
    list_ = GetDlgItem(dlg_, IDC_PROCESS_LIST);
    field_ = GetDlgItem(dlg_, IDC_SEARCH_FIELD);
    ASSERT_NE(nullptr, field_);
  }
  template <typename Pred>
  bool WithinRefreshes(int most, Pred holds) {
    ResetEvent(g_refreshed);
    for (int i = 0; i < most; ++i) {
      if (WaitForSingleObject(g_refreshed, 30000) != WAIT_OBJECT_0) return false;
      if (holds()) return true;
    }
    return false;
  }
  std::vector<SEEN> Seen() {
    EnterCriticalSection(&g_seenLock);
    std::vector<SEEN> out = g_seen;
    LeaveCriticalSection(&g_seenLock);
    return out;
  }
  std::vector<std::vector<std::wstring>> Rows() {
    std::vector<std::vector<std::wstring>> rows;
    HWND list = list_;
    OnWindowThread(dlg_, [&rows, list] {
      for (int r = 0; r < ListView_GetItemCount(list); ++r) {
        std::vector<std::wstring> cells;
        for (int c : {0, 4, 5, 6, 7, 9}) {
          wchar_t text[600] = L"";
          ListView_GetItemText(list, r, c, text, 600);
          cells.push_back(text);
        }
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = r;
        ListView_GetItem(list, &item);
        // Last: the row's mark.
        cells.push_back(std::to_wstring(larkon::ProcessRowMark(&larkon::g_mainWindow.listView, DWORD(item.lParam))));
        rows.push_back(cells);
      }
    });
    return rows;
  }
  HWND Focus() {
    HWND focus = nullptr;
    OnWindowThread(dlg_, [&focus] { focus = GetFocus(); });
    return focus;
  }
  std::wstring FieldText() {
    wchar_t text[200] = L"";
    GetWindowTextW(field_, text, 200);
    return text;
  }

  larkon::MAINWINDOW_ENV env_ = {};
  HANDLE thread_ = nullptr;
  HWND dlg_ = nullptr, list_ = nullptr, field_ = nullptr;
};

// Case-insensitive "contains", as a user reads the filter.
bool Contains(std::wstring text, std::wstring part) {
  CharLowerBuffW(text.data(), DWORD(text.size()));
  CharLowerBuffW(part.data(), DWORD(part.size()));
  return text.find(part) != std::wstring::npos;
}

TEST_F(ListExtrasMainSpawn, TypingFiltersTheListKeepsAMatchingSelectionAndEscapeClears) {
  Open();
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"listextras_idle"));
  SendMessageW(dlg_, WM_COMMAND, IDM_RATE_100MS, 0);
  ASSERT_TRUE(WithinRefreshes(5, [&] { return larkon::FindProcessRow(list_, child.Pid()) >= 0; }));
  const size_t before = Rows().size();
  // The user picks the child's row.
  HWND list = list_;
  const DWORD pid = child.Pid();
  OnWindowThread(dlg_, [list, pid] {
    const int row = larkon::FindProcessRow(list, pid);
    ListView_SetSelectionMark(list, row);
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  });
  ASSERT_EQ(pid, larkon::g_mainWindow.selectedProcess);

  // Ctrl+E from the list puts the focus into the field; then the PID is typed.
  OnWindowThread(dlg_, [this] {
    SetForegroundWindow(dlg_);
    SetFocus(list_);
  });
  Press({VK_CONTROL, 'E'});
  ASSERT_TRUE(WithinRefreshes(20, [&] { return Focus() == field_; }));
  const std::wstring typed = std::to_wstring(pid);
  for (wchar_t digit : typed) Press({WORD(digit)});
  ASSERT_TRUE(WithinRefreshes(20, [&] { return FieldText() == typed; })) << FieldText().c_str();
  WithinRefreshes(1, [] { return true; });
  std::vector<std::vector<std::wstring>> rows = Rows();
  ASSERT_GE(rows.size(), 1u);
  EXPECT_LT(rows.size(), before);
  // Each row holds the text in a field, or is kept (grey) as the ancestor of one
  // that does: the list is in tree order.
  int ancestors = 0;
  for (const auto& cells : rows) {
    bool any = false;
    for (size_t c = 0; c + 1 < cells.size(); ++c) any = any || Contains(cells[c], typed);
    const bool grey = cells.back() == std::to_wstring(larkon::kMarkAncestor);
    EXPECT_NE(any, grey) << cells[0].c_str() << " " << cells[4].c_str();
    ancestors += grey;
  }
  EXPECT_GE(ancestors, 1);  // the child's parent, this test program, at least
  EXPECT_GE(larkon::FindProcessRow(list_, pid), 0);
  EXPECT_EQ(pid, larkon::g_mainWindow.selectedProcess);
  EXPECT_FALSE(larkon::g_mainWindow.selectionEnded);
  EXPECT_EQ(pid, larkon::FindSelectedProcess(&larkon::g_mainWindow));

  // One more letter that no field of it holds: its row goes, and the selection with it.
  Press({'Q'});
  ASSERT_TRUE(WithinRefreshes(20, [&] { return larkon::FindProcessRow(list_, pid) < 0; }));
  EXPECT_TRUE(larkon::g_mainWindow.selectionEnded);
  EXPECT_EQ(larkon::kNoProcess, larkon::FindSelectedProcess(&larkon::g_mainWindow));

  // Escape empties the field (and does not close the window): every row is back.
  Press({VK_ESCAPE});
  ASSERT_TRUE(WithinRefreshes(20, [&] { return FieldText().empty(); }));
  EXPECT_TRUE(IsWindow(dlg_));
  EXPECT_TRUE(WithinRefreshes(5, [&] { return larkon::FindProcessRow(list_, pid) >= 0; }));
  EXPECT_GE(Rows().size() + 3, before);  // others' processes may come and go meanwhile
}

TEST_F(ListExtrasMainSpawn, NewChildGreenForARefreshEndedRedForOneThenGone) {
  regOptions.SetOptionBOOL(L"HighlightEnded", TRUE);  // off unless asked for
  Open();
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"listextras_idle"));
  g_watched = child.Pid();
  SendMessageW(dlg_, WM_COMMAND, IDM_RATE_100MS, 0);
  // The clock stands still: the new child stays green until it moves on.
  ASSERT_TRUE(WithinRefreshes(5, [&] { return larkon::FindProcessRow(list_, child.Pid()) >= 0; }));
  WithinRefreshes(1, [] { return true; });
  std::vector<SEEN> seen = Seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(larkon::kMarkNew, seen.back().mark);
  // Seen on the screen, too.
  {
    const int row = larkon::FindProcessRow(list_, child.Pid());
    RECT cell = {};
    ListView_GetSubItemRect(list_, row, 1, LVIR_BOUNDS, &cell);
    RECT client;
    GetClientRect(list_, &client);
    bool green = false;
    for (int attempt = 0; attempt < 20 && !green; ++attempt) {
      const std::vector<COLORREF> px = testutil::ScreenPixels(list_);
      const COLORREF p = px[size_t((cell.top + cell.bottom) / 2 * client.right + cell.left + 3)];
      green = RGB(GetBValue(p), GetGValue(p), GetRValue(p)) == larkon::kNewRowColour;
      if (!green) WithinRefreshes(1, [] { return true; });
    }
    EXPECT_TRUE(green);
  }
  g_now += 1000;
  ASSERT_TRUE(WithinRefreshes(3, [&] { return Seen().back().mark == larkon::kMarkNone; }));

  const size_t mark = Seen().size();
  TerminateProcess(child.Handle(), 1);
  child.WaitExit(30000);
  ASSERT_TRUE(WithinRefreshes(10, [&] {
    const SEEN s = Seen().back();
    return s.row < 0 && s.endedRow < 0 && Seen()[Seen().size() - 2].endedRow >= 0;
  }));
  seen = Seen();
  // Running, then exactly one refresh with the red row under its ended name, then nothing.
  int redRefreshes = 0;
  for (size_t i = mark; i < seen.size(); ++i) {
    if (seen[i].endedRow >= 0) {
      ++redRefreshes;
      EXPECT_EQ(larkon::kMarkEnded, seen[i].endedMark);
      EXPECT_LT(seen[i].row, 0);
    }
  }
  EXPECT_EQ(1, redRefreshes);
}

TEST_F(ListExtrasMainSpawn, BothHighlightsOffNeitherMarkNorKeepRows) {
  regOptions.SetOptionBOOL(L"HighlightNew", FALSE);
  regOptions.SetOptionBOOL(L"HighlightEnded", FALSE);
  Open();
  testutil::Child child;
  ASSERT_TRUE(child.Start(L"listextras_idle"));
  g_watched = child.Pid();
  SendMessageW(dlg_, WM_COMMAND, IDM_RATE_100MS, 0);
  ASSERT_TRUE(WithinRefreshes(5, [&] { return larkon::FindProcessRow(list_, child.Pid()) >= 0; }));
  TerminateProcess(child.Handle(), 1);
  child.WaitExit(30000);
  ASSERT_TRUE(WithinRefreshes(5, [&] { return Seen().back().row < 0; }));
  for (const SEEN& s : Seen()) {
    EXPECT_EQ(larkon::kMarkNone, s.mark);
    EXPECT_LT(s.endedRow, 0);
  }
  EXPECT_FALSE(larkon::g_mainWindow.listView.cache.anyMark);
}

}  // namespace
