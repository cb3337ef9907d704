// The process properties window: its rules (environment blocks, start times,
// the pages listed), the window itself on a child of this test, and over
// crafted process lists (reused IDs, processes gone, notes of one image).
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dovrak/runtime.h"
#include "kinetra/ntapi.h"
#include "kinetra/ntsysrecords.h"
#include "kinetra/procmem.h"
#include "kinetra/testseams.h"
#include "larkon/inspect/perfpages.h"
#include "larkon/inspect/propertypages.h"
#include "larkon/inspect/propertieswindow.h"
#include "larkon/inspect/propertyrules.h"
#include "larkon/inspect/threadspage.h"
#include "larkon/inspect/tokenpage.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/processnotes.h"
#include "larkon/shell/processrules.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/systemdata.h"
#include "resources/larkon_ids.h"
#include "tests/common/testutil.h"
#include "tests/kinetra/fakesnapshot.h"
#include "tests/larkon/programfixture.h"

namespace {

using larkon::ENVVARIABLE;

std::vector<wchar_t> Block(std::initializer_list<const wchar_t*> entries, bool leadingNul = false) {
  std::vector<wchar_t> b;
  if (leadingNul) b.push_back(0);
  for (const wchar_t* e : entries) {
    b.insert(b.end(), e, e + wcslen(e));
    b.push_back(0);
  }
  b.push_back(0);
  return b;
}

std::vector<ENVVARIABLE> Parse(const std::vector<wchar_t>& b) {
  return larkon::ParseEnvironmentBlock(b.data(), b.size() * sizeof(wchar_t));
}

TEST(EnvironmentBlock, Table) {
  struct Case {
    const char* what;
    std::vector<wchar_t> block;
    std::vector<std::pair<std::wstring, std::wstring>> expected;
  } cases[] = {
      {"plain, in block order", Block({L"A=1", L"PATH=C:\\x;D:\\y"}), {{L"A", L"1"}, {L"PATH", L"C:\\x;D:\\y"}}},
      {"one leading NUL skipped", Block({L"A=1", L"B=2"}, true), {{L"A", L"1"}, {L"B", L"2"}}},
      {"drive entry: empty name, the rest with its second =", Block({L"=C:=C:\\x", L"B=2"}),
       {{L"", L"C:=C:\\x"}, {L"B", L"2"}}},
      {"no = is a name without value", Block({L"LONELY", L"B=2"}), {{L"LONELY", L""}, {L"B", L"2"}}},
      {"empty value", Block({L"E="}), {{L"E", L""}}},
      {"ends at the empty string", {L'A', L'=', L'1', 0, 0, L'X', L'=', L'9', 0, 0}, {{L"A", L"1"}}},
      {"empty block", {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto vars = Parse(c.block);
    ASSERT_EQ(c.expected.size(), vars.size());
    for (size_t i = 0; i < vars.size(); ++i) {
      EXPECT_EQ(c.expected[i].first, vars[i].name);
      EXPECT_EQ(c.expected[i].second, vars[i].value);
    }
  }
}

// A block cut at the reader's 8192-byte limit has no terminator at all: the
// parser must stop at its end. The block ends right at an inaccessible page,
// so a read past it faults.
TEST(EnvironmentBlock, CutBlockReadOnlyToItsEnd) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  const size_t bytes = 8192;
  const size_t span = ((bytes + si.dwPageSize - 1) / si.dwPageSize) * si.dwPageSize;
  auto base = static_cast<BYTE*>(VirtualAlloc(nullptr, span + si.dwPageSize, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(nullptr, base);
  DWORD old;
  ASSERT_TRUE(VirtualProtect(base + span, si.dwPageSize, PAGE_NOACCESS, &old));
  auto block = reinterpret_cast<wchar_t*>(base + span - bytes);
  const size_t cch = bytes / sizeof(wchar_t);
  // "V0000=xxxx...", entries of 57 characters with terminators; the last one runs
  // into the end without its terminator.
  size_t pos = 0;
  int n = 0;
  while (pos < cch) {
    wchar_t name[8];
    swprintf(name, 8, L"V%04d", n++);
    for (const wchar_t* p = name; *p && pos < cch; ++p) block[pos++] = *p;
    if (pos < cch) block[pos++] = L'=';
    for (int k = 0; k < 50 && pos < cch; ++k) block[pos++] = L'x';
    if (pos < cch) block[pos++] = 0;
  }
  ASSERT_NE(0, block[cch - 1]);
  auto vars = larkon::ParseEnvironmentBlock(block, bytes);
  ASSERT_EQ(size_t(n), vars.size());
  EXPECT_EQ(L"V0000", vars.front().name);
  EXPECT_EQ(std::wstring(50, L'x'), vars.front().value);
  // The cut entry is kept as far as it goes.
  EXPECT_LT(vars.back().value.size(), 50u);
  EXPECT_FALSE(vars.back().value.empty());
  // An odd size reads only whole characters.
  auto odd = larkon::ParseEnvironmentBlock(block, bytes - 1);
  EXPECT_EQ(size_t(n), odd.size());
  VirtualFree(base, 0, MEM_RELEASE);
}

SYSTEMTIME Day(int y, int m, int d, int hh = 8, int mm = 5, int ss = 9) {
  SYSTEMTIME t = {};
  t.wYear = WORD(y);
  t.wMonth = WORD(m);
  t.wDay = WORD(d);
  t.wHour = WORD(hh);
  t.wMinute = WORD(mm);
  t.wSecond = WORD(ss);
  return t;
}

TEST(StartTimeText, Table) {
  const larkon::STARTTIMETEXTS texts = {L"Unknown", L"Today", L"Yesterday", L"%d/%d/%d"};
  struct Case {
    SYSTEMTIME created, now;
    const wchar_t* expected;
  } cases[] = {
      {Day(2026, 3, 15), Day(2026, 3, 15, 23), L"Today, 08:05:09"},
      {Day(2026, 3, 14, 23, 59, 59), Day(2026, 3, 15), L"Yesterday, 23:59:59"},
      {Day(2026, 3, 31), Day(2026, 4, 1), L"3/31/2026, 08:05:09"},
      {Day(2025, 12, 31), Day(2026, 1, 1), L"12/31/2025, 08:05:09"},
      {Day(2026, 2, 15), Day(2026, 3, 15), L"2/15/2026, 08:05:09"},
      {Day(2026, 3, 13), Day(2026, 3, 15), L"3/13/2026, 08:05:09"},
      {Day(1601, 1, 1), Day(2026, 3, 15), L"Unknown"},
      {SYSTEMTIME{}, Day(2026, 3, 15), L"Unknown"},
  };
  for (const Case& c : cases) {
    wchar_t buf[256];
    larkon::FormatStartTime(c.created, c.now, texts, buf, 256);
    EXPECT_STREQ(c.expected, buf);
  }
}

TEST(PropertiesDateText, HasNoStrayPercent) {
  // The date format of both languages prints only the three numbers.
  for (WORD lang : {WORD(1031), WORD(1033)}) {
    HMODULE m = LoadLibraryExW(testutil::BuildFilePath(L"larkonmain.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, m);
    wchar_t format[64] = L"";
    // String tables hold 16 strings a block; find the text of 240 in that language.
    HRSRC r = FindResourceExW(m, RT_STRING, MAKEINTRESOURCEW(IDS_PROP_DATE / 16 + 1), lang);
    ASSERT_NE(nullptr, r);
    auto p = static_cast<const WCHAR*>(LockResource(LoadResource(m, r)));
    for (int i = 0; i < IDS_PROP_DATE % 16; ++i) p += 1 + *p;
    wcsncpy(format, p + 1, *p < 63 ? *p : 63);
    format[*p < 63 ? *p : 63] = 0;
    const larkon::STARTTIMETEXTS texts = {L"", L"", L"", format};
    wchar_t buf[256];
    larkon::FormatStartTime(Day(2026, 3, 15), Day(2026, 4, 1), texts, buf, 256);
    EXPECT_STREQ(L"3/15/2026, 08:05:09", buf) << lang;
    FreeLibrary(m);
  }
}

TEST(PropertiesPages, ListedByConditions) {
  using larkon::PROPERTYPAGE;
  // A process that cannot be opened: General, Start, Performance, Memory,
  // Network, Imports and Threads, and Modules only with a module snapshot.
  const PROPERTYPAGE always[] = {PROPERTYPAGE::General, PROPERTYPAGE::Start,   PROPERTYPAGE::Performance,
                                 PROPERTYPAGE::Memory,  PROPERTYPAGE::Network, PROPERTYPAGE::Imports,
                                 PROPERTYPAGE::Threads};
  for (int snapshot = 0; snapshot < 2; ++snapshot) {
    const larkon::PAGECONDITIONS closed = {FALSE, FALSE, BOOL(snapshot)};
    int listed = 0;
    for (int p = 0; p < larkon::kPropertyPages; ++p) listed += larkon::IsPageListed(PROPERTYPAGE(p), closed) ? 1 : 0;
    for (PROPERTYPAGE p : always) EXPECT_TRUE(larkon::IsPageListed(p, closed));
    EXPECT_EQ(BOOL(snapshot), larkon::IsPageListed(PROPERTYPAGE::Modules, closed));
    EXPECT_EQ(7 + snapshot, listed);
  }
  const larkon::PAGECONDITIONS open = {TRUE, FALSE, FALSE};
  for (PROPERTYPAGE p : {PROPERTYPAGE::VirtualMemory, PROPERTYPAGE::Pagefaults, PROPERTYPAGE::Handles,
                         PROPERTYPAGE::Files, PROPERTYPAGE::Strings})
    EXPECT_TRUE(larkon::IsPageListed(p, open));
  EXPECT_FALSE(larkon::IsPageListed(PROPERTYPAGE::Token, open));
  EXPECT_TRUE(larkon::IsPageListed(PROPERTYPAGE::Token, {TRUE, TRUE, FALSE}));
}

// ---- the window on a child -----------------------------------------------------

// Waits for the event named by its argument ("<event>:<code>"), then exits with
// that code. An event "<event>.ready", where the test made one, is set first:
// the child runs, its parameters are in place.
int ExitCodeChild(const wchar_t* arg) {
  const std::wstring line = arg;
  const size_t space = line.rfind(L':');
  if (space == std::wstring::npos) return 1;
  const DWORD code = wcstoul(line.c_str() + space + 1, nullptr, 10);
  HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, line.substr(0, space).c_str());
  if (!go) return 1;
  if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (line.substr(0, space) + L".ready").c_str())) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  WaitForSingleObject(go, 60000);
  return int(code);
}
testutil::ChildRole exitCodeRole(L"props-exit", ExitCodeChild);

// Starts a child of this program and keeps no handle to it: the window's own
// handle is then the only one.
DWORD StartDetachedChild(const std::wstring& role, const std::wstring& arg, const wchar_t* environment = nullptr) {
  std::wstring cmd = L"\"" + testutil::SelfPath() + L"\" --lk-child=" + role + L" " + arg;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      const_cast<wchar_t*>(environment), nullptr, &si, &pi))
    return 0;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

struct WindowEvents {
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE exited = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HWND frame = nullptr;
  ~WindowEvents() {
    CloseHandle(ready);
    CloseHandle(exited);
  }
};
WindowEvents* g_events;

void FrameReady(HWND frame) {
  g_events->frame = frame;
  SetEvent(g_events->ready);
}
void ExitShown(HWND) { SetEvent(g_events->exited); }

class PropertiesWindowSpawn : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_props_test", 1033);
    g_events = &events_;
    seams_.frameReady = FrameReady;
    seams_.exitShown = ExitShown;
    // A page that finds no process says so in a box: answered at once here.
    seams_.messageBox = [](HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; };
    larkon::SetPropertiesSeams(&seams_);
    larkon::g_mainWindow.refreshInterval = 100;
  }
  void TearDown() override {
    EXPECT_TRUE(larkon::ClosePropertiesWindows(10000));
    EXPECT_EQ(0, larkon::OpenPropertiesWindows());
    larkon::SetPropertiesSeams(nullptr);
    g_events = nullptr;
    ProgramFixture::TearDown();
  }
  WindowEvents events_;
  larkon::PROPERTIES_SEAMS seams_ = {};
};

