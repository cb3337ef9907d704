#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/handlelist.h"
#include "kinetra/testseams.h"
#include "larkon/inspect/handlerules.h"
#include "larkon/inspect/handleviews.h"
#include "larkon/inspect/propertieswindow.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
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

// An object whose type the system does not give reads as the "unknown" text,
// with the picture of any other type, in the views that list every handle.
kinetra::NTSTATUS_T NTAPI NoTypes(HANDLE h, ULONG cls, PVOID buf, ULONG len, PULONG got) {
  if (cls == kinetra::kObjectTypeInformation) return kinetra::kStatusInvalidInfoClass;
  return kinetra::GetNtApi().NtQueryObject(h, cls, buf, len, got);
}

TEST(HandleViewRules, AnObjectWithoutATypeReadsUnknown) {
  kinetra::SeamsGuard seams;
  seams->queryObject = NoTypes;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  kinetra::_HANDLELIST list;
  ASSERT_TRUE(list.QueryHandlesProcess(GetCurrentProcessId()));
  const kinetra::_HANDLEOBJECT* o = list.FindHandle(event);
  ASSERT_NE(nullptr, o);
  EXPECT_STREQ(L"", o->GetObjectTypeStr());
  for (const auto& rows : {larkon::WindowRows(list, L"Unknown"), larkon::HandlesPageRows(list, TRUE, L"Unknown")}) {
    bool found = false;
    for (const HANDLEROW& row : rows) {
      if (row.value != event) continue;
      found = true;
      EXPECT_STREQ(L"Unknown", row.type);
      EXPECT_EQ(0, row.image);
    }
    EXPECT_TRUE(found);
  }
  CloseHandle(event);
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

// ---- closing from each view, and the handle list window --------------------------------

namespace close_views {

std::wstring Named(const std::wstring& base, const wchar_t* what) { return base + L"-" + what; }

std::wstring TempPath(const std::wstring& base, const wchar_t* stem = L"close") {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + base + L"-" + stem + L".tmp";
}

// A mutex name of exactly 400 characters.
std::wstring LongName(const std::wstring& base) {
  std::wstring name = Named(base, L"long-");
  name.resize(400, L'x');
  return name;
}

// What the close tests close, by the event that reports it closed.
enum Held { kMutex, kFile, kEvent, kProtectedMutex, kProtectedFile, kHeldCount };
const wchar_t* const kGoneNames[kHeldCount] = {L"gone-mutex", L"gone-file", L"gone-event", L"gone-pmutex",
                                               L"gone-pfile"};

// Holds a named mutex, a temporary file (one handle), a named event, a named
// mutex and a temporary file whose handles are protected from closing, an
// unnamed event and a mutex with a 400-character name. On "check" it sets the "gone"
// event of each of the first three that it no longer holds; on "swap" it closes
// the mutex and puts a handle to another named mutex (same access) on its value.
int CloseChild(const wchar_t* arg) {
  const std::wstring base = arg;
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, Named(base, L"release").c_str());
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Named(base, L"ready").c_str());
  HANDLE check = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, Named(base, L"check").c_str());
  HANDLE checked = OpenEventW(EVENT_MODIFY_STATE, FALSE, Named(base, L"checked").c_str());
  HANDLE swap = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, Named(base, L"swap").c_str());
  HANDLE swapped = OpenEventW(EVENT_MODIFY_STATE, FALSE, Named(base, L"swapped").c_str());
  HANDLE gone[kHeldCount];
  for (int i = 0; i < kHeldCount; ++i) gone[i] = OpenEventW(EVENT_MODIFY_STATE, FALSE, Named(base, kGoneNames[i]).c_str());
  if (!release || !ready || !check || !checked || !swap || !swapped) return 2;
  for (HANDLE g : gone)
    if (!g) return 2;
  HANDLE held[kHeldCount];
  held[kMutex] = CreateMutexW(nullptr, FALSE, Named(base, L"mutex").c_str());
  held[kFile] = CreateFileW(TempPath(base).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  held[kEvent] = CreateEventW(nullptr, TRUE, FALSE, Named(base, L"event").c_str());
  held[kProtectedMutex] = CreateMutexW(nullptr, FALSE, Named(base, L"protected").c_str());
  held[kProtectedFile] = CreateFileW(TempPath(base, L"protected").c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                     FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  for (Held p : {kProtectedMutex, kProtectedFile})
    if (!SetHandleInformation(held[p], HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE)) return 3;
  HANDLE unnamed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE longName = CreateMutexW(nullptr, FALSE, LongName(base).c_str());
  if (!held[kMutex] || held[kFile] == INVALID_HANDLE_VALUE || !held[kEvent] || !unnamed || !longName) return 3;
  SetEvent(ready);
  for (;;) {
    HANDLE waits[3] = {release, check, swap};
    const DWORD w = WaitForMultipleObjects(3, waits, FALSE, 600000);
    if (w == WAIT_OBJECT_0 + 1) {
      for (int i = 0; i < kHeldCount; ++i) {
        DWORD flags;
        if (!GetHandleInformation(held[i], &flags)) SetEvent(gone[i]);
      }
      SetEvent(checked);
    } else if (w == WAIT_OBJECT_0 + 2) {
      // Values are given out again at once, lowest first: more handles to the
      // other mutex until one lands on the freed value.
      const HANDLE value = held[kMutex];
      CloseHandle(value);
      HANDLE other = CreateMutexW(nullptr, FALSE, Named(base, L"other").c_str());
      HANDLE first = other;
      for (int i = 0; other && other != value && i < 256; ++i)
        DuplicateHandle(GetCurrentProcess(), first, GetCurrentProcess(), &other, 0, FALSE, DUPLICATE_SAME_ACCESS);
      if (other != value) return 4;
      SetEvent(swapped);
    } else {
      break;
    }
  }
  for (Held p : {kProtectedMutex, kProtectedFile}) SetHandleInformation(held[p], HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
  return 0;
}
testutil::ChildRole closeChildRole(L"lk-handleclose", CloseChild);

struct Signals {
  HANDLE refreshed = nullptr, held = nullptr;
  volatile LONG refreshes = 0, helds = 0;
};
Signals g_signals;

// Whether a row of that column reads that text (case aside: the system may
// give a path in another case).
bool HasRow(HWND lv, int column, const std::wstring& text) {
  for (const std::wstring& t : Column(lv, column))
    if (_wcsicmp(t.c_str(), text.c_str()) == 0) return true;
  return false;
}
int RowOf(HWND lv, int column, const std::wstring& text) {
  const std::vector<std::wstring> texts = Column(lv, column);
  for (size_t i = 0; i < texts.size(); ++i)
    if (_wcsicmp(texts[i].c_str(), text.c_str()) == 0) return int(i);
  return -1;
}
void Select(HWND lv, int row) {
  if (row >= 0) {
    ListView_SetItemState(lv, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  } else {
    ListView_SetItemState(lv, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  }
}

// The texts of a message box or dialog's static controls, one after another.
std::wstring StaticTexts(HWND dlg) {
  std::wstring all;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[32] = L"", text[600] = L"";
    GetClassNameW(c, cls, 32);
    GetWindowTextW(c, text, 600);
    if (_wcsicmp(cls, L"Static") == 0 && text[0]) all += text;
  }
  return all;
}
std::wstring Caption(HWND w) {
  wchar_t text[256] = L"";
  GetWindowTextW(w, text, 256);
  return text;
}
std::wstring String(UINT id) {
  wchar_t text[600];
  quarl::CopyW(text, 600, larkon::g_langModule.GetLangString(id));
  return text;
}

// A page of the properties window hosted on the modal runner's thread (the
// confirmations it opens are that thread's), in a host shown without taking
// the activation so that its timer keeps refreshing.
struct PageHost {
  UINT dialog;
  DLGPROC proc;
  larkon::_PROPERTIESWINDOW* record;
  HANDLE ready;
  HWND host, page;
  DWORD thread;
};

INT_PTR RunPage(void* context) {
  auto h = static_cast<PageHost*>(context);
  h->thread = GetCurrentThreadId();
  h->host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
  ShowWindow(h->host, SW_SHOWNA);
  h->page = larkon::g_langModule.LoadDialogParam(h->dialog, h->host, h->proc, reinterpret_cast<LPARAM>(h->record));
  if (h->page) ShowWindow(h->page, SW_SHOW);
  SetEvent(h->ready);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (h->page) DestroyWindow(h->page);
  DestroyWindow(h->host);
  return 0;
}

INT_PTR RunWindow(void* record) {
  return larkon::g_langModule.ShowDialogParam(IDD_HANDLELIST, nullptr, larkon::HandleListWindowProc,
                                              reinterpret_cast<LPARAM>(record));
}

class HandleCloseSpawn : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_handleclose_test", 1033);
    InitLists();
    base_ = testutil::BitnessName(L"lk-hc-") + std::to_wstring(GetCurrentProcessId());
    for (const wchar_t* name : {L"ready", L"swapped"}) events_.push_back(Event(name, TRUE));
    for (const wchar_t* name : {L"release", L"check", L"checked", L"swap"}) events_.push_back(Event(name, FALSE));
    for (const wchar_t* name : kGoneNames) events_.push_back(Event(name, TRUE));
    ASSERT_TRUE(child_.StartCommand(L"\"" + testutil::SelfPath() + L"\" --lk-child=lk-handleclose " + base_));
    HANDLE both[2] = {Ev(L"ready"), child_.Handle()};
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 60000)) << "the child did not start";
    g_signals.refreshed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_signals.held = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_signals.refreshes = 0;
    g_signals.helds = 0;
    seams_.refreshed = [](HWND, int) {
      InterlockedIncrement(&g_signals.refreshes);
      SetEvent(g_signals.refreshed);
    };
    seams_.held = [](HWND) {
      InterlockedIncrement(&g_signals.helds);
      SetEvent(g_signals.held);
    };
    larkon::SetHandleViewSeams(&seams_);
    record_.module = quarl::GetStoredInstance();
    record_.pid = child_.Pid();
    interval_ = larkon::g_mainWindow.refreshInterval;
  }
  void TearDown() override {
    larkon::g_mainWindow.refreshInterval = interval_;
    ClosePage();
    CloseWindow();
    delete record_.handles;
    larkon::SetHandleViewSeams(nullptr);
    larkon::SetShellUiEnv(nullptr);
    SetEvent(Ev(L"release"));
    child_.WaitExit(30000);
    for (auto& e : events_) CloseHandle(e.second);
    CloseHandle(g_signals.refreshed);
    CloseHandle(g_signals.held);
    ProgramFixture::TearDown();
  }
  std::pair<std::wstring, HANDLE> Event(const wchar_t* name, BOOL manual) {
    return {name, CreateEventW(nullptr, manual, FALSE, Named(base_, name).c_str())};
  }
  HANDLE Ev(const wchar_t* name) {
    for (auto& e : events_)
      if (e.first == name) return e.second;
    return nullptr;
  }
  // Which of the child's objects it no longer holds, as it sees them now.
  bool Gone(Held what) {
    ResetEvent(Ev(kGoneNames[what]));
    SetEvent(Ev(L"check"));
    if (WaitForSingleObject(Ev(L"checked"), 30000) != WAIT_OBJECT_0) return false;
    return WaitForSingleObject(Ev(kGoneNames[what]), 0) == WAIT_OBJECT_0;
  }

  // The next window the view's thread activated that is none of these.
  HWND NextNew(std::initializer_list<HWND> known) {
    for (;;) {
      HWND w = run_->NextWindow(20000);
      if (!w) return nullptr;
      // Windows already ended (the scan box) count as known.
      bool seen = !IsWindow(w);
      for (HWND k : known) seen = seen || k == w;
      if (!seen) return w;
    }
  }
  // Waits for refreshes of the view until the condition holds (at most 100).
  template <typename Condition>
  bool RefreshUntil(Condition condition) {
    for (int i = 0; i < 100; ++i) {
      if (condition()) return true;
      if (WaitForSingleObject(g_signals.refreshed, 20000) != WAIT_OBJECT_0) return false;
    }
    return condition();
  }

  HWND OpenPage(UINT dialog, DLGPROC proc) {
    host_ = {dialog, proc, &record_, CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr, nullptr, 0};
    run_ = std::make_unique<testutil::ModalRun>(RunPage, &host_);
    if (WaitForSingleObject(host_.ready, 30000) != WAIT_OBJECT_0) return nullptr;
    return host_.page;
  }
  void ClosePage() {
    if (!run_ || !host_.ready) return;
    PostThreadMessageW(host_.thread, WM_QUIT, 0, 0);
    run_->Finish(30000);
    run_.reset();
    CloseHandle(host_.ready);
    host_ = {};
  }
  HWND OpenWindow() {
    window_ = new larkon::_HANDLELISTWINDOW();
    window_->pid = child_.Pid();
    ResetEvent(g_signals.refreshed);
    run_ = std::make_unique<testutil::ModalRun>(RunWindow, window_);
    // The window, then its scan box; the list is filled once the scan is done.
    for (int i = 0; i < 4 && !dlg_; ++i) {
      HWND w = run_->NextWindow(30000);
      if (!w) break;
      if (GetDlgItem(w, IDC_HL_LIST)) dlg_ = w;
    }
    if (!dlg_ || WaitForSingleObject(g_signals.refreshed, 30000) != WAIT_OBJECT_0) return nullptr;
    return dlg_;
  }
  void CloseWindow() {
    if (!window_) return;
    if (dlg_) PostMessageW(dlg_, WM_COMMAND, IDCANCEL, 0);
    run_->Finish(30000);
    run_.reset();
    delete window_;
    window_ = nullptr;
    dlg_ = nullptr;
  }

  std::wstring base_;
  std::vector<std::pair<std::wstring, HANDLE>> events_;
  testutil::Child child_;
  larkon::HANDLEVIEW_SEAMS seams_ = {};
  larkon::_PROPERTIESWINDOW record_ = {};
  PageHost host_ = {};
  larkon::_HANDLELISTWINDOW* window_ = nullptr;
  HWND dlg_ = nullptr;
  std::unique_ptr<testutil::ModalRun> run_;
  DWORD interval_ = 0;
};

