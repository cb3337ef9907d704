// The process list view control and the View menu under the test display.
#include "larkon/shell/processlistview.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cwchar>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "larkon/shell/mainoptions.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/viewmenu.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"
#include "tests/larkon/programfixture.h"

using larkon::PROCESSROW;

// ---- the list view control under the test display ------------------------------

namespace {

// A process list that is whatever the test says.
struct FakeRows {
  std::vector<PROCESSROW> rows;
  // When set, what the count says at its first, second ... call of a refresh
  // (the last answer repeats); -1 is a count that cannot be read.
  std::vector<int> countAnswers;
  size_t countCalls = 0;
  int unreadable = -1;  // the index of an item that cannot be read
  static int Count(void* p) {
    auto self = static_cast<FakeRows*>(p);
    if (self->countAnswers.empty()) return int(self->rows.size());
    size_t call = self->countCalls++;
    return self->countAnswers[call < self->countAnswers.size() ? call : self->countAnswers.size() - 1];
  }
  static BOOL Read(void* p, int index, PROCESSROW* row) {
    auto self = static_cast<FakeRows*>(p);
    if (index == self->unreadable) return FALSE;
    *row = self->rows[size_t(index)];
    row->index = DWORD(index);
    return TRUE;
  }
  larkon::PROCESSROWSOURCE Source() { return {this, Count, Read}; }
  PROCESSROW& Add(DWORD pid, const wchar_t* name, DWORD cpu = 0) {
    PROCESSROW r = {};
    r.pid = pid;
    r.imageName = name;
    r.cpuUsage = cpu;
    r.treePos = double(rows.size());
    rows.push_back(r);
    return rows.back();
  }
};

// The list view messages that change rows, counted on their way in.
struct MessageCounts {
  int sorts = 0, texts = 0, items = 0, inserts = 0, deletes = 0;
  int queries = 0;  // messages that read rows back
};
MessageCounts* g_counts;

LRESULT CALLBACK CountingProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (g_counts) {
    switch (msg) {
      case LVM_SORTITEMS:
      case LVM_SORTITEMSEX: ++g_counts->sorts; break;
      case LVM_SETITEMTEXTW: ++g_counts->texts; break;
      case LVM_SETITEMW: ++g_counts->items; break;
      case LVM_INSERTITEMW: ++g_counts->inserts; break;
      case LVM_DELETEITEM: ++g_counts->deletes; break;
      case LVM_GETITEMW:
      case LVM_GETITEMTEXTW: ++g_counts->queries; break;
    }
  }
  return DefSubclassProc(w, msg, wp, lp);
}

class ProcessListWindow : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_listview_test", 1033);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    frame_ = CreateWindowExW(0, L"STATIC", L"list", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(nullptr, frame_);
    OpenList();
  }
  // A new list view, with that column order when one is given.
  void OpenList(const int* columnOrder = nullptr) {
    list_ = CreateWindowExW(0, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                                LVS_SHAREIMAGELISTS,
                            0, 0, 580, 380, frame_, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, list_);
    view_ = {};
    view_.sortMode = 8;
    larkon::SetUpProcessListView(&view_, list_, nullptr, columnOrder);
    SetWindowSubclass(list_, CountingProc, 1, 0);
    g_counts = &counts_;
  }
  void TearDown() override {
    g_counts = nullptr;
    if (frame_) DestroyWindow(frame_);
    ProgramFixture::TearDown();
  }
  larkon::VIEWREFRESH Refresh(BOOL blankZero = TRUE) {
    counts_ = {};
    return larkon::RefreshProcessListView(&view_, rows_.Source(), blankZero);
  }
  std::wstring Text(int row, int column) {
    wchar_t buf[600] = L"";
    ListView_GetItemText(list_, row, column, buf, 600);
    return buf;
  }
  // One column of every row, top to bottom.
  std::vector<std::wstring> Column(int column) {
    std::vector<std::wstring> out;
    for (int r = 0; r < ListView_GetItemCount(list_); ++r) out.push_back(Text(r, column));
    return out;
  }
  int Indent(int row) {
    LVITEMW item = {};
    item.mask = LVIF_INDENT;
    item.iItem = row;
    ListView_GetItem(list_, &item);
    return item.iIndent;
  }
  HWND frame_ = nullptr, list_ = nullptr;
  larkon::_PROCESSLISTVIEW view_ = {};
  FakeRows rows_;
  MessageCounts counts_;
};