std::wstring ItemText(HWND dlg, int id) {
  wchar_t buf[512] = L"";
  GetDlgItemTextW(dlg, id, buf, 512);
  return buf;
}

// The watch keeps the handle it opened first: once the child is gone and no
// other handle keeps it, opening it again by its ID fails, so a watch that
// reopened each tick would never see the end. The first tick comes well after
// the child's end: an ended process can still be opened for a moment while the
// system lets it go.
TEST_F(PropertiesWindowSpawn, ExitCodeShownOnceTheProcessEnds) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  larkon::g_mainWindow.refreshInterval = 1000;
  // 259 is also what a running process answers: the end is told by the handle.
  const struct {
    DWORD code;
    const wchar_t* text;
  } cases[] = {{3, L"The process has exited with code 3 (0x3)."},
               {259, L"The process has exited with code 259 (0x103)."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::wstring name = testutil::BitnessName(L"larkon_props_exit");
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, go);
    const DWORD pid = StartDetachedChild(L"props-exit", name + L":" + std::to_wstring(c.code));
    ASSERT_NE(0u, pid);
    ASSERT_TRUE(larkon::OpenProcessProperties(pid, 0, nullptr, nullptr));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events_.ready, 20000));
    HWND frame = events_.frame;
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(frame, IDC_PROP_STATUS)));
    SetEvent(go);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events_.exited, 20000));
    EXPECT_EQ(c.text, ItemText(frame, IDC_PROP_STATUS));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(frame, IDC_PROP_STATUS)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(frame, IDC_PROP_STATUS_ICON)));
    CloseHandle(go);
    EXPECT_TRUE(larkon::ClosePropertiesWindows(10000));
  }
}