// Yes in each view's confirmation closes the child's handle, and the row leaves;
// a protected handle stays, and the view says the close failed.
TEST_F(HandleCloseSpawn, YesClosesTheHandleInTheChildFromEachView) {
  enum View { kHandlesPage, kFilesPage, kWindow };
  const struct {
    View view;
    Held what;
    std::wstring name;
  } cases[] = {
      {kHandlesPage, kMutex, Named(base_, L"mutex")},
      {kFilesPage, kFile, TempPath(base_)},
      {kWindow, kEvent, Named(base_, L"event")},
      {kHandlesPage, kProtectedMutex, Named(base_, L"protected")},
      {kFilesPage, kProtectedFile, TempPath(base_, L"protected")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND view = c.view == kHandlesPage ? OpenPage(IDD_PROP_HANDLES, larkon::HandlesPageProc)
                : c.view == kFilesPage ? OpenPage(IDD_PROP_FILES, larkon::FilesPageProc)
                                       : OpenWindow();
    ASSERT_NE(nullptr, view);
    HWND lv = GetDlgItem(view, c.view == kWindow ? IDC_HL_LIST : IDC_HV_LIST);
    const int nameColumn = c.view == kFilesPage ? 0 : 1;
    ASSERT_TRUE(RefreshUntil([&] { return HasRow(lv, nameColumn, c.name); }));
    Select(lv, RowOf(lv, nameColumn, c.name));
    EXPECT_FALSE(Gone(c.what));
    PostMessageW(view, WM_COMMAND, IDM_HV_CLOSE, 0);
    HWND ask = NextNew({view, host_.host});
    ASSERT_NE(nullptr, ask);
    if (c.view == kWindow) {
      // The message box with the warning.
      EXPECT_EQ(String(IDS_HV_CLOSE), Caption(ask));
      EXPECT_NE(std::wstring::npos, StaticTexts(ask).find(L"Are you sure?"));
    } else {
      EXPECT_EQ(L"Close Remote Handle", Caption(ask));
      if (c.view == kFilesPage) {
        wchar_t path[MAX_PATH * 2] = L"";
        GetDlgItemTextW(ask, IDC_CF_PATH, path, MAX_PATH * 2);
        EXPECT_EQ(0, _wcsicmp(c.name.c_str(), path)) << path;
      } else {
        EXPECT_EQ(nullptr, GetDlgItem(ask, IDC_CF_PATH));
      }
    }
    PostMessageW(ask, WM_COMMAND, IDYES, 0);
    if (c.what == kProtectedMutex || c.what == kProtectedFile) {
      HWND failed = NextNew({view, host_.host, ask});
      ASSERT_NE(nullptr, failed);
      EXPECT_EQ(String(IDS_HV_CLOSE), Caption(failed));
      EXPECT_EQ(String(IDS_HV_CLOSEFAILED), StaticTexts(failed));
      PostMessageW(failed, WM_COMMAND, IDOK, 0);
      const LONG before = g_signals.refreshes;
      ASSERT_TRUE(RefreshUntil([&] { return g_signals.refreshes > before; }));
      EXPECT_TRUE(HasRow(lv, nameColumn, c.name));
      EXPECT_FALSE(Gone(c.what));
    } else {
      // The row leaves at the next refresh (the window's comes a second later).
      EXPECT_TRUE(RefreshUntil([&] { return !HasRow(lv, nameColumn, c.name); }));
      EXPECT_TRUE(Gone(c.what));
    }
    if (c.view == kWindow)
      CloseWindow();
    else
      ClosePage();
  }
}

// While the page's confirmation is open its refresh is held; the handle's value
// then goes to another mutex of the same access, and Yes closes nothing.
TEST_F(HandleCloseSpawn, ARefreshWhileAskingIsHeldAndAReusedValueClosesNothing) {
  larkon::g_mainWindow.refreshInterval = 50;
  HWND page = OpenPage(IDD_PROP_HANDLES, larkon::HandlesPageProc);
  ASSERT_NE(nullptr, page);
  HWND lv = GetDlgItem(page, IDC_HV_LIST);
  const std::wstring mutex = Named(base_, L"mutex"), other = Named(base_, L"other");
  ASSERT_TRUE(RefreshUntil([&] { return HasRow(lv, 1, mutex); }));
  // A few timer refreshes before asking: the timer runs.
  const LONG before = g_signals.refreshes;
  ASSERT_TRUE(RefreshUntil([&] { return g_signals.refreshes >= before + 2; }));
  Select(lv, RowOf(lv, 1, mutex));
  PostMessageW(page, WM_COMMAND, IDM_HV_CLOSE, 0);
  HWND ask = NextNew({page, host_.host});
  ASSERT_NE(nullptr, ask);
  SetEvent(Ev(L"swap"));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(Ev(L"swapped"), 30000));
  // Ticks come while the question is open: each one held, the rows as asked about.
  const LONG refreshesWhileAsking = g_signals.refreshes;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_signals.held, 20000));
  EXPECT_EQ(refreshesWhileAsking, g_signals.refreshes);
  EXPECT_TRUE(HasRow(lv, 1, mutex));
  EXPECT_FALSE(HasRow(lv, 1, other));
  PostMessageW(ask, WM_COMMAND, IDYES, 0);
  // The close is refused and said so; the other mutex stays the child's.
  HWND failed = NextNew({page, host_.host, ask});
  ASSERT_NE(nullptr, failed);
  EXPECT_EQ(String(IDS_HV_CLOSE), Caption(failed));
  EXPECT_EQ(String(IDS_HV_CLOSEFAILED), StaticTexts(failed));
  PostMessageW(failed, WM_COMMAND, IDOK, 0);
  EXPECT_FALSE(Gone(kMutex));
  EXPECT_TRUE(RefreshUntil([&] { return HasRow(lv, 1, other) && !HasRow(lv, 1, mutex); }));
}

