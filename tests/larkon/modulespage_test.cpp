// The Modules page: row texts from records the system gives (full-width
// addresses, names without terminator), the snapshot's flags and retries, the
// page over a fake module source (load order, images, details that follow the
// row, copying), closing it in the middle of its filling, and this process's
// own modules.
#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "larkon/inspect/modulesrules.h"
#include "larkon/inspect/modulespage.h"
#include "larkon/inspect/propertieswindow.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/shell/programstate.h"
#include "quarl/appinfo.h"
#include "resources/larkon_ids.h"
#include "tests/common/guardpage.h"
#include "tests/common/testutil.h"
#include "tests/larkon/programfixture.h"

namespace {

using larkon::DETAILSCHANGE;

std::wstring Hex16(ULONGLONG v) {
  wchar_t buf[32];
  swprintf(buf, 32, L"0x%016llX", v);
  return buf;
}

TEST(ModuleRows, AddressesInFullWidthAndNamesBoundedByTheirArrays) {
  struct {
    ULONG_PTR base;
    DWORD size;
  } cases[] = {{0x400000, 0x1A000}, {ULONG_PTR(-1) & ~ULONG_PTR(0xFFFF), 0xFFFFFFFF}};
  std::vector<std::pair<ULONG_PTR, std::wstring>> expected = {{cases[0].base, L"0x0000000000400000"}};
  // An image above 4 GiB, where the 64-bit build loads its programs.
  if (sizeof(void*) == 8) expected.push_back({ULONG_PTR(0x140000000ull), L"0x0000000140000000"});
  for (const auto& e : expected) {
    MODULEENTRY32W entry = {};
    entry.modBaseAddr = reinterpret_cast<BYTE*>(e.first);
    larkon::MODULEROW row;
    larkon::FormatModuleRow(entry, &row);
    EXPECT_EQ(e.second, row.base);
  }
  for (const auto& c : cases) {
    MODULEENTRY32W entry = {};
    entry.modBaseAddr = reinterpret_cast<BYTE*>(c.base);
    entry.modBaseSize = c.size;
    larkon::MODULEROW row;
    larkon::FormatModuleRow(entry, &row);
    EXPECT_EQ(Hex16(c.base), row.base);
    EXPECT_EQ(Hex16(c.size), row.size);
  }
  // Names filled to the end of their arrays, the record ending right before a
  // no-access page.
  auto entry = static_cast<MODULEENTRY32W*>(testutil::GuardAlloc(sizeof(MODULEENTRY32W)));
  ASSERT_NE(nullptr, entry);
  ZeroMemory(entry, sizeof *entry);
  for (wchar_t& c : entry->szModule) c = L'm';
  for (wchar_t& c : entry->szExePath) c = L'p';
  larkon::MODULEROW row;
  larkon::FormatModuleRow(*entry, &row);
  EXPECT_EQ(std::wstring(MAX_MODULE_NAME32, L'm'), row.file);
  EXPECT_EQ(std::wstring(MAX_PATH - 1, L'p'), row.path);
  testutil::GuardFree(entry);
}

TEST(ModuleRows, DetailsChangeTable) {
  struct {
    int selected, shown;
    DETAILSCHANGE change;
  } const cases[] = {
      {-1, larkon::kDetailsNone, DETAILSCHANGE::Keep},  // the prompt is there
      {-1, 0, DETAILSCHANGE::Prompt},
      {-1, larkon::kDetailsStale, DETAILSCHANGE::Prompt},
      {0, larkon::kDetailsNone, DETAILSCHANGE::Show},  // row 0 the first time
      {0, 0, DETAILSCHANGE::Keep},
      {2, 0, DETAILSCHANGE::Show},
      {0, larkon::kDetailsStale, DETAILSCHANGE::Show},  // its texts changed
  };
  for (const auto& c : cases)
    EXPECT_EQ(int(c.change), int(larkon::ChooseDetails(c.selected, c.shown))) << c.selected << " " << c.shown;
}

DWORD g_snapshotFlags;
int g_snapshotCalls;

TEST(ModuleRows, SnapshotAsksForBothWidthsAndTriesAgainWhileModulesLoad) {
  larkon::MODULESPAGE_SEAMS seams = {};
  seams.createSnapshot = [](DWORD flags, DWORD pid) -> HANDLE {
    g_snapshotFlags = flags;
    if (++g_snapshotCalls < 3) {
      SetLastError(ERROR_BAD_LENGTH);
      return INVALID_HANDLE_VALUE;
    }
    return CreateToolhelp32Snapshot(flags, pid);
  };
  larkon::SetModulesPageSeams(&seams);
  g_snapshotCalls = 0;
  std::vector<MODULEENTRY32W> entries(larkon::kMaxListedModules);
  const DWORD n = larkon::ReadModuleEntries(GetCurrentProcessId(), entries.data(), 2);
  larkon::SetModulesPageSeams(nullptr);
  EXPECT_EQ(3, g_snapshotCalls);
  EXPECT_EQ(DWORD(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32), g_snapshotFlags);
  // No more than asked for.
  EXPECT_EQ(2u, n);
}

// ---- the page ------------------------------------------------------------------

std::vector<MODULEENTRY32W> g_entries;
HANDLE g_inserted, g_ended, g_blocked, g_release;
int g_blockRow = -1;
HWND g_list;

MODULEENTRY32W Entry(const std::wstring& path, ULONG_PTR base) {
  MODULEENTRY32W e = {};
  e.dwSize = sizeof e;
  const size_t slash = path.find_last_of(L'\\');
  wcsncpy(e.szModule, path.substr(slash == std::wstring::npos ? 0 : slash + 1).c_str(), MAX_MODULE_NAME32);
  wcsncpy(e.szExePath, path.c_str(), MAX_PATH - 1);
  e.modBaseAddr = reinterpret_cast<BYTE*>(base);
  e.modBaseSize = 0x3000;
  return e;
}

std::wstring ClipboardText(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return L"(not opened)";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto p = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

class ModulesPage : public larkon_test::ProgramFixture {
 public:
  void SetUp() override {
    SetUpProgram(L"larkon_modules_test", 1033);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    for (HANDLE* e : {&g_inserted, &g_ended, &g_blocked, &g_release}) *e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_blockRow = -1;
    verfix_ = testutil::BuildFilePath(L"kn_verfix_a.dll");
    verfixB_ = testutil::BuildFilePath(L"kn_verfix_b.dll");
    g_entries = {Entry(verfix_, 0x10000000), Entry(verfixB_, 0x400000),
                 Entry(L"C:\\no such folder\\gone.dll", 0x20000000)};
    seams_.moduleSource = [](DWORD, MODULEENTRY32W* out, DWORD max) {
      DWORD n = 0;
      for (; n < g_entries.size() && n < max; ++n) out[n] = g_entries[n];
      return int(n);
    };
    seams_.fillDelayMs = 0;
    seams_.rowsInserted = [](HWND list) {
      g_list = list;
      SetEvent(g_inserted);
    };
    seams_.rowRead = [](int row) {
      if (row != g_blockRow) return;
      SetEvent(g_blocked);
      WaitForSingleObject(g_release, 20000);
    };
    seams_.fillEnded = [] { SetEvent(g_ended); };
    larkon::SetModulesPageSeams(&seams_);
    propSeams_.messageBox = [](HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; };
    larkon::SetPropertiesSeams(&propSeams_);
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(parent_, SW_SHOWNOACTIVATE);
    record_.module = quarl::GetStoredInstance();
    record_.pid = GetCurrentProcessId();
  }
  void TearDown() override {
    if (page_ && IsWindow(page_)) DestroyWindow(page_);
    SetEvent(g_release);
    if (larkon::RunningModuleFillers()) {
      EXPECT_TRUE(Pump(g_ended, 20000));
    }
    EXPECT_EQ(0, larkon::RunningModuleFillers());
    EXPECT_EQ(0, larkon::LiveModuleInfos());
    DestroyWindow(parent_);
    larkon::SetModulesPageSeams(nullptr);
    larkon::SetPropertiesSeams(nullptr);
    for (HANDLE e : {g_inserted, g_ended, g_blocked, g_release}) CloseHandle(e);
    ProgramFixture::TearDown();
  }
  static bool Pump(HANDLE event, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
      const DWORD spent = GetTickCount() - start;
      if (spent >= timeoutMs) return false;
      if (MsgWaitForMultipleObjects(1, &event, FALSE, timeoutMs - spent, QS_ALLINPUT) == WAIT_OBJECT_0) return true;
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    }
  }
  HWND Open() {
    page_ = larkon::g_langModule.LoadDialogParam(IDD_PROP_MODULES, parent_, larkon::ModulesPageProc,
                                                 reinterpret_cast<LPARAM>(&record_));
    if (page_) ShowWindow(page_, SW_SHOW);
    return page_;
  }
  HWND List() { return GetDlgItem(page_, IDC_MODULES_LIST); }
  std::wstring Cell(int row, int column) {
    wchar_t buf[600] = L"";
    ListView_GetItemText(List(), row, column, buf, 600);
    return buf;
  }
  int Image(int row) {
    LVITEMW it = {};
    it.mask = LVIF_IMAGE;
    it.iItem = row;
    ListView_GetItem(List(), &it);
    return it.iImage;
  }
  std::wstring Text(int id) {
    wchar_t buf[600] = L"";
    GetDlgItemTextW(page_, id, buf, 600);
    return buf;
  }
  void Select(int row) {
    ListView_SetItemState(List(), -1, 0, LVIS_SELECTED);
    if (row >= 0) ListView_SetItemState(List(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }

  larkon::MODULESPAGE_SEAMS seams_ = {};
  larkon::PROPERTIES_SEAMS propSeams_ = {};
  larkon::_PROPERTIESWINDOW record_ = {};
  std::wstring verfix_, verfixB_;
  HWND parent_ = nullptr;
  HWND page_ = nullptr;
};

TEST_F(ModulesPage, RowsComeInLoadOrderWithFileNamesThenDescriptions) {
  g_blockRow = 0;
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Pump(g_inserted, 20000));
  ASSERT_TRUE(Pump(g_blocked, 20000));
  // Before their version records: file names and image 0.
  ASSERT_EQ(3, ListView_GetItemCount(List()));
  EXPECT_EQ(testutil::BuildFileName(L"kn_verfix_a.dll"), Cell(0, 0));
  EXPECT_EQ(L"gone.dll", Cell(2, 0));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, Image(i));
  SetEvent(g_release);
  ASSERT_TRUE(Pump(g_ended, 20000));
  // The texts of the file's first translation.
  EXPECT_EQ(L"Pr\u00FCfmodul f\u00FCr Versionen", Cell(0, 0));
  EXPECT_EQ(verfix_, Cell(0, 3));
  EXPECT_EQ(testutil::BuildFileName(L"kn_verfix_b.dll"), Cell(1, 0));  // no description
  EXPECT_EQ(L"Fixture Works", Cell(1, 1));
  EXPECT_EQ(L"Fixture", Cell(1, 2));
  EXPECT_EQ(L"0x0000000010000000", Cell(0, 4));
  EXPECT_EQ(L"0x0000000000003000", Cell(0, 5));
  // Without version texts: the file name, and empty company and product.
  EXPECT_EQ(L"gone.dll", Cell(2, 0));
  EXPECT_EQ(L"", Cell(2, 1));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(1, Image(i));
}

TEST_F(ModulesPage, DetailsFollowARowSelectedBeforeItsTextsAndCopyTakesThem) {
  g_blockRow = 1;
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Pump(g_blocked, 20000));
  Select(1);
  const std::wstring file = testutil::BuildFileName(L"kn_verfix_b.dll");
  EXPECT_EQ(file, Text(IDC_MODULES_NAME));
  EXPECT_EQ(L"", Text(IDC_MODULES_PATH));
  EXPECT_EQ(L"", Text(IDC_MODULES_COMPANY));
  SetEvent(g_release);
  ASSERT_TRUE(Pump(g_ended, 20000));
  // The row's new texts, without selecting it again.
  EXPECT_EQ(file, Text(IDC_MODULES_NAME));
  EXPECT_EQ(L"Fixture", Text(IDC_MODULES_PRODUCT));
  EXPECT_EQ(L"Fixture Works", Text(IDC_MODULES_COMPANY));
  EXPECT_EQ(verfixB_, Text(IDC_MODULES_PATH));
  SendMessageW(page_, WM_COMMAND, 6011, 0);
  EXPECT_EQ(verfixB_, ClipboardText(page_));
  Select(0);
  SendMessageW(page_, WM_COMMAND, 257, 0);
  EXPECT_EQ(L"Pr\u00FCfmodul f\u00FCr Versionen", ClipboardText(page_));
  // Deselected: the prompt; the same row again: its details again.
  Select(-1);
  EXPECT_EQ(L"Select a module to show its description.", Text(IDC_MODULES_NAME));
  EXPECT_EQ(L"", Text(IDC_MODULES_PATH));
  Select(0);
  EXPECT_EQ(L"Pr\u00FCfmodul f\u00FCr Versionen", Text(IDC_MODULES_NAME));
  EXPECT_EQ(verfix_, Text(IDC_MODULES_PATH));
}