TEST_F(PropertiesWindowSpawn, CraftedEnvironmentReadBack) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  const std::wstring name = testutil::BitnessName(L"larkon_props_env");
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(nullptr, go);
  // The system's own variables keep the child able to start.
  wchar_t root[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
  std::wstring env = std::wstring(L"=C:=C:\\lk") + L'\0' + L"LK_PROP=a=b" + L'\0' + L"SystemRoot=" + root + L'\0' +
                     L"LK_EMPTY=" + L'\0' + L'\0';
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (name + L".ready").c_str());
  ASSERT_NE(nullptr, ready);
  const DWORD pid = StartDetachedChild(L"props-exit", name + L":0", env.c_str());
  ASSERT_NE(0u, pid);
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  DWORD size = 0;
  std::vector<ENVVARIABLE> vars;
  // The block is there once the child runs: it says so.
  const DWORD running = WaitForSingleObject(ready, 20000);
  CloseHandle(ready);
  ASSERT_EQ(WAIT_OBJECT_0, running);
  ASSERT_TRUE(PDM_GetProcessEnvironmentBlock(pid, nullptr, &size));
  std::vector<BYTE> block(size + 4, 0);
  ASSERT_TRUE(PDM_GetProcessEnvironmentBlock(pid, block.data(), &size));
  vars = larkon::ParseEnvironmentBlock(block.data(), size);
  SetEvent(go);
  if (h) {
    WaitForSingleObject(h, 20000);
    CloseHandle(h);
  }
  CloseHandle(go);
  auto find = [&](const wchar_t* n) -> const ENVVARIABLE* {
    for (const ENVVARIABLE& v : vars)
      if (v.name == n) return &v;
    return nullptr;
  };
  ASSERT_NE(nullptr, find(L"LK_PROP"));
  EXPECT_EQ(L"a=b", find(L"LK_PROP")->value);
  ASSERT_NE(nullptr, find(L""));
  EXPECT_EQ(L"C:=C:\\lk", find(L"")->value);
  ASSERT_NE(nullptr, find(L"LK_EMPTY"));
  EXPECT_EQ(L"", find(L"LK_EMPTY")->value);
}

// The main window's side of the registration: its table of topmost followers.
HWND g_followers[128];
DWORD g_followerCount;