// ---- the handle list window ----------------------------------------------------------------

struct MenuSeen {
  std::vector<UINT> items, greyed;
  HANDLE shown;
};
MenuSeen g_menu;

UINT RecordMenu(HMENU menu, UINT, int, int, HWND) {
  g_menu.items.clear();
  g_menu.greyed.clear();
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id == 0 || id == UINT(-1)) continue;
    g_menu.items.push_back(id);
    if (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) g_menu.greyed.push_back(id);
  }
  SetEvent(g_menu.shown);
  return 0;
}

class HandleWindowSpawn : public HandleCloseSpawn {
 protected:
  void SetUp() override {
    HandleCloseSpawn::SetUp();
    if (HasFatalFailure()) return;
    ui_ = larkon::RealShellUiEnv();
    ui_.trackMenu = RecordMenu;
    larkon::SetShellUiEnv(&ui_);
    g_menu.shown = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  }
  void TearDown() override {
    HandleCloseSpawn::TearDown();
    CloseHandle(g_menu.shown);
  }
  // The window's context menu as a right click on the list shows it: the
  // commands that were greyed.
  std::vector<UINT> GreyedInMenu() {
    NMITEMACTIVATE click = {};
    click.hdr.hwndFrom = GetDlgItem(dlg_, IDC_HL_LIST);
    click.hdr.idFrom = IDC_HL_LIST;
    click.hdr.code = NM_RCLICK;
    click.iItem = -1;
    click.ptAction = {5, 5};
    SendMessageW(dlg_, WM_NOTIFY, IDC_HL_LIST, reinterpret_cast<LPARAM>(&click));
    if (WaitForSingleObject(g_menu.shown, 0) != WAIT_OBJECT_0) return {0xFFFF};
    std::vector<UINT> greyed = g_menu.greyed;
    std::sort(greyed.begin(), greyed.end());
    return greyed;
  }
  HWND List() { return GetDlgItem(dlg_, IDC_HL_LIST); }
  larkon::SHELLUI_ENV ui_ = {};
};

