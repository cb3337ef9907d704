#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetra/handlelist.h"
#include "larkon/inspect/handlerules.h"
#include "larkon/inspect/handleviews.h"
#include "larkon/inspect/propertieswindow.h"
#include "larkon/shell/programstate.h"
#include "quarl/appinfo.h"
#include "resources/larkon_ids.h"
#include "tests/common/testutil.h"
#include "tests/larkon/programfixture.h"

namespace {

using larkon::HANDLEROW;

TEST(HandleViewRules, TypePicturesAreComparedExactly) {
  const struct {
    const wchar_t* type;
    int image;
  } cases[] = {{L"File", 1},  {L"IoCompletion", 1}, {L"Thread", 2},  {L"Process", 3}, {L"Key", 4},
               {L"Mutant", 5}, {L"Directory", 6},   {L"Event", 7},   {L"Token", 8},   {L"Section", 9},
               {L"Port", 10},  {L"file", 0},        {L"Semaphore", 0}, {L"", 0},      {nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.image, larkon::HandleTypeImage(c.type)) << (c.type ? c.type : L"null");
  EXPECT_FALSE(larkon::OrderBroken({L"Event", L"File", L"file2", L"Key"}));
  EXPECT_TRUE(larkon::OrderBroken({L"Key", L"Event"}));
  EXPECT_FALSE(larkon::OrderBroken({}));
}

std::vector<std::wstring> Column(HWND lv, int column) {
  std::vector<std::wstring> out;
  for (int i = 0; i < ListView_GetItemCount(lv); ++i) {
    wchar_t text[513];
    ListView_GetItemText(lv, i, column, text, 513);
    out.push_back(text);
  }
  return out;
}

HANDLE H(ULONG_PTR v) { return reinterpret_cast<HANDLE>(v); }

void InitLists() {
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
}

// The row update every view goes through, on a list of its own.
TEST(HandleViewRows, RowsFollowTheListing) {
  InitLists();
  HWND lv = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_POPUP | LVS_REPORT, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                            nullptr);
  ASSERT_NE(nullptr, lv);
  LVCOLUMNW col = {};
  col.mask = LVCF_WIDTH;
  col.cx = 100;
  ListView_InsertColumn(lv, 0, &col);
  ListView_InsertColumn(lv, 1, &col);

  // Two handles to one file are two rows; the order is set by the first column.
  std::vector<HANDLEROW> rows = {{H(0x10), 1, L"File", L"C:\\a.txt"},
                                 {H(0x14), 1, L"File", L"C:\\a.txt"},
                                 {H(0x18), 7, L"Event", L"E"}};
  EXPECT_TRUE(larkon::SyncHandleRows(lv, rows, 2));
  EXPECT_EQ((std::vector<std::wstring>{L"Event", L"File", L"File"}), Column(lv, 0));

  // Unchanged: nothing inserted or removed.
  EXPECT_FALSE(larkon::SyncHandleRows(lv, rows, 2));

  // The value 0x18 now holds a mutex: the row is rewritten, picture too; 0x10 left.
  rows = {{H(0x14), 1, L"File", L"C:\\a.txt"}, {H(0x18), 5, L"Mutant", L"M"}};
  EXPECT_TRUE(larkon::SyncHandleRows(lv, rows, 2));
  ASSERT_EQ(2, ListView_GetItemCount(lv));
  EXPECT_EQ((std::vector<std::wstring>{L"File", L"Mutant"}), Column(lv, 0));
  EXPECT_EQ((std::vector<std::wstring>{L"C:\\a.txt", L"M"}), Column(lv, 1));
  LVITEMW item = {};
  item.mask = LVIF_IMAGE | LVIF_PARAM;
  item.iItem = 1;
  ListView_GetItem(lv, &item);
  EXPECT_EQ(5, item.iImage);
  EXPECT_EQ(LPARAM(0x18), item.lParam);

  // A one-column list (the files) sorted by its path.
  DestroyWindow(lv);
  lv = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_POPUP | LVS_REPORT, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ListView_InsertColumn(lv, 0, &col);
  rows = {{H(0x20), 0, L"", L"C:\\b"}, {H(0x24), 0, L"", L"C:\\a"}};
  larkon::SyncHandleRows(lv, rows, 1);
  EXPECT_EQ((std::vector<std::wstring>{L"C:\\a", L"C:\\b"}), Column(lv, 0));
  DestroyWindow(lv);
}

// ---- the pages over a live child ----------------------------------------------------

std::wstring Named(const std::wstring& base, const wchar_t* what) { return base + L"-" + what; }

HANDLE OpenTemp(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Holds one temporary file twice, a named mutex, an unnamed event and a pipe.
int HandleViewChild(const wchar_t* arg) {
  const std::wstring base = arg;
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, Named(base, L"release").c_str());
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Named(base, L"ready").c_str());
  if (!release || !ready) return 2;
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const std::wstring path = std::wstring(dir) + base + L".tmp";
  HANDLE a = OpenTemp(path), b = OpenTemp(path);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Named(base, L"mutex").c_str());
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE pipe = CreateNamedPipeW((L"\\\\.\\pipe\\" + base).c_str(), PIPE_ACCESS_DUPLEX, 0, 1, 64, 64, 0, nullptr);
  if (a == INVALID_HANDLE_VALUE || b == INVALID_HANDLE_VALUE || !mutex || !event || pipe == INVALID_HANDLE_VALUE)
    return 3;
  SetEvent(ready);
  WaitForSingleObject(release, 600000);
  return 0;
}
testutil::ChildRole viewChildRole(L"lk-handleview", HandleViewChild);