LRESULT CALLBACK FollowerTableProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == larkon::WM_PROPERTIES_OPENED) {
    larkon::RegisterFollower(g_followers, &g_followerCount, reinterpret_cast<HWND>(wp));
    return 0;
  }
  if (msg == larkon::WM_PROPERTIES_CLOSED) {
    larkon::UnregisterFollower(g_followers, &g_followerCount, reinterpret_cast<HWND>(wp));
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

// Waits for an event while this thread answers the windows' sent messages.
bool PumpUntil(HANDLE event, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return false;
    DWORD r = MsgWaitForMultipleObjects(1, &event, FALSE, timeoutMs - spent, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return true;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
}

bool Registered(HWND frame) {
  for (DWORD i = 0; i < g_followerCount; ++i)
    if (g_followers[i] == frame) return true;
  return false;
}

// Two windows of one process are independent: each is registered from its start
// to its end, and closing one leaves the other open and registered.
TEST_F(PropertiesWindowSpawn, TwoWindowsRegisterAndCloseApart) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = FollowerTableProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LkPropsFollowerTable";
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(nullptr, main);
  g_followerCount = 0;
  const DWORD self = GetCurrentProcessId();
  ASSERT_TRUE(larkon::OpenProcessProperties(self, 0, nullptr, main));
  ASSERT_TRUE(PumpUntil(events_.ready, 20000));
  HWND first = events_.frame;
  ASSERT_TRUE(larkon::OpenProcessProperties(self, 0, nullptr, main));
  ASSERT_TRUE(PumpUntil(events_.ready, 20000));
  HWND second = events_.frame;
  ASSERT_NE(first, second);
  EXPECT_EQ(2, larkon::OpenPropertiesWindows());
  EXPECT_TRUE(Registered(first));
  EXPECT_TRUE(Registered(second));

  DWORD firstThread = GetWindowThreadProcessId(first, nullptr);
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, firstThread);
  ASSERT_NE(nullptr, thread);
  PostMessageW(first, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(PumpUntil(thread, 20000));
  CloseHandle(thread);
  EXPECT_FALSE(Registered(first));
  EXPECT_TRUE(Registered(second));
  EXPECT_TRUE(IsWindow(second));
  EXPECT_EQ(1, larkon::OpenPropertiesWindows());
  // The end of the program closes the rest.
  EXPECT_TRUE(larkon::ClosePropertiesWindows(10000));
  EXPECT_FALSE(Registered(second));
  EXPECT_EQ(0u, g_followerCount);
  DestroyWindow(main);
}

// ---- the window over a crafted process list --------------------------------------

// Processes that exist only in crafted snapshots: IDs no process has here (so
// none can be opened), image names of this test's own (so their notes are the
// test's to delete).
constexpr DWORD kFakePid = 0x3FFF0004, kFakeTwin = 0x3FFF0008, kFakeAbsent = 0x3FFF000C;

fake::Proc FakeProc(DWORD pid, const std::wstring& name, LONGLONG created) {
  fake::Proc p{pid, 4, name};
  p.createTime = created;
  return p;
}

// What the main window is told, as a window of this thread records it.
struct TOLDNOTE {
  std::wstring name, text;
};
std::vector<TOLDNOTE> g_told;

LRESULT CALLBACK NoteRecorderProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == larkon::WM_NOTE_SAVED) {
    g_told.push_back({reinterpret_cast<const wchar_t*>(wp), reinterpret_cast<const wchar_t*>(lp)});
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

BOOL CALLBACK FindNotesEdit(HWND child, LPARAM found) {
  if (GetDlgCtrlID(child) != IDC_PROP_NOTES) return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

struct BOXSEEN {
  std::wstring text, caption;
  UINT type;
};
std::vector<BOXSEEN> g_boxes;
HWND g_endedPage;
// Every page that ended, in order (several may end while a window starts).
HWND g_endedPages[8];
std::atomic<int> g_endedCount;
HANDLE g_pageEnded;

class PropertiesFakeList : public PropertiesWindowSpawn {
 protected:
  void SetUp() override {
    PropertiesWindowSpawn::SetUp();
    name_ = testutil::BitnessName(L"lk-props-note-") + L".exe";
    other_ = testutil::BitnessName(L"lk-props-other-") + L".exe";
    for (const std::wstring& n : {name_, other_}) larkon::WriteNote(n.c_str(), L"");
    g_told.clear();
    g_boxes.clear();
    g_endedPage = nullptr;
    g_endedCount = 0;
    g_pageEnded = pageEnded_;
    seams_.messageBox = [](HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
      g_boxes.push_back({text, caption, type});
      return IDOK;
    };
    seams_.pageEnded = [](HWND, HWND page) {
      g_endedPage = page;
      const int n = g_endedCount;
      if (n < 8) g_endedPages[n] = page;
      g_endedCount = n + 1;
      SetEvent(g_pageEnded);
    };
    WNDCLASSW wc = {};
    wc.lpfnWndProc = NoteRecorderProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LkPropsNoteRecorder";
    RegisterClassW(&wc);
    main_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    // The performance source learns the machine from the real system: under
    // the crafted one (no basic figures) it cannot start.
    kinetra::GetGlobalLoadGaugeSourcePtr();
    scope_ = std::make_unique<fake::Scope>(&script_);
    Show({FakeProc(kFakePid, name_, 100), FakeProc(kFakeTwin, name_, 100)});
    larkon::InitProcessList();
    // The list may have been started by a test before: it shows the crafted
    // processes only after a pass.
    larkon::g_processList.Update();
  }
  void TearDown() override {
    // The windows end (and store what they store) before the notes go; the
    // closing answers what they send to this thread.
    PropertiesWindowSpawn::TearDown();
    scope_.reset();
    for (const std::wstring& n : {name_, other_}) larkon::WriteNote(n.c_str(), L"");
    DestroyWindow(main_);
    CloseHandle(pageEnded_);
    g_pageEnded = nullptr;
    // The real list again for the tests after these.
    larkon::InitProcessList();
  }
  void Show(const std::vector<fake::Proc>& procs) {
    fake::Snapshot s;
    for (const fake::Proc& p : procs) s.Add(p);
    script_.Load(s);
  }
  // Opens a window told of its notes and waits for its start; its frame.
  HWND Open(DWORD pid) {
    if (!larkon::OpenProcessProperties(pid, 0, nullptr, main_)) return nullptr;
    if (!PumpUntil(events_.ready, 20000)) return nullptr;
    return events_.frame;
  }
  // Closes it as its Close button does and waits for its thread, answering
  // what it sends meanwhile.
  bool Close(HWND frame) {
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(frame, nullptr));
    if (!thread) return false;
    PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
    const bool ended = PumpUntil(thread, 20000);
    CloseHandle(thread);
    return ended;
  }
  static HWND NotesOf(HWND frame) {
    HWND edit = nullptr;
    EnumChildWindows(frame, FindNotesEdit, reinterpret_cast<LPARAM>(&edit));
    return edit;
  }
  // What typing leaves: the text replaced within the edit's limit, the edit marked.
  static void Type(HWND edit, const std::wstring& text) {
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
  }
  static std::wstring TextOf(HWND edit) {
    std::wstring text(GetWindowTextLengthW(edit) + 1, L'\0');
    text.resize(GetWindowTextW(edit, text.data(), int(text.size())));
    return text;
  }
  static std::wstring Stored(const std::wstring& name) {
    wchar_t buf[2048] = L"";
    return larkon::ReadNote(name.c_str(), buf, 2048) ? buf : L"<none>";
  }

  fake::Script script_;
  std::unique_ptr<fake::Scope> scope_;
  std::wstring name_, other_;
  HWND main_ = nullptr;
  HANDLE pageEnded_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
};

// Two windows of one image share its note: the one the user edited stores it
// and tells the main window; the untouched one leaves it alone.
TEST_F(PropertiesFakeList, OfTwoWindowsOfOneImageOnlyTheEditedOneStoresTheNote) {
  ASSERT_EQ(ERROR_SUCCESS, larkon::WriteNote(name_.c_str(), L"before"));
  HWND a = Open(kFakePid);
  ASSERT_NE(nullptr, a);
  HWND b = Open(kFakeTwin);
  ASSERT_NE(nullptr, b);
  HWND editA = NotesOf(a), editB = NotesOf(b);
  ASSERT_NE(nullptr, editA);
  ASSERT_NE(nullptr, editB);
  EXPECT_EQ(L"before", TextOf(editA));
  EXPECT_EQ(L"before", TextOf(editB));
  EXPECT_TRUE(IsWindowEnabled(editA));

  Type(editA, L"from A");
  ASSERT_TRUE(Close(a));
  EXPECT_EQ(L"from A", Stored(name_));
  ASSERT_EQ(1u, g_told.size());
  EXPECT_EQ(name_, g_told[0].name);
  EXPECT_EQ(L"from A", g_told[0].text);

  ASSERT_TRUE(Close(b));
  EXPECT_EQ(L"from A", Stored(name_));
  EXPECT_EQ(1u, g_told.size());
}

// An emptied note deletes the value; the edit holds at most 1023 characters,
// which is what is stored. Either way the next window shows what was stored.
TEST_F(PropertiesFakeList, AnEmptiedNoteIsDeletedAndALongOneCutByTheEdit) {
  const struct {
    const char* what;
    std::wstring typed, stored, shownAgain;
  } cases[] = {
      {"emptied", L"", L"<none>", L""},
      {"longer than the edit holds", std::wstring(1100, L'n'), std::wstring(1023, L'n'), std::wstring(1023, L'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ERROR_SUCCESS, larkon::WriteNote(name_.c_str(), L"x"));
    HWND frame = Open(kFakePid);
    ASSERT_NE(nullptr, frame);
    HWND edit = NotesOf(frame);
    ASSERT_NE(nullptr, edit);
    EXPECT_EQ(L"x", TextOf(edit));
    EXPECT_EQ(1023, SendMessageW(edit, EM_GETLIMITTEXT, 0, 0));
    Type(edit, c.typed);
    EXPECT_EQ(c.shownAgain, TextOf(edit));
    ASSERT_TRUE(Close(frame));
    EXPECT_EQ(c.stored, Stored(name_));

    frame = Open(kFakePid);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(c.shownAgain, TextOf(NotesOf(frame)));
    ASSERT_TRUE(Close(frame));
  }
}

// The ID comes back with another process (another creation time, another
// image) while the window is open: the status line says the process has ended,
// and the note goes under the image the window was opened for.
TEST_F(PropertiesFakeList, AnIdReusedWhileTheWindowIsOpenIsAnEndedProcess) {
  HWND frame = Open(kFakePid);
  ASSERT_NE(nullptr, frame);
  HWND edit = NotesOf(frame);
  ASSERT_NE(nullptr, edit);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(frame, IDC_PROP_STATUS)));

  Show({FakeProc(kFakePid, other_, 200), FakeProc(kFakeTwin, name_, 100)});
  larkon::g_processList.Update();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events_.exited, 20000));
  EXPECT_EQ(L"The process has ended.", ItemText(frame, IDC_PROP_STATUS));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(frame, IDC_PROP_STATUS)));

  Type(edit, L"kept");
  ASSERT_TRUE(Close(frame));
  EXPECT_EQ(L"kept", Stored(name_));
  EXPECT_EQ(L"<none>", Stored(other_));
}