TEST_F(HandleWindowSpawn, TheMenuFollowsTheSelection) {
  ASSERT_NE(nullptr, OpenWindow());
  HWND lv = List();
  ASSERT_GT(ListView_GetItemCount(lv), 3);
  const std::vector<std::wstring> types = Column(lv, 0), names = Column(lv, 1);
  int unnamedEvent = -1;
  for (size_t i = 0; i < types.size(); ++i)
    if (types[i] == L"Event" && names[i].empty()) unnamedEvent = int(i);
  ASSERT_GE(unnamedEvent, 0);
  const struct {
    const wchar_t* what;
    int row;
    std::vector<UINT> greyed;
  } cases[] = {
      {L"no selection", -1, {IDM_HV_CLOSE, IDM_HV_COPYNAME, IDM_HV_OPENFOLDER}},
      {L"unnamed event", unnamedEvent, {IDM_HV_COPYNAME, IDM_HV_OPENFOLDER}},
      {L"named mutex", RowOf(lv, 1, Named(base_, L"mutex")), {IDM_HV_OPENFOLDER}},
      {L"file", RowOf(lv, 1, TempPath(base_)), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what);
    if (c.greyed.size() < 3) {
      ASSERT_GE(c.row, 0);
    }
    Select(lv, c.row);
    EXPECT_EQ(c.greyed, GreyedInMenu());
    EXPECT_EQ((std::vector<UINT>{IDC_HL_UPDATE, IDM_HV_CLOSE, IDM_HV_COPYNAME, IDM_HV_OPENFOLDER}), g_menu.items);
  }
  // With nothing selected the commands do nothing, even when sent.
  Select(lv, -1);
  SendMessageW(dlg_, WM_COMMAND, IDM_HV_COPYNAME, 0);
  SendMessageW(dlg_, WM_COMMAND, IDM_HV_OPENFOLDER, 0);
  SendMessageW(dlg_, WM_COMMAND, IDM_HV_CLOSE, 0);
  EXPECT_FALSE(Gone(kMutex));
  EXPECT_FALSE(Gone(kFile));
  EXPECT_FALSE(Gone(kEvent));
}

