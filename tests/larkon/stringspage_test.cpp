// The Strings page: the extraction over buffers that end at a no-access page,
// the string list and its budget, and the page over crafted files and process
// lists (loading, failing, filtering, copying, closing while it loads).
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "larkon/inspect/propertieswindow.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/inspect/stringextract.h"
#include "larkon/inspect/stringspage.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/systemdata.h"
#include "quarl/appinfo.h"
#include "resources/larkon_ids.h"
#include "tests/common/guardpage.h"
#include "tests/common/testutil.h"
#include "tests/kinetra/fakesnapshot.h"
#include "tests/larkon/programfixture.h"

namespace {

using Bytes = std::vector<BYTE>;
using Strings = std::vector<std::wstring>;

BOOL Collect(void* context, const wchar_t* text, size_t length) {
  auto out = static_cast<Strings*>(context);
  EXPECT_EQ(length, wcslen(text));
  out->emplace_back(text, length);
  return TRUE;
}

const larkon::STRINGCLASSES& Classes1252() {
  static larkon::STRINGCLASSES* c = [] {
    auto classes = new larkon::STRINGCLASSES;
    EXPECT_TRUE(larkon::BuildStringClasses(1252, classes));
    return classes;
  }();
  return *c;
}

// The strings of those bytes, read from memory that ends where they end.
Strings Extract(const Bytes& bytes, const larkon::STRINGCLASSES& classes = Classes1252()) {
  Strings out;
  auto data = static_cast<BYTE*>(testutil::GuardAlloc(bytes.size() ? bytes.size() : 1));
  EXPECT_NE(nullptr, data);
  if (!data) return out;
  if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
  larkon::ExtractStrings(data, bytes.size(), classes, Collect, &out);
  testutil::GuardFree(data);
  return out;
}

Bytes Narrow(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Wide(const std::wstring& s) {
  Bytes b;
  for (wchar_t c : s) {
    b.push_back(BYTE(c & 0xFF));
    b.push_back(BYTE(c >> 8));
  }
  return b;
}
std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char('A' + i % 26);
  return s;
}

TEST(StringExtraction, Table) {
  const std::string l300 = Letters(300);
  const std::wstring w300(l300.begin(), l300.end());
  const struct {
    const char* what;
    Bytes bytes;
    Strings expected;
  } cases[] = {
      {"three UTF-16 letters", Wide(L"ABC"), {L"ABC"}},
      {"three 8-bit letters", Narrow("ABC"), {}},
      {"one change", Narrow("AAAA"), {}},
      {"two changes in five", Narrow("AAAAB"), {}},
      {"five letters", Narrow("ABCDE"), {L"ABCDE"}},
      {"UTF-16 with one change", Wide(L"AAAA"), {}},
      {"300 letters", Narrow(l300), {std::wstring(w300, 0, 255), std::wstring(w300, 255)}},
      {"300 UTF-16 letters", Wide(w300), {std::wstring(w300, 0, 255), std::wstring(w300, 255)}},
      {"odd size ending in a start byte", Bytes{0, 0, 'Q'}, {}},
      {"odd size after a string", Narrow("Hello World!Q"), {L"Hello World!Q"}},
      {"a start byte alone", Bytes{'A'}, {}},
      {"nothing", Bytes{}, {}},
      {"umlauts and signs", Narrow("\xC4pfel \xA9 Stra\xDF" "e"), {L"\u00C4pfel \u00A9 Stra\u00DF" L"e"}},
      {"no start with a string character", Narrow(")))abcde"), {L"abcde"}},
      // U+0100 best-fits to "A": no class without a mapping of its own.
      {"best fit", Bytes{0x00, 0x01, 0x42, 0x00, 0x43, 0x00}, {}},
      // U+6548 has no byte: not the default character "?" either.
      {"unmappable", Bytes{0x41, 0x00, 0x42, 0x00, 0x48, 0x65, 0x49, 0x65}, {}},
      {"separated", Narrow(std::string("Hello World\0xxfoo", 17)), {L"Hello World", L"xxfoo"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, Extract(c.bytes)) << c.what;
}

TEST(StringExtraction, DoubleByteCodePage) {
  larkon::STRINGCLASSES* c = new larkon::STRINGCLASSES;
  if (!larkon::BuildStringClasses(932, c)) {
    delete c;
    GTEST_SKIP() << "code page 932 not installed";
  }
  // Full-width "A" and a kana are two bytes there: no class; a lead byte
  // converts to the replacement character, never to an unset one.
  EXPECT_EQ(0, c->wide[0xFF21]);
  EXPECT_EQ(0, c->wide[0x3042]);
  EXPECT_EQ(larkon::SC_START | larkon::SC_STRING, c->wide[L'A']);
  EXPECT_EQ(wchar_t(0xFFFD), c->narrowChar[0x82]);
  EXPECT_EQ(Strings{}, Extract(Wide(L"\uFF21\uFF22\uFF23"), *c));
  EXPECT_EQ(Strings{L"ABCDE"}, Extract(Narrow("ABCDE"), *c));
  delete c;
}

BOOL StopAtFirst(void* context, const wchar_t*, size_t) {
  ++*static_cast<int*>(context);
  return FALSE;
}

TEST(StringExtraction, StopsWhenTold) {
  const Bytes b = Narrow(std::string("ABCDE\0FGHIJ\0KLMNO", 17));
  int seen = 0;
  EXPECT_EQ(1u, larkon::ExtractStrings(b.data(), b.size(), Classes1252(), StopAtFirst, &seen));
  EXPECT_EQ(1, seen);
  Strings out;
  const LONG cancel = 1;
  EXPECT_EQ(0u, larkon::ExtractStrings(b.data(), b.size(), Classes1252(), Collect, &out, &cancel));
}

TEST(StringList, KeepsToItsBudget) {
  const LONG live = larkon::LiveStringLists();
  larkon::_STRINGLIST* list = larkon::CreateStringList(100000);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(live + 1, larkon::LiveStringLists());
  DWORD added = 0;
  while (larkon::StringListAdd(list, L"ABCDE", 5)) ++added;
  EXPECT_TRUE(list->cut);
  EXPECT_EQ(added, list->count);
  EXPECT_LE(list->bytes, 100000u);
  // Past the first growth step, in steps of 1024.
  EXPECT_GT(added, larkon::kStringListStep);
  EXPECT_EQ(0u, list->capacity % larkon::kStringListStep);
  EXPECT_STREQ(L"ABCDE", list->strings[added - 1]);
  larkon::DeleteStringList(list);
  EXPECT_EQ(live, larkon::LiveStringLists());
}

// ---- the page -----------------------------------------------------------------------

bool PumpUntil(HANDLE event, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return false;
    const DWORD r = MsgWaitForMultipleObjects(1, &event, FALSE, timeoutMs - spent, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return true;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
}

constexpr DWORD kFakePid = 0x3FFF0104;

std::wstring g_path;
int g_pathAsked;
int g_filtered;
HANDLE g_shown, g_filteredEvent, g_inLoader, g_release, g_loaderEnded;

BOOL FixturePath(DWORD, wchar_t* path, size_t cch) {
  ++g_pathAsked;
  wcsncpy(path, g_path.c_str(), cch - 1);
  path[cch - 1] = 0;
  return TRUE;
}

class StringsPage : public larkon_test::ProgramFixture {
 public:
  void SetUp() override {
    SetUpProgram(L"larkon_strings_test", 1033);
    for (HANDLE* e : {&g_shown, &g_filteredEvent, &g_inLoader, &g_release, &g_loaderEnded})
      *e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_pathAsked = g_filtered = 0;
    seams_.imagePath = FixturePath;
    seams_.loaderEnded = [] { SetEvent(g_loaderEnded); };
    seams_.shown = [](HWND) { SetEvent(g_shown); };
    seams_.filtered = [](HWND) {
      ++g_filtered;
      SetEvent(g_filteredEvent);
    };
    larkon::SetStringsPageSeams(&seams_);
    propSeams_.messageBox = [](HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; };
    larkon::SetPropertiesSeams(&propSeams_);
    scope_ = std::make_unique<fake::Scope>(&script_);
    fake::Snapshot s;
    fake::Proc p{kFakePid, 4, L"lk-strings.exe"};
    p.createTime = 100;
    s.Add(p);
    script_.Load(s);
    // The list may have started in an earlier test: a pass makes it see this one.
    larkon::InitProcessList();
    larkon::g_processList.Update();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    file_ = std::wstring(temp) + testutil::BitnessName(L"lk-strings-") + L".bin";
    g_path = file_;
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    // Visible, so that the page's controls are.
    ShowWindow(parent_, SW_SHOWNOACTIVATE);
    record_.module = quarl::GetStoredInstance();
    record_.processList = &larkon::g_processList;
    record_.pid = kFakePid;
    record_.created = 100;
  }
  void TearDown() override {
    if (page_ && IsWindow(page_)) DestroyWindow(page_);
    DestroyWindow(parent_);
    // Every loader has ended before its seams go.
    if (larkon::RunningStringLoaders()) {
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_loaderEnded, 20000));
    }
    EXPECT_EQ(0, larkon::RunningStringLoaders());
    larkon::SetStringsPageSeams(nullptr);
    larkon::SetPropertiesSeams(nullptr);
    scope_.reset();
    larkon::g_processList.Update();
    DeleteFileW(file_.c_str());
    for (HANDLE e : {g_shown, g_filteredEvent, g_inLoader, g_release, g_loaderEnded}) CloseHandle(e);
    ProgramFixture::TearDown();
  }
  void Write(const std::string& bytes) {
    HANDLE f = CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    CloseHandle(f);
  }
  // Creates the page and shows it, which starts the loading.
  HWND Open() {
    page_ = larkon::g_langModule.LoadDialogParam(IDD_PROP_STRINGS, parent_, larkon::StringsPageProc,
                                                 reinterpret_cast<LPARAM>(&record_));
    if (page_) ShowWindow(page_, SW_SHOW);
    return page_;
  }
  HWND OpenAndWait() {
    HWND page = Open();
    EXPECT_TRUE(PumpUntil(g_shown, 20000));
    return page;
  }
  Strings Rows() {
    HWND lv = GetDlgItem(page_, IDC_STRINGS_LIST);
    Strings rows;
    const int n = ListView_GetItemCount(lv);
    for (int i = 0; i < n; ++i) {
      wchar_t buf[300] = L"";
      ListView_GetItemText(lv, i, 0, buf, 300);
      rows.push_back(buf);
    }
    return rows;
  }
  std::wstring Status() {
    wchar_t buf[256] = L"";
    GetDlgItemTextW(page_, IDC_STRINGS_STATUS, buf, 256);
    return buf;
  }
  bool Visible(int id) { return IsWindowVisible(GetDlgItem(page_, id)) != FALSE; }
  void Filter(const wchar_t* text) { SetDlgItemTextW(page_, IDC_STRINGS_EDIT, text); }

  larkon::STRINGSPAGE_SEAMS seams_ = {};
  larkon::PROPERTIES_SEAMS propSeams_ = {};
  fake::Script script_;
  std::unique_ptr<fake::Scope> scope_;
  larkon::_PROPERTIESWINDOW record_ = {};
  std::wstring file_;
  HWND parent_ = nullptr;
  HWND page_ = nullptr;
};

const std::string kFilterFile = std::string("Hello World\0xxfoo\0barxx\0xxfoox\0xbarxx\0", 38);

TEST_F(StringsPage, LoadsTheFileInFileOrder) {
  Write(kFilterFile);
  ASSERT_NE(nullptr, OpenAndWait());
  EXPECT_EQ((Strings{L"Hello World", L"xxfoo", L"barxx", L"xxfoox", L"xbarxx"}), Rows());
  EXPECT_TRUE(Visible(IDC_STRINGS_LIST));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_STRINGS_EDIT)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_STRINGS_FIND)));
  EXPECT_FALSE(Visible(IDC_STRINGS_PROGRESS));
  EXPECT_FALSE(Visible(IDC_STRINGS_STATUS));
  EXPECT_EQ(255, SendDlgItemMessageW(page_, IDC_STRINGS_EDIT, EM_GETLIMITTEXT, 0, 0));
  // Shown again, it does not load again.
  ShowWindow(page_, SW_HIDE);
  ShowWindow(page_, SW_SHOW);
  EXPECT_EQ(1, g_pathAsked);
}