int g_rows = -1;
HANDLE g_refreshed;

class HandlePagesSpawn : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_handles_test", 1033);
    InitLists();
    base_ = testutil::BitnessName(L"lk-hv-") + std::to_wstring(GetCurrentProcessId());
    ready_ = CreateEventW(nullptr, TRUE, FALSE, Named(base_, L"ready").c_str());
    release_ = CreateEventW(nullptr, TRUE, FALSE, Named(base_, L"release").c_str());
    ASSERT_TRUE(child_.StartCommand(L"\"" + testutil::SelfPath() + L"\" --lk-child=lk-handleview " + base_));
    HANDLE both[2] = {ready_, child_.Handle()};
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 60000));
    g_refreshed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    seams_.refreshed = [](HWND, int rows) {
      g_rows = rows;
      SetEvent(g_refreshed);
    };
    seams_.messageBox = [](HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; };
    larkon::SetHandleViewSeams(&seams_);
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    record_.module = quarl::GetStoredInstance();
    record_.pid = child_.Pid();
  }
  void TearDown() override {
    if (page_) DestroyWindow(page_);
    DestroyWindow(parent_);
    delete record_.handles;
    larkon::SetHandleViewSeams(nullptr);
    SetEvent(release_);
    child_.WaitExit(30000);
    CloseHandle(ready_);
    CloseHandle(release_);
    CloseHandle(g_refreshed);
    ProgramFixture::TearDown();
  }
  // Shows the page (its first refresh) and waits for that refresh.
  HWND Show(UINT dialog, DLGPROC proc) {
    page_ = larkon::g_langModule.LoadDialogParam(dialog, parent_, proc, reinterpret_cast<LPARAM>(&record_));
    if (page_) ShowWindow(page_, SW_SHOW);
    return page_;
  }
  // Sends a command and waits for the refresh it causes.
  void Command(UINT id) { SendMessageW(page_, WM_COMMAND, id, 0); }
  std::vector<std::wstring> Texts(int column) { return Column(GetDlgItem(page_, IDC_HV_LIST), column); }
  size_t Count(int column, const std::wstring& text) {
    size_t n = 0;
    for (const std::wstring& t : Texts(column)) n += _wcsicmp(t.c_str(), text.c_str()) == 0;
    return n;
  }

  std::wstring base_;
  HANDLE ready_ = nullptr, release_ = nullptr;
  testutil::Child child_;
  larkon::HANDLEVIEW_SEAMS seams_ = {};
  larkon::_PROPERTIESWINDOW record_ = {};
  HWND parent_ = nullptr;
  HWND page_ = nullptr;
};