TEST_F(HandleWindowSpawn, ANameOf400CharactersIsCopiedWhole) {
  ASSERT_NE(nullptr, OpenWindow());
  const std::wstring name = LongName(base_);
  ASSERT_EQ(400u, name.size());
  HWND lv = List();
  const int row = RowOf(lv, 1, name);
  ASSERT_GE(row, 0);
  Select(lv, row);
  wchar_t shown[600] = L"";
  GetDlgItemTextW(dlg_, IDC_HL_NAME, shown, 600);
  EXPECT_EQ(name, shown);
  SendMessageW(dlg_, WM_COMMAND, IDM_HV_COPYNAME, 0);
  EXPECT_EQ(name, testutil::ClipboardText());
}

TEST_F(HandleWindowSpawn, AfterTheProcessEndedTheListIsEmptyAndCloseIsRefused) {
  ASSERT_NE(nullptr, OpenWindow());
  HWND lv = List();
  const std::wstring mutex = Named(base_, L"mutex");
  Select(lv, RowOf(lv, 1, mutex));
  SetEvent(Ev(L"release"));
  ASSERT_EQ(0u, child_.WaitExit(30000));
  // The rows are as listed before; Yes to the warning closes nothing.
  PostMessageW(dlg_, WM_COMMAND, IDM_HV_CLOSE, 0);
  HWND ask = NextNew({dlg_});
  ASSERT_NE(nullptr, ask);
  EXPECT_EQ(String(IDS_HV_CLOSE), Caption(ask));
  PostMessageW(ask, WM_COMMAND, IDYES, 0);
  HWND failed = NextNew({dlg_, ask});
  ASSERT_NE(nullptr, failed);
  EXPECT_EQ(String(IDS_HV_CLOSEFAILED), StaticTexts(failed));
  PostMessageW(failed, WM_COMMAND, IDOK, 0);
  // The query a second after the close, and an update, list nothing.
  EXPECT_TRUE(RefreshUntil([&] { return ListView_GetItemCount(lv) == 0; }));
  const LONG before = g_signals.refreshes;
  PostMessageW(dlg_, WM_COMMAND, IDC_HL_UPDATE, 0);
  ASSERT_TRUE(RefreshUntil([&] { return g_signals.refreshes > before; }));
  EXPECT_EQ(0, ListView_GetItemCount(lv));
  EXPECT_EQ((std::vector<UINT>{IDM_HV_CLOSE, IDM_HV_COPYNAME, IDM_HV_OPENFOLDER}), GreyedInMenu());
}