TEST_F(StringsPage, FilterTable) {
  const std::string f254 = [] {
    std::string s;
    while (s.size() < 254) s += "ab";
    return s;
  }();
  Write(kFilterFile + f254 + "c" + std::string(1, '\0'));
  ASSERT_NE(nullptr, OpenAndWait());
  const std::wstring w254(f254.begin(), f254.end());
  const struct {
    std::wstring filter;
    Strings expected;
  } cases[] = {
      {L"world", {L"Hello World"}},
      {L"foo;bar", {L"xxfoo", L"barxx"}},
      {L"", {L"Hello World", L"xxfoo", L"barxx", L"xxfoox", L"xbarxx", w254 + L"c"}},
      // A filter as long as the edit takes still means "contains".
      {w254, {w254 + L"c"}},
      {L"F?O", {L"xxfoo", L"xxfoox"}},
  };
  for (const auto& c : cases) {
    Filter(c.filter.c_str());
    ASSERT_TRUE(PumpUntil(g_filteredEvent, 5000)) << c.filter.size();
    EXPECT_EQ(c.expected, Rows()) << c.filter.size();
  }
}

// Keystrokes in a row rebuild the list once, after the pause; the list then
// stays as it is, with its selection, until the filter changes again.
TEST_F(StringsPage, OneRebuildPerPauseAndTheSelectionStays) {
  Write(kFilterFile);
  ASSERT_NE(nullptr, OpenAndWait());
  for (const wchar_t* typed : {L"x", L"xx", L"xxf"}) Filter(typed);
  ASSERT_TRUE(PumpUntil(g_filteredEvent, 5000));
  EXPECT_EQ(1, g_filtered);
  EXPECT_EQ((Strings{L"xxfoo", L"xxfoox"}), Rows());
  HWND lv = GetDlgItem(page_, IDC_STRINGS_LIST);
  ListView_SetItemState(lv, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // Four timer periods with nothing typed: no further rebuild.
  EXPECT_FALSE(PumpUntil(g_filteredEvent, 4 * larkon::kStringsFilterDelayMs));
  EXPECT_EQ(1, g_filtered);
  EXPECT_EQ(1, ListView_GetNextItem(lv, -1, LVNI_SELECTED));

  // The copy button puts the selected row on the clipboard.
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_STRINGS_COPY, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(page_, IDC_STRINGS_COPY)));
  ASSERT_TRUE(OpenClipboard(nullptr));
  auto data = static_cast<const wchar_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
  const std::wstring copied = data ? data : L"";
  if (data) GlobalUnlock(GetClipboardData(CF_UNICODETEXT));
  CloseClipboard();
  EXPECT_EQ(L"xxfoox", copied);
}