using Strings = std::vector<std::wstring>;

// The main menu of the module's language: no two items of one popup share an
// access key, and the View menu has the places its items are rewritten at.
void ExpectMainMenuShape(HMENU bar, const char* language) {
  ASSERT_NE(nullptr, bar) << language;
  std::vector<HMENU> popups = {bar};
  for (size_t p = 0; p < popups.size(); ++p) {
    std::wstring keys;
    for (int i = 0; i < GetMenuItemCount(popups[p]); ++i) {
      if (HMENU sub = GetSubMenu(popups[p], i)) popups.push_back(sub);
      wchar_t text[128] = L"";
      GetMenuStringW(popups[p], UINT(i), text, 128, MF_BYPOSITION);
      const wchar_t* amp = wcschr(text, L'&');
      if (!amp || !amp[1]) continue;
      wchar_t key = wchar_t(towupper(amp[1]));
      EXPECT_EQ(std::wstring::npos, keys.find(key)) << language << ": " << std::string(1, char(key)) << " twice";
      keys += key;
    }
  }
  HMENU view = GetSubMenu(bar, 1);
  EXPECT_NE(nullptr, GetSubMenu(view, 0)) << language;
  EXPECT_NE(nullptr, GetSubMenu(view, 1)) << language;
  EXPECT_EQ(UINT(IDM_TOPMOST), GetMenuItemID(view, 3)) << language;
}

TEST_F(ProcessListWindow, RowsReadBackAndAnOrderedListIsLeftAlone) {
  std::wstring longPath(400, L'p');
  rows_.Add(12, L"alpha.exe", 3).path = longPath.c_str();
  rows_.Add(4, L"beta.exe");
  rows_.Add(40, L"gamma.exe", 50).ramBytes = 8192;
  larkon::VIEWREFRESH r = Refresh();
  EXPECT_EQ(3, r.added);
  EXPECT_TRUE(r.sorted);  // new rows come in at the top, the sort puts them in place
  EXPECT_EQ(1, counts_.sorts);
  EXPECT_EQ((Strings{L"4", L"12", L"40"}), Column(7));
  EXPECT_EQ((Strings{L"beta.exe", L"alpha.exe", L"gamma.exe"}), Column(0));
  EXPECT_EQ((Strings{L"", L"3 %", L"50 %"}), Column(1));
  EXPECT_EQ((Strings{L"", L"", L"8 KB"}), Column(3));
  EXPECT_EQ(longPath, Text(1, 6));

  // Nothing changed: no sort, no text, no image or indent written, and the
  // rows are not read back (only both ends are looked at).
  r = Refresh();
  EXPECT_FALSE(r.sorted);
  EXPECT_EQ(0, r.added + r.removed);
  EXPECT_EQ(0, counts_.sorts + counts_.texts + counts_.items);
  EXPECT_GE(2, counts_.queries);

  // One figure changes: one cell is written, the order stays.
  rows_.rows[0].cpuUsage = 7;
  r = Refresh();
  EXPECT_EQ(1, counts_.texts);
  EXPECT_FALSE(r.sorted);
  EXPECT_EQ(L"7 %", Text(1, 1));

  // Only an image changes: one item write, and the row shows it.
  rows_.rows[1].imageIndex = 3;
  Refresh();
  EXPECT_EQ(1, counts_.items);
  LVITEMW img = {};
  img.mask = LVIF_IMAGE;
  img.iItem = 0;
  ListView_GetItem(list_, &img);
  EXPECT_EQ(3, img.iImage);

  // BlankZero off shows the zeros.
  Refresh(FALSE);
  EXPECT_EQ((Strings{L"0 %", L"7 %", L"50 %"}), Column(1));
}