// The details show each selection's type picture; over 1,000 selection changes
// no picture is left undestroyed, and at the end none of the window's is.
TEST_F(HandleWindowSpawn, SelectionChangesLeaveNoIcon) {
  ASSERT_NE(nullptr, OpenWindow());
  HWND lv = List();
  // Rows of different types, so the picture changes with the selection.
  std::vector<int> rows;
  std::vector<std::wstring> typesSeen;
  const std::vector<std::wstring> types = Column(lv, 0);
  for (size_t i = 0; i < types.size(); ++i) {
    if (std::find(typesSeen.begin(), typesSeen.end(), types[i]) == typesSeen.end()) {
      typesSeen.push_back(types[i]);
      rows.push_back(int(i));
    }
  }
  ASSERT_GE(rows.size(), 3u);
  std::vector<HICON> icons;
  for (int i = 0; i < 1000; ++i) {
    Select(lv, rows[i % rows.size()]);
    HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageW(dlg_, IDC_HL_ICON, STM_GETICON, 0, 0));
    ASSERT_NE(nullptr, icon) << i;
    if (std::find(icons.begin(), icons.end(), icon) == icons.end()) icons.push_back(icon);
  }
  auto live = [](HICON icon) {
    ICONINFO info = {};
    if (!GetIconInfo(icon, &info)) return false;
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    return true;
  };
  size_t alive = 0;
  for (HICON icon : icons) alive += live(icon);
  EXPECT_LE(alive, size_t(larkon::kHandleTypeImages));
  CloseWindow();
  for (HICON icon : icons) EXPECT_FALSE(live(icon));
}

}  // namespace close_views