TEST_F(StringsPage, FailuresShowTheMessageAndNoBar) {
  const std::wstring failed = L"Larkspan could not load the image file.";
  const struct {
    const char* what;
    void (*arrange)(StringsPage*);
  } cases[] = {
      {"unreadable file", [](StringsPage*) { g_path = L"C:\\no such folder\\none.exe"; }},
      {"process gone", [](StringsPage* t) { t->record_.pid = kFakePid + 4; }},
      {"the ID names another process", [](StringsPage* t) { t->record_.created = 99; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(kFilterFile);
    g_path = file_;
    g_pathAsked = 0;
    record_.pid = kFakePid;
    record_.created = 100;
    c.arrange(this);
    ASSERT_NE(nullptr, OpenAndWait());
    EXPECT_EQ(failed, Status());
    EXPECT_TRUE(Visible(IDC_STRINGS_STATUS));
    EXPECT_FALSE(Visible(IDC_STRINGS_PROGRESS));
    EXPECT_FALSE(Visible(IDC_STRINGS_LIST));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, IDC_STRINGS_EDIT)));
    // A process the list does not know is never asked for its file.
    if (record_.pid != kFakePid || record_.created != 100) {
      EXPECT_EQ(0, g_pathAsked);
    }
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_loaderEnded, 20000));
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