TEST_F(ModulesPage, ClosingMidFillLeaksNoRecordIconOrImageList) {
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(cycle);
    g_blockRow = 1;
    ASSERT_NE(nullptr, Open());
    ASSERT_TRUE(Pump(g_blocked, 20000));
    HIMAGELIST images = ListView_GetImageList(List(), LVSIL_SMALL);
    auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(page_, IDC_MODULES_ICON, STM_GETICON, 0, 0));
    ASSERT_NE(nullptr, images);
    EXPECT_EQ(3, ImageList_GetImageCount(images));
    DestroyWindow(page_);
    page_ = nullptr;
    SetEvent(g_release);
    ASSERT_TRUE(Pump(g_ended, 20000));
    EXPECT_EQ(0, larkon::LiveModuleInfos());
    EXPECT_EQ(0, ImageList_GetImageCount(images));
    if (icon) {
      ICONINFO ii = {};
      EXPECT_FALSE(GetIconInfo(icon, &ii));
    }
  }
}

TEST_F(ModulesPage, OwnModulesWithTheProgramsRealLoadAddress) {
  seams_.moduleSource = nullptr;
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Pump(g_ended, 20000));
  const int rows = ListView_GetItemCount(List());
  ASSERT_GT(rows, 1);
  // The program is the first module, at the address the system loaded it.
  const ULONGLONG base = reinterpret_cast<ULONG_PTR>(GetModuleHandleW(nullptr));
  EXPECT_EQ(Hex16(base), Cell(0, 4));
  if (base == 0x140000000ull) {
    EXPECT_EQ(L"0x0000000140000000", Cell(0, 4));
  }
  EXPECT_EQ(0, lstrcmpiW(testutil::SelfPath().c_str(), Cell(0, 3).c_str()));
}