TEST_F(ProcessListWindow, EndedNeighboursGoInOnePassAndAReusedPidShowsItsNewProcess) {
  for (DWORD pid : {8u, 12u, 16u, 20u, 24u}) rows_.Add(pid, L"old.exe");
  Refresh();
  // 12 and 16 end together, 20 is reused by another program, 28 starts.
  rows_.rows = {rows_.rows[0], rows_.rows[3], rows_.rows[4]};
  rows_.rows[1].imageName = L"new.exe";
  rows_.Add(28, L"late.exe");
  larkon::VIEWREFRESH r = Refresh();
  EXPECT_EQ(2, r.removed);
  EXPECT_EQ(2, counts_.deletes);
  EXPECT_EQ(1, r.added);
  EXPECT_EQ((Strings{L"8", L"20", L"24", L"28"}), Column(7));
  EXPECT_EQ((Strings{L"old.exe", L"new.exe", L"old.exe", L"late.exe"}), Column(0));

  rows_.rows.clear();
  r = Refresh();
  EXPECT_EQ(4, r.removed);
  EXPECT_EQ(0, ListView_GetItemCount(list_));
  EXPECT_EQ(larkon::kNoProcess, larkon::GetSelectedProcessID(list_));
}

TEST_F(ProcessListWindow, AListThatCannotBeReadLeavesEveryRow) {
  for (DWORD pid : {8u, 12u, 16u}) rows_.Add(pid, L"kept.exe").createdUtc = pid * 1000;
  larkon::VIEWREFRESH r = Refresh();
  ASSERT_FALSE(r.skipped);
  // The refresh tells each row's process, by PID.
  ASSERT_EQ(3u, r.shown.size());
  EXPECT_EQ(12u, r.shown[1].pid);
  EXPECT_EQ(12000u, r.shown[1].createdUtc);
  ListView_SetSelectionMark(list_, 1);

  // 12 has ended meanwhile, and 40 started; but the list cannot be read.
  rows_.rows = {rows_.rows[0], rows_.rows[2]};
  rows_.Add(40, L"new.exe");
  struct Case {
    const char* what;
    std::vector<int> counts;
    int unreadable;
  } cases[] = {
      {"count timed out", {-1}, -1},
      {"one item timed out", {}, 1},
      {"count changed while read", {3, 2}, -1},
  };
  for (const Case& c : cases) {
    rows_.countAnswers = c.counts;
    rows_.countCalls = 0;
    rows_.unreadable = c.unreadable;
    r = Refresh();
    EXPECT_TRUE(r.skipped) << c.what;
    EXPECT_TRUE(r.shown.empty()) << c.what;
    EXPECT_EQ(0, counts_.deletes + counts_.inserts + counts_.texts + counts_.items + counts_.sorts) << c.what;
    EXPECT_EQ((Strings{L"8", L"12", L"16"}), Column(7)) << c.what;
    EXPECT_EQ(1, ListView_GetSelectionMark(list_)) << c.what;
  }
  // Readable again: the refresh catches up.
  rows_.countAnswers.clear();
  rows_.unreadable = -1;
  r = Refresh();
  EXPECT_FALSE(r.skipped);
  EXPECT_EQ((Strings{L"8", L"16", L"40"}), Column(7));
}

TEST_F(ProcessListWindow, TreeIndentsAndSortChanges) {
  // A root with a child and a grandchild, and a second root, in tree order.
  rows_.Add(4, L"root.exe").parentCount = 0;
  rows_.Add(30, L"child.exe", 9).parentCount = 1;
  rows_.Add(31, L"grandchild.exe", 1).parentCount = 2;
  rows_.Add(8, L"other.exe", 5).parentCount = 0;
  view_.sortMode = larkon::kSortTree;
  Refresh();
  EXPECT_EQ((Strings{L"4", L"30", L"31", L"8"}), Column(7));
  EXPECT_EQ(1, Indent(1));
  EXPECT_EQ(2, Indent(2));

  // Out of the tree: the indents go, each written once.
  view_.sortMode = 3;  // CPU, highest first
  Refresh();
  EXPECT_EQ((Strings{L"30", L"8", L"31", L"4"}), Column(7));
  EXPECT_EQ(2, counts_.items);
  for (int row = 0; row < 4; ++row) EXPECT_EQ(0, Indent(row)) << row;
  view_.reverse = TRUE;
  Refresh();
  EXPECT_EQ((Strings{L"4", L"31", L"8", L"30"}), Column(7));

  // The selection: row 2 when nothing is marked.
  EXPECT_EQ(8u, larkon::GetSelectedProcessID(list_));
  ListView_SetSelectionMark(list_, 0);
  EXPECT_EQ(4u, larkon::GetSelectedProcessID(list_));
}