TEST_F(HandlePagesSpawn, HandlesPageShowsNamedObjectsAndUnnamedOnRequest) {
  ASSERT_NE(nullptr, Show(IDD_PROP_HANDLES, larkon::HandlesPageProc));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_refreshed, 0));
  EXPECT_EQ(1u, Count(1, Named(base_, L"mutex")));
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  EXPECT_EQ(2u, Count(1, std::wstring(dir) + base_ + L".tmp"));
  // The unnamed event is hidden until asked for.
  EXPECT_EQ(0u, Count(1, L""));
  Command(IDM_HV_SHOWUNNAMED);
  EXPECT_GT(Count(1, L""), 0u);
  bool event = false;
  const std::vector<std::wstring> types = Texts(0), names = Texts(1);
  for (size_t i = 0; i < types.size(); ++i) event |= types[i] == L"Event" && names[i].empty();
  EXPECT_TRUE(event);
  Command(IDM_HV_SHOWUNNAMED);
  EXPECT_EQ(0u, Count(1, L""));
  EXPECT_FALSE(larkon::OrderBroken([&] {
    std::vector<const wchar_t*> c;
    static std::vector<std::wstring> keep;
    keep = Texts(0);
    for (const std::wstring& t : keep) c.push_back(t.c_str());
    return c;
  }()));
}

TEST_F(HandlePagesSpawn, FilesPageListsFilesWithADrivePathAndLeavesTheShellsImages) {
  ASSERT_NE(nullptr, Show(IDD_PROP_FILES, larkon::FilesPageProc));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_refreshed, 0));
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  EXPECT_EQ(2u, Count(0, std::wstring(dir) + base_ + L".tmp"));
  for (const std::wstring& path : Texts(0)) {
    EXPECT_EQ(L':', path.size() > 1 ? path[1] : 0) << path;
    EXPECT_EQ(std::wstring::npos, path.find(base_ + L"\\pipe")) << path;
  }
  DestroyWindow(page_);
  page_ = nullptr;
  SHFILEINFOW info = {};
  auto system = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  ASSERT_NE(nullptr, system);
  EXPECT_GT(ImageList_GetImageCount(system), 0);
}

TEST_F(HandlePagesSpawn, AFailedCloseIsReported) {
  // A copy of a handle the child has since closed and reopened as another
  // object: the close is refused and the user told.
  static std::vector<std::wstring> boxes;
  boxes.clear();
  seams_.messageBox = [](HWND, const wchar_t* text, const wchar_t*, UINT) {
    boxes.push_back(text);
    return IDOK;
  };
  kinetra::_HANDLELIST list;
  ASSERT_TRUE(list.QueryHandlesProcess(child_.Pid()));
  const kinetra::_HANDLEOBJECT* mutex = nullptr;
  for (DWORD i = 0; i < list.GetHandleCount(); ++i)
    if (Named(base_, L"mutex") == list.GetHandlePtr(i)->GetObjectPrintStr()) mutex = list.GetHandlePtr(i);
  ASSERT_NE(nullptr, mutex);
  kinetra::_HANDLEOBJECT copy = *mutex;
  // The child's process is the only thing the test closes the mutex by.
  EXPECT_TRUE(larkon::CloseHandleAsked(parent_, copy));
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(larkon::CloseHandleAsked(parent_, copy));
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(L"Larkspan could not close the handle.", boxes[0]);
}

}  // namespace