// A process that is gone when its window opens: the caption has an empty name,
// the General page has no note to edit, and the Start and Memory pages say the
// process is gone and end through the frame, which takes their tree items away.
TEST_F(PropertiesFakeList, AProcessGoneAtOpenHasNoStartPage) {
  HWND frame = Open(kFakeAbsent);
  ASSERT_NE(nullptr, frame);
  while (g_endedCount < 2) ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pageEnded_, 20000));
  ASSERT_EQ(2, int(g_endedCount));
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(IsWindow(g_endedPages[i]));
  wchar_t caption[256] = L"", expected[256];
  GetWindowTextW(frame, caption, 256);
  swprintf(expected, 256, L"Properties of  (Process %d)", int(kFakeAbsent));
  EXPECT_STREQ(expected, caption);

  ASSERT_EQ(2u, g_boxes.size());
  for (const BOXSEEN& box : g_boxes) {
    EXPECT_EQ(L"The process was closed or no information is available.", box.text);
    EXPECT_EQ(L"Process Properties", box.caption);
    EXPECT_EQ(UINT(MB_ICONWARNING), box.type & MB_ICONMASK);
  }

  // The root, General, Performance, and the Network, Imports and Threads pages
  // (with no rows) are left; no item names an ended page.
  HWND tree = GetDlgItem(frame, IDC_PROP_TREE);
  EXPECT_EQ(6, int(SendMessageW(tree, TVM_GETCOUNT, 0, 0)));
  HTREEITEM root = TreeView_GetRoot(tree);
  const wchar_t* const left[] = {L"General", L"Performance", L"Network", L"Imports", L"Threads"};
  HTREEITEM item = TreeView_GetChild(tree, root);
  for (const wchar_t* name : left) {
    ASSERT_NE(nullptr, item) << name;
    wchar_t label[64] = L"";
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT | TVIF_PARAM;
    tv.hItem = item;
    tv.pszText = label;
    tv.cchTextMax = 64;
    ASSERT_TRUE(TreeView_GetItem(tree, &tv));
    EXPECT_STREQ(name, label);
    for (int i = 0; i < 2; ++i) EXPECT_NE(reinterpret_cast<LPARAM>(g_endedPages[i]), tv.lParam) << name;
    // General is the page shown.
    EXPECT_EQ(name == left[0], IsWindowVisible(reinterpret_cast<HWND>(tv.lParam)) != FALSE) << name;
    item = TreeView_GetNextSibling(tree, item);
  }
  EXPECT_EQ(nullptr, item);

  HWND edit = NotesOf(frame);
  ASSERT_NE(nullptr, edit);
  EXPECT_FALSE(IsWindowEnabled(edit));
  ASSERT_TRUE(Close(frame));
  EXPECT_TRUE(g_told.empty());
}

// A page that is given no record says so (error box) and ends through its
// parent, which is told which page it was.
TEST_F(PropertiesFakeList, APageWithoutItsRecordEndsThroughItsParent) {
  const struct {
    const char* what;
    UINT dialog;
    DLGPROC proc;
  } pages[] = {{"General", IDD_PROP_GENERAL, larkon::GeneralPageProc},
               {"Start", IDD_PROP_START, larkon::StartPageProc},
               {"Performance", IDD_PROP_PERFORMANCE, larkon::PerformancePageProc},
               {"Memory", IDD_PROP_MEMORY, larkon::MemoryPageProc},
               {"Token", IDD_PROP_TOKEN, larkon::TokenPageProc},
               {"Threads", IDD_PROP_THREADS, larkon::ThreadsPageProc}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.what);
    g_boxes.clear();
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 400, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, parent);
    HWND page = larkon::g_langModule.LoadDialogParam(p.dialog, parent, p.proc, 0);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(L"An unexpected error has occured.", g_boxes[0].text);
    EXPECT_EQ(L"Process Properties", g_boxes[0].caption);
    EXPECT_EQ(UINT(MB_ICONERROR), g_boxes[0].type & MB_ICONMASK);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, parent, larkon::WM_PAGE_ENDED, larkon::WM_PAGE_ENDED, PM_REMOVE));
    EXPECT_EQ(reinterpret_cast<WPARAM>(page), msg.wParam);
    if (page) DestroyWindow(page);
    DestroyWindow(parent);
  }
}

BOOL CALLBACK FindPageWith(HWND child, LPARAM arg) {
  auto find = reinterpret_cast<std::pair<int, HWND>*>(arg);
  if (GetParent(child) == GetAncestor(child, GA_ROOT) && GetDlgItem(child, find->first)) {
    find->second = child;
    return FALSE;
  }
  return TRUE;
}