// The page closes while its loader is busy with a large file: the page does
// not wait, the loader notices and ends, and every string goes with it.
TEST_F(StringsPage, ClosingWhileLoadingEndsTheLoaderAndFreesTheStrings) {
  std::string big;
  big.reserve(64u << 20);
  while (big.size() + 6 <= (64u << 20)) big.append("ABCDE\0", 6);
  Write(big);
  big.clear();
  big.shrink_to_fit();
  const LONG live = larkon::LiveStringLists();
  seams_.fileRead = [](const volatile LONG*) {
    SetEvent(g_inLoader);
    WaitForSingleObject(g_release, 20000);
  };
  ASSERT_NE(nullptr, Open());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_inLoader, 20000));
  EXPECT_TRUE(Visible(IDC_STRINGS_PROGRESS));
  EXPECT_EQ(L"Loading File...", Status());
  EXPECT_EQ(1, larkon::RunningStringLoaders());
  EXPECT_EQ(live + 1, larkon::LiveStringLists());
  DestroyWindow(page_);
  page_ = nullptr;
  SetEvent(g_release);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_loaderEnded, 20000));
  EXPECT_EQ(0, larkon::RunningStringLoaders());
  EXPECT_EQ(live, larkon::LiveStringLists());
}

// A file of millions of strings is listed up to the budget, and says so.
TEST_F(StringsPage, AHugeFileIsCutAtTheBudget) {
  std::string big;
  big.reserve(16u << 20);
  while (big.size() + 6 <= (16u << 20)) big.append("ABCDE\0", 6);
  Write(big);
  ASSERT_NE(nullptr, OpenAndWait());
  const int rows = ListView_GetItemCount(GetDlgItem(page_, IDC_STRINGS_LIST));
  EXPECT_GT(rows, 100000);
  EXPECT_LT(size_t(rows), big.size() / 6);
  EXPECT_EQ(L"The file is too large: only the strings of its beginning are listed.", Status());
  EXPECT_TRUE(Visible(IDC_STRINGS_LIST));
}