std::wstring g_propertiesOf;

TEST_F(ModulesPage, PropertiesAndDoubleClickAskForTheSelectedFilesSheet) {
  g_propertiesOf.clear();
  seams_.showProperties = [](const wchar_t* path) {
    g_propertiesOf = path;
    return TRUE;
  };
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(Pump(g_ended, 20000));
  // Nothing selected: no path, nothing asked.
  SendMessageW(page_, WM_COMMAND, 323, 0);
  EXPECT_EQ(L"", g_propertiesOf);
  Select(1);
  SendMessageW(page_, WM_COMMAND, 323, 0);
  EXPECT_EQ(verfixB_, g_propertiesOf);
  // A double click on another row asks for that row's file.
  Select(0);
  NMITEMACTIVATE click = {};
  click.hdr.hwndFrom = List();
  click.hdr.idFrom = IDC_MODULES_LIST;
  click.hdr.code = NM_DBLCLK;
  click.iItem = 0;
  SendMessageW(page_, WM_NOTIFY, IDC_MODULES_LIST, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(verfix_, g_propertiesOf);
}

TEST_F(ModulesPage, AnotherProcessUnderTheIdListsNothing) {
  // The ID names a process of another creation time than the window's.
  record_.created = 1;
  ASSERT_NE(nullptr, Open());
  EXPECT_EQ(0, larkon::RunningModuleFillers());
  EXPECT_EQ(0, ListView_GetItemCount(List()));
}

TEST_F(ModulesPage, WithoutItsRecordThePageEndsThroughItsParent) {
  HWND page = larkon::g_langModule.LoadDialogParam(IDD_PROP_MODULES, parent_, larkon::ModulesPageProc, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, parent_, larkon::WM_PAGE_ENDED, larkon::WM_PAGE_ENDED, PM_REMOVE));
  EXPECT_EQ(reinterpret_cast<WPARAM>(page), msg.wParam);
  EXPECT_EQ(0, larkon::RunningModuleFillers());
  if (page) DestroyWindow(page);
}

}  // namespace