// The pages' own copies of icons, the notes font and the loaded pictures go
// with the window: each window would otherwise cost handles until the program
// ends.
TEST_F(PropertiesFakeList, TheFontAndIconsOfThePagesGoWithTheWindow) {
  HWND frame = Open(kFakePid);
  ASSERT_NE(nullptr, frame);
  std::pair<int, HWND> general = {IDC_PROP_NOTES, nullptr}, start = {IDC_PROP_ENVIRONMENT, nullptr};
  EnumChildWindows(frame, FindPageWith, reinterpret_cast<LPARAM>(&general));
  EnumChildWindows(frame, FindPageWith, reinterpret_cast<LPARAM>(&start));
  std::pair<int, HWND> perf = {IDC_PPG_CPUBAR, nullptr}, mem = {IDC_PPG_PHYSICAL, nullptr};
  EnumChildWindows(frame, FindPageWith, reinterpret_cast<LPARAM>(&perf));
  EnumChildWindows(frame, FindPageWith, reinterpret_cast<LPARAM>(&mem));
  ASSERT_NE(nullptr, general.second);
  ASSERT_NE(nullptr, start.second);
  ASSERT_NE(nullptr, perf.second);
  ASSERT_NE(nullptr, mem.second);
  auto font = reinterpret_cast<HFONT>(SendDlgItemMessageW(general.second, IDC_PROP_NOTES, WM_GETFONT, 0, 0));
  const struct {
    const char* what;
    HICON icon;
    bool always;  // a process without an icon of its own has none in the header
  } icons[] = {
      {"General header", reinterpret_cast<HICON>(SendDlgItemMessageW(general.second, IDC_PANEL_ICON, STM_GETICON, 0, 0)), false},
      {"folder button",
       reinterpret_cast<HICON>(SendDlgItemMessageW(general.second, IDC_PROP_FOLDER, BM_GETIMAGE, IMAGE_ICON, 0)), true},
      {"Start header", reinterpret_cast<HICON>(SendDlgItemMessageW(start.second, IDC_PANEL_ICON, STM_GETICON, 0, 0)), false},
      {"no parent", reinterpret_cast<HICON>(SendDlgItemMessageW(start.second, IDC_PROP_PARENT_ICON, STM_GETICON, 0, 0)), true},
      {"Performance heading", reinterpret_cast<HICON>(SendDlgItemMessageW(perf.second, IDC_PPG_ICON1, STM_GETICON, 0, 0)), true},
      {"Memory heading", reinterpret_cast<HICON>(SendDlgItemMessageW(mem.second, IDC_PPG_ICON2, STM_GETICON, 0, 0)), true},
  };
  auto alive = [](HICON icon) {
    ICONINFO info = {};
    if (!GetIconInfo(icon, &info)) return false;
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return true;
  };
  ASSERT_EQ(DWORD(OBJ_FONT), GetObjectType(font));
  for (const auto& i : icons) {
    SCOPED_TRACE(i.what);
    if (i.always) ASSERT_NE(nullptr, i.icon);
    if (i.icon) EXPECT_TRUE(alive(i.icon));
  }
  ASSERT_TRUE(Close(frame));
  EXPECT_EQ(0u, GetObjectType(font));
  for (const auto& i : icons) {
    SCOPED_TRACE(i.what);
    if (i.icon) EXPECT_FALSE(alive(i.icon));
  }
}


// ---- the Performance and Memory pages ----------------------------------------------

// Counts the pages' ticks by what they found, and wakes a waiting test.
// One record for the whole program: a window may tick once more after its test.
struct PAGETICKS {
  std::atomic<HWND> page[2];
  std::atomic<int> found[2][3];
  HANDLE ticked = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  void Watch(HWND perf, HWND mem) {
    for (auto& row : found)
      for (auto& n : row) n = 0;
    page[0] = perf;
    page[1] = mem;
  }
};
PAGETICKS g_pageTicks;
PAGETICKS* const g_ticks = &g_pageTicks;

void PageTicked(HWND page, int found) {
  if (found < 0 || found > 2) return;
  for (int i = 0; i < 2; ++i)
    if (g_ticks->page[i] == page) ++g_ticks->found[i][found];
  SetEvent(g_ticks->ticked);
}

// Waits until page `i` has had `more` ticks that found `found` (2 read, 1 gone).
bool WaitTicks(int i, int found, int more) {
  const int target = g_ticks->found[i][found] + more;
  const DWORD start = GetTickCount();
  while (g_ticks->found[i][found] < target)
    if (GetTickCount() - start > 20000 || WaitForSingleObject(g_ticks->ticked, 20000) != WAIT_OBJECT_0) return false;
  return true;
}

HWND PageWith(HWND frame, int control) {
  std::pair<int, HWND> find = {control, nullptr};
  EnumChildWindows(frame, FindPageWith, reinterpret_cast<LPARAM>(&find));
  return find.second;
}

// Shows a page as a click on its tree item does.
bool ShowPageOf(HWND frame, HWND page) {
  HWND tree = GetDlgItem(frame, IDC_PROP_TREE);
  for (HTREEITEM item = TreeView_GetChild(tree, TreeView_GetRoot(tree)); item;
       item = TreeView_GetNextSibling(tree, item)) {
    TVITEMW tv = {};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    if (TreeView_GetItem(tree, &tv) && tv.lParam == reinterpret_cast<LPARAM>(page))
      return TreeView_SelectItem(tree, item) && IsWindowVisible(page);
  }
  return false;
}

// The colours in a control's client area, as the screen shows them.
struct PIXELS {
  int green = 0, fill = 0, grid = 0, total = 0;
};
PIXELS ColoursOf(HWND control, COLORREF line, COLORREF fillColour) {
  PIXELS p;
  for (const COLORREF v : testutil::ScreenPixels(control)) {
    const COLORREF c = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);  // from 0x00RRGGBB
    p.green += c == line;
    p.fill += c == fillColour;
    p.grid += c == 0x005000;
    ++p.total;
  }
  return p;
}

// The system's process snapshot with one process's counters rewritten: Wine
// leaves I/O, page faults, private bytes and handles at 0, and an idle child
// uses no processor time.
struct SNAPSHOTPATCH {
  kinetra::PFN_NtQuerySystemInformation real;
  DWORD pid;  // whose record is rewritten; 0 for none
  std::atomic<LONG> calls;
  // Every record's handle count made a mark of its creation time, so that two
  // processes under one ID show different counts.
  bool markHandles;
};
SNAPSHOTPATCH g_patch;

ULONG CreationMark(LONGLONG created) { return ULONG(created / 10000 % 1000000000) + 1; }

LONG NTAPI PatchedQuery(ULONG infoClass, PVOID buffer, ULONG length, PULONG returned) {
  const LONG status = g_patch.real(infoClass, buffer, length, returned);
  if (status != kinetra::kStatusSuccess || infoClass != kinetra::kSystemProcessInformation || !buffer) return status;
  const LONG n = ++g_patch.calls;
  for (BYTE* at = static_cast<BYTE*>(buffer);;) {
    auto rec = reinterpret_cast<kinetra::KN_SYSTEM_PROCESS_INFORMATION*>(at);
    if (g_patch.markHandles) rec->HandleCount = CreationMark(rec->CreateTime.QuadPart);
    if (g_patch.pid && DWORD(reinterpret_cast<ULONG_PTR>(rec->UniqueProcessId)) == g_patch.pid) {
      rec->KernelTime.QuadPart = LONGLONG(n) * 10000000000LL;  // 1000 s a pass: the processor is full
      rec->ReadOperationCount.QuadPart = 3000000000LL;
      rec->ReadTransferCount.QuadPart = LONGLONG(n) << 20;
      rec->WriteOperationCount.QuadPart = 7;  // counted, but no byte written
      rec->WriteTransferCount.QuadPart = 0;
      rec->OtherOperationCount.QuadPart = 5;
      rec->OtherTransferCount.QuadPart = LONGLONG(n) << 12;
      rec->PageFaultCount = 0;
      rec->PeakWorkingSetSize = SIZE_T(1) << 30;
      rec->WorkingSetSize = (SIZE_T(1) << 30) - SIZE_T(n % 512) * (SIZE_T(1) << 20);  // shrinking
      rec->PagefileUsage = rec->PeakPagefileUsage = 0;
      rec->PrivatePageCount = SIZE_T(3) << 30;
      rec->HandleCount = 4000000000u;
    }
    if (!rec->NextEntryOffset) break;
    at += rec->NextEntryOffset;
  }
  return status;
}