TEST_F(StringsPage, WithoutItsRecordThePageEndsThroughItsParent) {
  std::vector<std::wstring> boxes;
  static std::vector<std::wstring>* seen;
  seen = &boxes;
  propSeams_.messageBox = [](HWND, const wchar_t* text, const wchar_t*, UINT) {
    seen->push_back(text);
    return IDOK;
  };
  HWND page = larkon::g_langModule.LoadDialogParam(IDD_PROP_STRINGS, parent_, larkon::StringsPageProc, 0);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(L"An unexpected error has occured.", boxes[0]);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, parent_, larkon::WM_PAGE_ENDED, larkon::WM_PAGE_ENDED, PM_REMOVE));
  EXPECT_EQ(reinterpret_cast<WPARAM>(page), msg.wParam);
  // Shown anyway, it starts nothing.
  if (page) {
    ShowWindow(page, SW_SHOW);
    EXPECT_EQ(0, larkon::RunningStringLoaders());
    DestroyWindow(page);
  }
}

}  // namespace

// ---- for looking at the pages ----------------------------------------------------------

HWND g_shotFrame;
HANDLE g_shotReady;

BOOL CALLBACK FindControl(HWND child, LPARAM arg) {
  auto find = reinterpret_cast<std::pair<int, HWND>*>(arg);
  if (GetDlgCtrlID(child) != find->first) return TRUE;
  find->second = child;
  return FALSE;
}