int CALLBACK HighestPidFirst(LPARAM a, LPARAM b, LPARAM) { return a < b ? 1 : a > b ? -1 : 0; }

// The view remembers what it wrote instead of reading the control back; rows
// moved or removed by another hand must still get their own process's texts.
TEST_F(ProcessListWindow, RowsChangedBehindTheViewsBackGetTheirOwnTexts) {
  for (DWORD pid : {8u, 12u, 16u, 20u}) rows_.Add(pid, L"p.exe", pid);
  Refresh();
  ASSERT_EQ((Strings{L"8", L"12", L"16", L"20"}), Column(7));

  struct Case {
    const char* what;
    void (*change)(HWND list);
  } cases[] = {
      {"rows reversed", [](HWND list) {
         ListView_SortItems(list, HighestPidFirst, 0);
       }},
      {"a row deleted", [](HWND list) { ListView_DeleteItem(list, 1); }},
  };
  for (const Case& c : cases) {
    c.change(list_);
    rows_.rows[1].cpuUsage = rows_.rows[1].cpuUsage == 12 ? 13 : 12;  // one figure changes meanwhile
    Refresh();
    EXPECT_EQ((Strings{L"8", L"12", L"16", L"20"}), Column(7)) << c.what;
    std::wstring cpu12 = rows_.rows[1].cpuUsage == 12 ? L"12 %" : L"13 %";
    EXPECT_EQ((Strings{L"8 %", cpu12, L"16 %", L"20 %"}), Column(1)) << c.what;
  }
}

TEST_F(ProcessListWindow, ASingleRowNeedsNoSort) {
  rows_.Add(5, L"only.exe");
  EXPECT_FALSE(Refresh().sorted);
  EXPECT_EQ(0, counts_.sorts);
  EXPECT_EQ(larkon::kNoProcess, larkon::GetSelectedProcessID(list_));  // row 2 does not exist
}

TEST_F(ProcessListWindow, HeadersAndTheStoredColumnOrder) {
  HWND header = ListView_GetHeader(list_);
  EXPECT_EQ(larkon::kProcessColumns, Header_GetItemCount(header));
  auto headerText = [&](int column) {
    wchar_t buf[64] = L"";
    HDITEMW item = {};
    item.mask = HDI_TEXT;
    item.pszText = buf;
    item.cchTextMax = 64;
    Header_GetItem(header, column, &item);
    return std::wstring(buf);
  };
  EXPECT_EQ(L"Process", headerText(0));
  EXPECT_EQ(L"I/O", headerText(2));
  EXPECT_EQ(L"GDI Objects", headerText(12));
  HMENU english = larkon::g_langModule.LoadLangMenu(IDM_MAIN);
  ExpectMainMenuShape(english, "English");
  DestroyMenu(english);

  struct Case {
    std::vector<int> stored;
    bool applied;
  } cases[] = {
      {{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, true},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},         // 48 bytes
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},        // a column shown 13 times
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13}, false},     // no such column
  };
  for (const Case& c : cases) {
    regOptions.SetOptionBINARY(L"TaskListColumns", c.stored.data(), DWORD(c.stored.size() * sizeof(int)));
    const larkon::MAINOPTIONS options = larkon::LoadMainOptions();
    EXPECT_EQ(c.applied, bool(options.haveColumns)) << c.stored.size();
    DestroyWindow(list_);
    OpenList(options.haveColumns ? options.columns : nullptr);
    int order[larkon::kProcessColumns] = {};
    ListView_GetColumnOrderArray(list_, larkon::kProcessColumns, order);
    EXPECT_EQ(c.applied ? 12 : 0, order[0]) << c.stored.size();
    EXPECT_EQ(c.applied ? 0 : 12, order[12]) << c.stored.size();
  }
  larkon::RestoreProcessColumns(&view_);
  int order[larkon::kProcessColumns] = {};
  ListView_GetColumnOrderArray(list_, larkon::kProcessColumns, order);
  for (int i = 0; i < larkon::kProcessColumns; ++i) EXPECT_EQ(i, order[i]);
}