class PerfPagesSpawn : public PropertiesWindowSpawn {
 protected:
  void SetUp() override {
    PropertiesWindowSpawn::SetUp();
    g_ticks->Watch(nullptr, nullptr);
    seams_.pageTicked = PageTicked;
    g_patch.real = reinterpret_cast<kinetra::PFN_NtQuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    g_patch.pid = 0;
    g_patch.calls = 0;
    g_patch.markHandles = false;
    kinetra_ = std::make_unique<kinetra::SeamsGuard>();
    (*kinetra_)->querySystemInformation = PatchedQuery;
  }
  void TearDown() override {
    PropertiesWindowSpawn::TearDown();
    kinetra_.reset();
    larkon::InitProcessList();
  }
  // Opens the window and finds its two pages.
  HWND Open(DWORD pid) {
    larkon::InitProcessList();
    larkon::g_processList.Update();
    if (!larkon::OpenProcessProperties(pid, 0, nullptr, nullptr)) return nullptr;
    if (WaitForSingleObject(events_.ready, 20000) != WAIT_OBJECT_0) return nullptr;
    g_ticks->Watch(PageWith(events_.frame, IDC_PPG_CPUBAR), PageWith(events_.frame, IDC_PPG_PHYSICAL));
    return g_ticks->page[0] && g_ticks->page[1] ? events_.frame : nullptr;
  }
  // A pass of the list, then two ticks of each page that found `found`: the
  // second began after the pass.
  bool Pass(int found = 2) {
    larkon::g_processList.Update();
    return WaitTicks(0, found, 2) && WaitTicks(1, found, 2);
  }
  std::vector<std::wstring> Texts(HWND page, std::initializer_list<int> ids) {
    std::vector<std::wstring> t;
    for (int id : ids) t.push_back(ItemText(page, id));
    return t;
  }

  std::unique_ptr<kinetra::SeamsGuard> kinetra_;
};

const std::initializer_list<int> kPerfIds = {IDC_PPG_CPU,       IDC_PPG_PRIORITY,   IDC_PPG_TOTALTIME, IDC_PPG_KERNELTIME,
                                             IDC_PPG_USERTIME,  IDC_PPG_RUNTIME,    IDC_PPG_WRITEOPS,  IDC_PPG_WRITEDELTA,
                                             IDC_PPG_READOPS,   IDC_PPG_READDELTA,  IDC_PPG_OTHEROPS,  IDC_PPG_OTHERDELTA,
                                             IDC_PPG_PAGEFAULTS};
const std::initializer_list<int> kMemIds = {IDC_PPG_PHYSICAL, IDC_PPG_PHYSICALPEAK, IDC_PPG_PHYSICALDELTA,
                                            IDC_PPG_PAGED,    IDC_PPG_PAGEDPEAK,    IDC_PPG_PAGEDDELTA,
                                            IDC_PPG_PRIVATE,  IDC_PPG_HANDLES,      IDC_PPG_GDIOBJECTS,
                                            IDC_PPG_USEROBJECTS};

// A child at below-normal priority whose counters pass 32 bits, with one I/O
// kind that moved no bytes and no page faults; once it ends the figures stay as
// they were and each graph, when shown, is only its grid.
TEST_F(PerfPagesSpawn, FiguresOfALiveChildThenFrozenAtItsEnd) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  testutil::Child child;
  ASSERT_TRUE(child.StartWaiting());
  ASSERT_TRUE(SetPriorityClass(child.Handle(), BELOW_NORMAL_PRIORITY_CLASS));
  g_patch.pid = child.Pid();
  HWND frame = Open(child.Pid());
  ASSERT_NE(nullptr, frame);
  HWND perf = g_ticks->page[0], mem = g_ticks->page[1];
  ASSERT_TRUE(ShowPageOf(frame, perf));
  // Rates and processor use need a pass before them.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Pass());
  const struct {
    HWND page;
    int id;
    const wchar_t* text;
  } fields[] = {
      {perf, IDC_PPG_CPU, L"100 %"},          {perf, IDC_PPG_PRIORITY, L"Below Normal"},
      {perf, IDC_PPG_READOPS, L"3000000000"}, {perf, IDC_PPG_WRITEOPS, L"n/a"},
      {perf, IDC_PPG_WRITEDELTA, L"n/a"},     {perf, IDC_PPG_OTHEROPS, L"5"},
      {perf, IDC_PPG_PAGEFAULTS, L"n/a"},     {perf, IDC_PPG_KERNELUSAGE, L"n/a"},
      {mem, IDC_PPG_PHYSICALPEAK, L"1048576 KB"}, {mem, IDC_PPG_PRIVATE, L"3145728 KB"},
      {mem, IDC_PPG_HANDLES, L"4000000000"},  {mem, IDC_PPG_PAGED, L"n/a"},
      {mem, IDC_PPG_PAGEDDELTA, L"n/a"},
  };
  for (const auto& f : fields) EXPECT_EQ(f.text, ItemText(f.page, f.id)) << f.id;
  EXPECT_EQ(100, SendDlgItemMessageW(perf, IDC_PPG_CPUBAR, PBM_GETPOS, 0, 0));
  const std::wstring delta = ItemText(mem, IDC_PPG_PHYSICALDELTA);
  EXPECT_TRUE(delta.size() > 6 && delta[0] == L'-' && delta.substr(delta.size() - 5) == L" KB/s") << delta;
  EXPECT_NE(L"n/a", ItemText(perf, IDC_PPG_RUNTIME));
  const PIXELS live = ColoursOf(GetDlgItem(perf, IDC_PPG_GRAPH), 0x00FF00, 0x008000);
  // The history is drawn (at 100 % its line may lie on the top edge).
  EXPECT_GT(live.green + live.fill, 0);
  EXPECT_GT(live.grid, 0);

  const std::vector<std::wstring> perfBefore = Texts(perf, kPerfIds), memBefore = Texts(mem, kMemIds);
  child.Release();
  ASSERT_EQ(0u, child.WaitExit(20000));
  ASSERT_TRUE(Pass(1));
  ASSERT_TRUE(Pass(1));
  EXPECT_EQ(perfBefore, Texts(perf, kPerfIds));
  EXPECT_EQ(memBefore, Texts(mem, kMemIds));
  const PIXELS perfEnd = ColoursOf(GetDlgItem(perf, IDC_PPG_GRAPH), 0x00FF00, 0x008000);
  EXPECT_GT(perfEnd.grid, 0);
  EXPECT_EQ(0, perfEnd.green);
  EXPECT_EQ(0, perfEnd.fill);
  ASSERT_TRUE(ShowPageOf(frame, mem));
  ASSERT_TRUE(WaitTicks(1, 1, 2));
  const PIXELS memEnd = ColoursOf(GetDlgItem(mem, IDC_PPG_MEMGRAPH), 0x00FFFF, 0x008080);
  EXPECT_GT(memEnd.grid, 0);
  EXPECT_EQ(0, memEnd.green);
  EXPECT_EQ(0, memEnd.fill);
}