HWND ControlOf(HWND frame, int id) {
  std::pair<int, HWND> find = {id, nullptr};
  EnumChildWindows(frame, FindControl, reinterpret_cast<LPARAM>(&find));
  return find.second;
}

BOOL BadPath(DWORD, wchar_t* path, size_t cch) {
  wcsncpy(path, L"C:\\no such folder\\none.exe", cch - 1);
  path[cch - 1] = 0;
  return TRUE;
}

class PagesShown : public larkon_test::ProgramFixture {};

// Not a check: opens a properties window on this test's own process and shows
// one of its pages for a screenshot. LK_SHOW_PAGE_LANG 1031 or 1033,
// LK_SHOW_PAGE the tree label to select, LK_SHOW_PAGE_MS how long,
// LK_SHOW_FILTER a filter to type into the Strings page, LK_SHOW_LOADING to
// hold the Strings page in its loading state, LK_SHOW_FAIL to make it fail.
TEST_F(PagesShown, DISABLED_ShowForScreenshot) {
  wchar_t buf[300] = L"";
  SetUpProgram(L"larkon_pages_shot",
               GetEnvironmentVariableW(L"LK_SHOW_PAGE_LANG", buf, 32) ? WORD(_wtoi(buf)) : 1033);
  larkon::InitProcessList();
  larkon::g_processList.Update();
  g_shotReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  larkon::PROPERTIES_SEAMS seams = {};
  seams.frameReady = [](HWND frame) {
    g_shotFrame = frame;
    SetEvent(g_shotReady);
  };
  larkon::SetPropertiesSeams(&seams);
  larkon::STRINGSPAGE_SEAMS strings = {};
  if (GetEnvironmentVariableW(L"LK_SHOW_LOADING", buf, 32))
    strings.fileRead = [](const volatile LONG*) { WaitForSingleObject(g_release, 60000); };
  if (GetEnvironmentVariableW(L"LK_SHOW_FAIL", buf, 32)) strings.imagePath = BadPath;
  g_loaderEnded = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  strings.loaderEnded = [] { SetEvent(g_loaderEnded); };
  larkon::SetStringsPageSeams(&strings);

  ASSERT_TRUE(larkon::OpenProcessProperties(GetCurrentProcessId(), 0, nullptr, nullptr));
  ASSERT_TRUE(PumpUntil(g_shotReady, 20000));
  HWND tree = ControlOf(g_shotFrame, IDC_PROP_TREE);
  const std::wstring wanted = GetEnvironmentVariableW(L"LK_SHOW_PAGE", buf, 64) ? buf : L"Token";
  for (HTREEITEM item = TreeView_GetChild(tree, TreeView_GetRoot(tree)); item;
       item = TreeView_GetNextSibling(tree, item)) {
    wchar_t label[64] = L"";
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = label;
    tv.cchTextMax = 64;
    TreeView_GetItem(tree, &tv);
    if (wanted == label) TreeView_SelectItem(tree, item);
  }
  const DWORD ms = GetEnvironmentVariableW(L"LK_SHOW_PAGE_MS", buf, 32) ? DWORD(_wtoi(buf)) : 3000;
  const DWORD start = GetTickCount();
  bool typed = false;
  while (GetTickCount() - start < ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    HWND edit = ControlOf(g_shotFrame, IDC_STRINGS_EDIT);
    if (!typed && edit && IsWindowEnabled(edit) && GetEnvironmentVariableW(L"LK_SHOW_FILTER", buf, 256)) {
      SetWindowTextW(edit, buf);
      typed = true;
    }
  }
  SetEvent(g_release);
  EXPECT_TRUE(larkon::ClosePropertiesWindows(10000));
  if (larkon::RunningStringLoaders()) WaitForSingleObject(g_loaderEnded, 20000);
  larkon::SetStringsPageSeams(nullptr);
  larkon::SetPropertiesSeams(nullptr);
  CloseHandle(g_shotReady);
  CloseHandle(g_release);
  CloseHandle(g_loaderEnded);
}