TEST_F(ProcessListWindow, GermanHeadersAndMenus) {
  ReloadLanguage(1031);
  DestroyWindow(list_);
  OpenList();
  HWND header = ListView_GetHeader(list_);
  wchar_t buf[64] = L"";
  HDITEMW item = {};
  item.mask = HDI_TEXT;
  item.pszText = buf;
  item.cchTextMax = 64;
  Header_GetItem(header, 2, &item);
  EXPECT_STREQ(L"E/A", buf);
  Header_GetItem(header, 1, &item);
  EXPECT_STREQ(L"CPU-Auslastung", buf);
  HMENU german = larkon::g_langModule.LoadLangMenu(IDM_MAIN);
  ExpectMainMenuShape(german, "German");
  DestroyMenu(german);

  HMENU sort = larkon::BuildSortMenu(4, TRUE);
  GetMenuStringW(sort, IDM_SORT_MEMORY, buf, 64, MF_BYCOMMAND);
  EXPECT_STREQ(L"Nach Speicherauslastung sortieren", buf);
  EXPECT_EQ(UINT(MF_CHECKED), GetMenuState(sort, IDM_SORT_MEMORY, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(UINT(MF_CHECKED), GetMenuState(sort, IDM_SORT_REVERSE, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(0u, GetMenuState(sort, IDM_SORT_TREE, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(16, GetMenuItemCount(sort));  // 13 modes, the reverse flag, two separators
  DestroyMenu(sort);
}

TEST(ViewMenu, CommandsAndRates) {
  struct Case {
    UINT command;
    DWORD mode;
    BOOL reverse;
  } cases[] = {
      {IDM_SORT_TREE, 1, TRUE},   {IDM_SORT_START, 0, TRUE},        {IDM_SORT_NAME, 2, TRUE},
      {IDM_SORT_PID, 8, TRUE},    {IDM_SORT_CPU, 3, TRUE},          {IDM_SORT_MEMORY, 4, TRUE},
      {IDM_SORT_DESCRIPTION, 5, TRUE}, {IDM_SORT_COMPANY, 6, TRUE}, {IDM_SORT_PATH, 7, TRUE},
      {IDM_SORT_USER, 9, TRUE},   {IDM_SORT_HANDLES, 10, TRUE},     {IDM_SORT_USEROBJECTS, 11, TRUE},
      {IDM_SORT_GDIOBJECTS, 12, TRUE}, {IDM_SORT_REVERSE, 5, FALSE},  // keeps the mode, turns the flag
  };
  for (const Case& c : cases) {
    DWORD mode = 5;
    BOOL reverse = TRUE;  // a sort command keeps the flag
    EXPECT_TRUE(larkon::ApplySortCommand(c.command, &mode, &reverse)) << c.command;
    EXPECT_EQ(c.mode, mode) << c.command;
    EXPECT_EQ(c.reverse, reverse) << c.command;
  }
  DWORD mode = 5;
  BOOL reverse = FALSE;
  EXPECT_FALSE(larkon::ApplySortCommand(IDM_TOPMOST, &mode, &reverse));
  EXPECT_EQ(5u, mode);

  const std::pair<UINT, DWORD> rates[] = {{IDM_RATE_3S, 3000}, {IDM_RATE_1S, 1000}, {IDM_RATE_500MS, 500},
                                          {IDM_RATE_250MS, 250}, {IDM_RATE_100MS, 100}, {IDM_TOPMOST, 0}};
  for (const auto& r : rates) EXPECT_EQ(r.second, larkon::RateCommandInterval(r.first)) << r.first;
  for (DWORD interval : {0u, 100u, 3000u}) {
    HMENU menu = larkon::BuildRateMenu(interval);
    UINT checked = 0;
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
      if (GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_CHECKED) checked = GetMenuItemID(menu, i);
    EXPECT_EQ(interval == 3000 ? UINT(IDM_RATE_3S) : UINT(IDM_RATE_100MS), checked) << interval;
    DestroyMenu(menu);
  }
}

}  // namespace