// The ID comes back with another process while the window is open: the pages
// keep the figures of the process they were opened for.
TEST_F(PropertiesFakeList, ThePerformancePagesKeepTheFiguresOfTheirOwnProcess) {
  seams_.pageTicked = PageTicked;
  auto withHandles = [](fake::Proc p, ULONG handles) {
    p.handles = handles;
    p.readOps = 3000000000LL;
    p.readBytes = 1 << 20;
    return p;
  };
  // The system figures the performance source reads along with each snapshot.
  script_.SetRecord(kinetra::kSystemPerformanceInformation, kinetra::KN_SYSTEM_PERFORMANCE_INFORMATION{});
  script_.SetRecord(kinetra::kSystemFileCacheInformation, kinetra::KN_SYSTEM_FILECACHE_INFORMATION{});
  script_.SetRecord(kinetra::kSystemTimeOfDayInformation, kinetra::KN_SYSTEM_TIMEOFDAY_INFORMATION{});
  script_.SetRecords(kinetra::kSystemProcessorPerformanceInformation,
                     std::vector<kinetra::KN_SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION>(8));
  Show({withHandles(FakeProc(kFakePid, name_, 100), 111), FakeProc(kFakeTwin, name_, 100)});
  larkon::g_processList.Update();
  HWND frame = Open(kFakePid);
  ASSERT_NE(nullptr, frame);
  g_ticks->Watch(PageWith(frame, IDC_PPG_CPUBAR), PageWith(frame, IDC_PPG_PHYSICAL));
  HWND perf = g_ticks->page[0], mem = g_ticks->page[1];
  ASSERT_TRUE(ShowPageOf(frame, perf));
  ASSERT_TRUE(WaitTicks(0, 2, 2) && WaitTicks(1, 2, 2));
  EXPECT_EQ(L"111", ItemText(mem, IDC_PPG_HANDLES));
  EXPECT_EQ(L"3000000000", ItemText(perf, IDC_PPG_READOPS));

  Show({withHandles(FakeProc(kFakePid, other_, 200), 222), FakeProc(kFakeTwin, name_, 100)});
  larkon::g_processList.Update();
  ASSERT_TRUE(WaitTicks(0, 1, 2) && WaitTicks(1, 1, 2));
  EXPECT_EQ(L"111", ItemText(mem, IDC_PPG_HANDLES));
  const PIXELS grid = ColoursOf(GetDlgItem(perf, IDC_PPG_GRAPH), 0x00FF00, 0x008000);
  EXPECT_GT(grid.grid, 0);
  EXPECT_EQ(0, grid.green + grid.fill);
  ASSERT_TRUE(Close(frame));
}


// Children start and end around the window's process and IDs come back; each
// process's handle count is a mark of its creation time. The Handles field
// shows the window's own process throughout, and keeps it after its end. The
// run lasts LK_CHURN_SECONDS (6 s unless set).
TEST_F(PerfPagesSpawn, UnderChurnThePagesShowOnlyTheirOwnProcess) {
  if (testutil::SlowProcessStart()) GTEST_SKIP();
  g_patch.markHandles = true;
  testutil::Child own;
  ASSERT_TRUE(own.StartWaiting());
  FILETIME created, exited, kernel, user;
  ASSERT_TRUE(GetProcessTimes(own.Handle(), &created, &exited, &kernel, &user));
  const std::wstring mark =
      std::to_wstring(CreationMark(LONGLONG((ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime)));
  HWND frame = Open(own.Pid());
  ASSERT_NE(nullptr, frame);
  HWND perf = g_ticks->page[0], mem = g_ticks->page[1];
  ASSERT_TRUE(ShowPageOf(frame, perf));
  ASSERT_TRUE(Pass());
  ASSERT_EQ(mark, ItemText(mem, IDC_PPG_HANDLES));

  wchar_t env[16] = L"";
  const DWORD seconds = GetEnvironmentVariableW(L"LK_CHURN_SECONDS", env, 16) ? wcstoul(env, nullptr, 10) : 6;
  std::vector<std::unique_ptr<testutil::Child>> others;
  int started = 0, reused = 0, checks = 0, wrong = 0;
  std::wstring firstWrong;
  bool ended = false;
  const DWORD begin = GetTickCount();
  while (GetTickCount() - begin < seconds * 1000) {
    if (!ended && GetTickCount() - begin > seconds * 1000 / 3) {
      own.Release();
      ASSERT_EQ(0u, own.WaitExit(20000));
      ended = true;
    }
    auto child = std::make_unique<testutil::Child>();
    if (child->StartWaiting()) {
      ++started;
      reused += child->Pid() == own.Pid();
      others.push_back(std::move(child));
    }
    // The oldest end by their handles; some live less than a pass.
    while (others.size() > 6) others.erase(others.begin());
    larkon::g_processList.Update();
    WaitForSingleObject(g_ticks->ticked, 1000);
    const std::wstring shown = ItemText(mem, IDC_PPG_HANDLES);
    ++checks;
    if (shown != mark && !wrong++) firstWrong = shown;
  }
  others.clear();
  ASSERT_TRUE(ended);
  ASSERT_TRUE(Pass(1));
  EXPECT_EQ(mark, ItemText(mem, IDC_PPG_HANDLES));
  EXPECT_EQ(0, wrong) << "first wrong text: " << std::string(firstWrong.begin(), firstWrong.end());
  printf("churn: %d children, %d under the window's ID, %d checks\n", started, reused, checks);
}

}  // namespace
