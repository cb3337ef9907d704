// The memory viewer, its search and the Virtual Memory page over a child of
// this test program that plants marked strings in memory of its own: a block
// low down, one allocated top-down (above the first large gap), a region of
// two search chunks with a word across their border, and a large zeroed one.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "larkon/inspect/memrules.h"
#include "larkon/inspect/memviewer.h"
#include "larkon/inspect/propertieswindow.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/processcommands.h"
#include "larkon/shell/programstate.h"
#include "quarl/dbghelpbinder.h"
#include "resources/larkon_ids.h"
#include "tests/common/testutil.h"
#include "tests/larkon/programfixture.h"

namespace {

// ---- the child -----------------------------------------------------------------------------

struct VMCHILDINFO {
  ULONGLONG image;   // its own image
  ULONGLONG low;     // "VmMarkLowBlock" (8-bit) at low, "VmMarkWideLow" (UTF-16) at low + 64
  ULONGLONG high;    // "VmMarkHighTopDown" at high (a top-down block)
  ULONGLONG border;  // a region of two chunks: "VmMarkAcrossBorder" 8 bytes before the second
  ULONGLONG large;   // 64 MB of zeros
};

constexpr size_t kBorderRegion = 2 * larkon::kSearchChunk;
constexpr size_t kLargeRegion = 64u << 20;

std::wstring ChildBase(DWORD parent, int serial) {
  return testutil::BitnessName(L"lk-vmchild-") + std::to_wstring(parent) + L"-" + std::to_wstring(serial);
}

int VmChildMain(const wchar_t* base) {
  const std::wstring b(base);
  HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, (b + L"-info").c_str());
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (b + L"-ready").c_str());
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, (b + L"-release").c_str());
  if (!mapping || !ready || !release) return 2;
  auto info = static_cast<VMCHILDINFO*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(VMCHILDINFO)));
  if (!info) return 2;
  const DWORD rw = PAGE_READWRITE, commit = MEM_COMMIT | MEM_RESERVE;
  auto low = static_cast<char*>(VirtualAlloc(nullptr, 4096, commit, rw));
  auto high = static_cast<char*>(VirtualAlloc(nullptr, 65536, commit | MEM_TOP_DOWN, rw));
  auto border = static_cast<char*>(VirtualAlloc(nullptr, kBorderRegion, commit, rw));
  auto large = static_cast<char*>(VirtualAlloc(nullptr, kLargeRegion, commit, rw));
  if (!low || !high || !border || !large) return 3;
  memcpy(low, "VmMarkLowBlock", 15);
  const wchar_t wide[] = L"VmMarkWideLow";
  memcpy(low + 64, wide, sizeof wide);
  memcpy(high, "VmMarkHighTopDown", 18);
  memcpy(border + larkon::kSearchChunk - 8, "VmMarkAcrossBorder", 19);
  info->image = ULONGLONG(ULONG_PTR(GetModuleHandleW(nullptr)));
  info->low = ULONGLONG(ULONG_PTR(low));
  info->high = ULONGLONG(ULONG_PTR(high));
  info->border = ULONGLONG(ULONG_PTR(border));
  info->large = ULONGLONG(ULONG_PTR(large));
  SetEvent(ready);
  WaitForSingleObject(release, 600000);
  return 0;
}
testutil::ChildRole vmChildRole(L"lk-vmchild", VmChildMain);

class VmChild {
 public:
  ~VmChild() {
    Release();
    child_.WaitExit(30000);
    if (info_) UnmapViewOfFile(info_);
    for (HANDLE h : {mapping_, release_}) if (h) CloseHandle(h);
  }
  // In this test program, or in the given one (the other bitness's build).
  bool Start(const std::wstring& program = L"") {
    static int serial;
    const std::wstring base = ChildBase(GetCurrentProcessId(), ++serial);
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(VMCHILDINFO),
                                  (base + L"-info").c_str());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (base + L"-ready").c_str());
    release_ = CreateEventW(nullptr, TRUE, FALSE, (base + L"-release").c_str());
    if (!mapping_ || !ready || !release_) return false;
    info_ = static_cast<VMCHILDINFO*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, sizeof(VMCHILDINFO)));
    bool ok = info_ && (program.empty() ? child_.Start(L"lk-vmchild", base.c_str())
                                        : child_.StartCommand(L"\"" + program + L"\" --lk-child=lk-vmchild " + base));
    HANDLE both[2] = {ready, child_.Handle()};
    ok = ok && WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0;
    CloseHandle(ready);
    return ok;
  }
  void Release() {
    if (release_) SetEvent(release_);
  }
  DWORD Pid() const { return child_.Pid(); }
  HANDLE Handle() const { return child_.Handle(); }
  const VMCHILDINFO& Info() const { return *info_; }
  DWORD WaitExit(DWORD ms) { return child_.WaitExit(ms); }

 private:
  testutil::Child child_;
  HANDLE mapping_ = nullptr, release_ = nullptr;
  VMCHILDINFO* info_ = nullptr;
};

std::wstring Hex(ULONGLONG address) {
  wchar_t text[32];
  larkon::AddressText(address, text, 32);
  return text;
}

// ---- what the windows report ---------------------------------------------------------------

struct Events {
  HANDLE shown = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE ended = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE progress = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE firstRead = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // reset: the first read waits for it
  HANDLE pageShown = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  volatile LONG reads = 0;
  volatile LONG searches = 0;
  size_t found = 0;
  BOOL stopped = FALSE;
  HWND progressWindow = nullptr;
  ~Events() {
    for (HANDLE h : {shown, ended, progress, firstRead, go, pageShown}) CloseHandle(h);
  }
};
Events* g_events;

void OnShown(HWND, DWORD64) { SetEvent(g_events->shown); }
void OnRead(HWND, DWORD64, size_t) {
  if (InterlockedIncrement(&g_events->reads) != 1) return;
  SetEvent(g_events->firstRead);
  // Held here until the test lets go, answering what other threads send this
  // one meanwhile (the progress window disables its owner, the search).
  while (MsgWaitForMultipleObjects(1, &g_events->go, FALSE, 30000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}
void OnEnded(HWND, size_t found, BOOL stopped) {
  g_events->found = found;
  g_events->stopped = stopped;
  InterlockedIncrement(&g_events->searches);
  SetEvent(g_events->ended);
}
void OnProgress(HWND progress) {
  g_events->progressWindow = progress;
  SetEvent(g_events->progress);
}
void OnPageShown(HWND, DWORD64) { SetEvent(g_events->pageShown); }

bool Wait(HANDLE event, DWORD ms = 30000) { return WaitForSingleObject(event, ms) == WAIT_OBJECT_0; }

std::wstring ItemText(HWND dlg, int id) {
  std::vector<wchar_t> text(300000);
  GetDlgItemTextW(dlg, id, text.data(), int(text.size()));
  return text.data();
}

class MemViewer : public larkon_test::ProgramFixture {
 protected:
  void SetUp() override {
    SetUpProgram(L"larkon_memviewer_test", 1033);
    g_events = &events_;
    seams_.shown = OnShown;
    seams_.searchRead = OnRead;
    seams_.searchEnded = OnEnded;
    seams_.progressShown = OnProgress;
    seams_.pageShown = OnPageShown;
    larkon::SetMemViewerSeams(&seams_);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
  }
  void TearDown() override {
    SetEvent(events_.go);
    if (run_) CloseViewer();
    if (page_) DestroyWindow(page_);
    if (host_) DestroyWindow(host_);
    larkon::SetMemViewerSeams(nullptr);
    g_events = nullptr;
    ProgramFixture::TearDown();
  }
  static INT_PTR ShowViewer(void* record) {
    return larkon::g_langModule.ShowDialogParam(IDD_MEMORY_VIEWER, nullptr, larkon::MemoryViewerProc,
                                                reinterpret_cast<LPARAM>(record));
  }
  void OpenViewer(DWORD pid, ULONGLONG created = 0) {
    record_ = std::make_unique<larkon::_MEMORYVIEWER>();
    record_->pid = pid;
    record_->created = created;
    run_ = std::make_unique<testutil::ModalRun>(ShowViewer, record_.get());
    viewer_ = run_->NextWindow();
    ASSERT_NE(nullptr, viewer_);
    ASSERT_TRUE(Wait(events_.shown));  // the first address, 0x400000
  }
  void CloseViewer() {
    PostMessageW(viewer_, WM_COMMAND, IDCANCEL, 0);
    EXPECT_NE(-1, run_->Finish(30000));
    run_.reset();
  }
  // Types an address and reads it.
  void Read(ULONGLONG address) {
    SetDlgItemTextW(viewer_, IDC_VM_ADDRESS, Hex(address).c_str());
    SendMessageW(viewer_, WM_COMMAND, IDOK, 0);
  }
  HWND OpenSearch() {
    PostMessageW(viewer_, WM_COMMAND, IDC_VM_SEARCH, 0);
    HWND search = run_->NextWindow();
    return search;
  }
  void Search(HWND search, const wchar_t* text) {
    SetDlgItemTextW(search, IDC_VM_SEARCHTEXT, text);
    PostMessageW(search, WM_COMMAND, IDC_VM_SEARCH, 0);
  }
  std::vector<std::pair<std::wstring, std::wstring>> Results(HWND search) {
    HWND list = GetDlgItem(search, IDC_VM_RESULTS);
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    const int n = ListView_GetItemCount(list);
    for (int i = 0; i < n; ++i) {
      wchar_t a[64] = L"", s[256] = L"";
      ListView_GetItemText(list, i, 0, a, 64);
      ListView_GetItemText(list, i, 1, s, 256);
      rows.push_back({a, s});
    }
    return rows;
  }
  std::vector<std::wstring> ListEntries() {
    HWND combo = GetDlgItem(viewer_, IDC_VM_ADDRESS);
    std::vector<std::wstring> out;
    const int n = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      wchar_t text[600] = L"";
      if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) < 600) SendMessageW(combo, CB_GETLBTEXT, i, LPARAM(text));
      out.push_back(text);
    }
    return out;
  }
  static bool HasPrefix(const std::vector<std::wstring>& entries, const std::wstring& prefix) {
    for (const std::wstring& e : entries)
      if (e.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }

  Events events_;
  larkon::MEMVIEWER_SEAMS seams_ = {};
  std::unique_ptr<larkon::_MEMORYVIEWER> record_;
  std::unique_ptr<testutil::ModalRun> run_;
  HWND viewer_ = nullptr, page_ = nullptr, host_ = nullptr;
  larkon::_PROPERTIESWINDOW props_ = {};
};

// A 64-bit image lies at 0x140000000, a 32-bit one at 0x400000: read from the
// list entry, the image is shown in full with the header's first bytes.
TEST_F(MemViewer, TheImageAndTheRegionsOfAChild) {
  VmChild child;
  ASSERT_TRUE(child.Start());
  OpenViewer(child.Pid());
  wchar_t caption[128] = L"";
  GetWindowTextW(viewer_, caption, 128);
  EXPECT_EQ(L"Process Memory Viewer (Process " + std::to_wstring(child.Pid()) + L")", std::wstring(caption));

  const VMCHILDINFO& info = child.Info();
#ifdef _WIN64
  EXPECT_EQ(0x140000000ull, info.image);
#else
  EXPECT_EQ(0x400000ull, info.image);
#endif
  const std::vector<std::wstring> entries = ListEntries();
  const std::wstring self = testutil::BuildFileName(L"larkon_tests.exe");
  EXPECT_TRUE(HasPrefix(entries, Hex(info.image) + L"  [Image: " + self + L"]")) << Hex(info.image);
  // Private regions on both sides of the first large gap, the top-down one too.
  for (ULONGLONG block : {info.low, info.high, info.border}) EXPECT_TRUE(HasPrefix(entries, Hex(block) + L"  [Private: "));
  EXPECT_TRUE(HasPrefix(entries, Hex(info.border) + L"  [Private: " + std::to_wstring(kBorderRegion) + L" Bytes]"));

  // The image entry, picked from the list, read as it stands.
  int imageRow = -1;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].compare(0, Hex(info.image).size() + 3, Hex(info.image) + L"  [") == 0) imageRow = int(i);
  ASSERT_GE(imageRow, 0);
  SendDlgItemMessageW(viewer_, IDC_VM_ADDRESS, CB_SETCURSEL, imageRow, 0);
  SendMessageW(viewer_, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(Hex(info.image), ItemText(viewer_, IDC_VM_ADDRESS));
  EXPECT_EQ(Hex(info.image), ItemText(viewer_, IDC_VM_BASE));
  EXPECT_EQ(Hex(info.image), ItemText(viewer_, IDC_VM_ALLOCBASE));
  EXPECT_EQ(L"MEM_IMAGE", ItemText(viewer_, IDC_VM_TYPE));
  EXPECT_EQ(L"MEM_COMMIT", ItemText(viewer_, IDC_VM_STATE));
  const std::wstring dump = ItemText(viewer_, IDC_VM_DUMP);
  EXPECT_EQ(0u, dump.find(Hex(info.image).substr(2) + L" 4D5A")) << dump.substr(0, 80);
  const std::wstring symbol = ItemText(viewer_, IDC_VM_SYMBOL);
  EXPECT_TRUE(symbol.find(L"+0x") != std::wstring::npos || symbol.find(L"!") != std::wstring::npos) << symbol;

  // The dump of the low block: its string in the character column.
  Read(info.low);
  EXPECT_EQ(L"MEM_PRIVATE", ItemText(viewer_, IDC_VM_TYPE));
  EXPECT_EQ(L"PAGE_READWRITE", ItemText(viewer_, IDC_VM_PROTECT));
  EXPECT_EQ(L"0x00001000", ItemText(viewer_, IDC_VM_SIZE));
  EXPECT_NE(std::wstring::npos, ItemText(viewer_, IDC_VM_DUMP).find(L"VmMarkLowBlock"));
  EXPECT_EQ(L"Unknown", ItemText(viewer_, IDC_VM_SOURCE));

  // A free address: its state, and "Undefined" for type and protection.
  MEMORY_BASIC_INFORMATION mbi = {};
  ULONG_PTR at = 0x10000;
  while (VirtualQueryEx(child.Handle(), reinterpret_cast<void*>(at), &mbi, sizeof mbi) == sizeof mbi &&
         mbi.State != MEM_FREE)
    at = ULONG_PTR(mbi.BaseAddress) + mbi.RegionSize;
  ASSERT_EQ(DWORD(MEM_FREE), mbi.State);
  Read(at);
  EXPECT_EQ(L"MEM_FREE", ItemText(viewer_, IDC_VM_STATE));
  EXPECT_EQ(L"Undefined", ItemText(viewer_, IDC_VM_TYPE));
  EXPECT_EQ(L"Undefined", ItemText(viewer_, IDC_VM_PROTECT));
  EXPECT_EQ(L"", ItemText(viewer_, IDC_VM_DUMP));

  // Above the user range the query fails: nothing made up, no dump.
  Read(0xFFFFFFFFFFFF0000ull);
  EXPECT_EQ(L"Undefined", ItemText(viewer_, IDC_VM_STATE));
  EXPECT_EQ(L"Undefined", ItemText(viewer_, IDC_VM_BASE));
  EXPECT_EQ(L"", ItemText(viewer_, IDC_VM_DUMP));
  EXPECT_EQ(Hex(0xFFFFFFFFFFFF0000ull), ItemText(viewer_, IDC_VM_ADDRESS));

  // The base address link reads what it shows.
  Read(info.low + 0x123);
  EXPECT_EQ(Hex(info.low), ItemText(viewer_, IDC_VM_BASE));
  SendMessageW(viewer_, WM_COMMAND, MAKEWPARAM(IDC_VM_BASE, STN_CLICKED), LPARAM(GetDlgItem(viewer_, IDC_VM_BASE)));
  EXPECT_EQ(Hex(info.low), ItemText(viewer_, IDC_VM_ADDRESS));
  EXPECT_EQ(0u, ItemText(viewer_, IDC_VM_DUMP).find(Hex(info.low).substr(2) + L" "));

  // Once the process has ended, nothing new is shown.
  Read(info.low);
  const std::wstring before = ItemText(viewer_, IDC_VM_DUMP);
  child.Release();
  ASSERT_EQ(0u, child.WaitExit(30000));
  Read(info.high);
  EXPECT_EQ(before, ItemText(viewer_, IDC_VM_DUMP));
  EXPECT_EQ(Hex(info.low), ItemText(viewer_, IDC_VM_BASE));
}

DWORD g_viewerThread;
DWORD64 g_firstShown;
void CloseOnFirstShow(HWND viewer, DWORD64 address) {
  g_viewerThread = GetCurrentThreadId();
  g_firstShown = address;
  PostMessageW(viewer, WM_CLOSE, 0, 0);
}

// Command 263 is available and opens the viewer on a thread of its own; the
// command returns once the viewer has closed.
TEST_F(MemViewer, TheCommandOpensTheViewerOnAThreadOfItsOwn) {
  EXPECT_FALSE(larkon::IsCommandUnavailable(IDM_MEMORY_VIEWER));
  VmChild child;
  ASSERT_TRUE(child.Start());
  FILETIME created, exited, kernel, user;
  ASSERT_TRUE(GetProcessTimes(child.Handle(), &created, &exited, &kernel, &user));
  seams_.shown = CloseOnFirstShow;
  g_viewerThread = 0;
  g_firstShown = 0;
  const larkon::PROCESSREF ref = {child.Pid(), (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime};
  larkon::RunProcessCommand(nullptr, IDM_MEMORY_VIEWER, ref, nullptr);
  EXPECT_NE(0u, g_viewerThread);
  EXPECT_NE(GetCurrentThreadId(), g_viewerThread);
  EXPECT_EQ(0x400000u, g_firstShown);
}

#ifdef _WIN64
// The 64-bit viewer on a 32-bit child: its image at 0x400000, its private
// regions in the list (the addresses the 32-bit child has, in full).
TEST_F(MemViewer, A32BitChildSeenFromThe64BitViewer) {
  const std::wstring other = testutil::SelfDir() + testutil::OtherBuildFileName(L"larkon_tests.exe");
  if (GetFileAttributesW(other.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no 32-bit build beside this one";
  VmChild child;
  ASSERT_TRUE(child.Start(other));
  OpenViewer(child.Pid());
  EXPECT_EQ(0x400000u, child.Info().image);
  EXPECT_EQ(L"MEM_IMAGE", ItemText(viewer_, IDC_VM_TYPE));
  EXPECT_EQ(0u, ItemText(viewer_, IDC_VM_DUMP).find(L"00400000 4D5A"));
  const std::vector<std::wstring> entries = ListEntries();
  for (ULONGLONG block : {child.Info().low, child.Info().high})
    EXPECT_TRUE(HasPrefix(entries, Hex(block) + L"  [Private: "));
}
#endif

// A quit message that arrives during a scan is not lost: the scan stops, and
// the quit ends the search and the viewer after it.
TEST_F(MemViewer, AQuitDuringAScanEndsItAndIsKept) {
  VmChild child;
  ASSERT_TRUE(child.Start());
  OpenViewer(child.Pid());
  HWND search = OpenSearch();
  ASSERT_NE(nullptr, search);
  ResetEvent(events_.go);
  Search(search, L"");
  ASSERT_TRUE(Wait(events_.firstRead));
  PostThreadMessageW(GetWindowThreadProcessId(viewer_, nullptr), WM_QUIT, 7, 0);
  SetEvent(events_.go);
  ASSERT_TRUE(Wait(events_.ended));
  EXPECT_TRUE(events_.stopped);
  EXPECT_EQ(1, events_.reads);
  EXPECT_NE(-1, run_->Finish(30000));
  run_.reset();
  EXPECT_FALSE(IsWindow(search));
  EXPECT_FALSE(IsWindow(viewer_));
}

// Another process under the ID (another creation time) shows nothing.
TEST_F(MemViewer, AnotherProcessUnderTheIdShowsNothing) {
  VmChild child;
  ASSERT_TRUE(child.Start());
  OpenViewer(child.Pid(), 1);
  EXPECT_TRUE(ListEntries().empty());
  EXPECT_EQ(L"", ItemText(viewer_, IDC_VM_DUMP));
  EXPECT_EQ(L"", ItemText(viewer_, IDC_VM_STATE));
}

// The search finds the marked strings below and above the first large gap and
// the word across the border of two chunks; a result opens in the viewer.
TEST_F(MemViewer, TheSearchFindsStringsEverywhereAndOpensThem) {
  VmChild child;
  ASSERT_TRUE(child.Start());
  OpenViewer(child.Pid());
  HWND search = OpenSearch();
  ASSERT_NE(nullptr, search);
  wchar_t caption[128] = L"";
  GetWindowTextW(search, caption, 128);
  EXPECT_EQ(L"Search Memory (Process " + std::to_wstring(child.Pid()) + L")", std::wstring(caption));
  // Asked again, the open search comes to the front: no second one.
  SendMessageW(viewer_, WM_COMMAND, IDC_VM_SEARCH, 0);
  EXPECT_EQ(search, record_->search);

  Search(search, L"vmmark");
  ASSERT_TRUE(Wait(events_.ended, 120000));
  EXPECT_TRUE(Wait(events_.progress, 0));
  EXPECT_FALSE(IsWindow(events_.progressWindow));
  EXPECT_FALSE(events_.stopped);
  const VMCHILDINFO& info = child.Info();
  const auto rows = Results(search);
  auto has = [&rows](ULONGLONG address, const std::wstring& text) {
    for (const auto& r : rows)
      if (r.first == Hex(address) && r.second == text) return true;
    return false;
  };
  EXPECT_TRUE(has(info.low, L"VmMarkLowBlock"));
  EXPECT_TRUE(has(info.low + 64, L"VmMarkWideLow"));
  EXPECT_TRUE(has(info.high, L"VmMarkHighTopDown"));
  EXPECT_TRUE(has(info.border + larkon::kSearchChunk - 8, L"VmMarkAcrossBorder"));
  EXPECT_EQ(events_.found, rows.size());

  // Row 0 (none selected) opens in the viewer.
  SendMessageW(search, WM_COMMAND, IDC_VM_OPEN, 0);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].first, ItemText(viewer_, IDC_VM_ADDRESS));
  EXPECT_EQ(0u, ItemText(viewer_, IDC_VM_DUMP).find(rows[0].first.substr(2) + L" "));
}

// Cancel ends the scan before its next chunk and the progress window closes;
// so does closing the viewer during a scan.
TEST_F(MemViewer, CancelAndClosingEndTheScan) {
  VmChild child;
  ASSERT_TRUE(child.Start());
  OpenViewer(child.Pid());
  HWND search = OpenSearch();
  ASSERT_NE(nullptr, search);
  ResetEvent(events_.go);
  Search(search, L"");
  ASSERT_TRUE(Wait(events_.firstRead));
  ASSERT_TRUE(Wait(events_.progress));
  HWND progress = events_.progressWindow;
  HWND cancel = GetDlgItem(progress, IDCANCEL);
  SendMessageW(progress, WM_COMMAND, IDCANCEL, LPARAM(cancel));
  EXPECT_FALSE(IsWindowEnabled(cancel));
  SetEvent(events_.go);
  ASSERT_TRUE(Wait(events_.ended));
  EXPECT_TRUE(events_.stopped);
  EXPECT_EQ(1, events_.reads);
  EXPECT_FALSE(IsWindow(progress));
  EXPECT_TRUE(IsWindow(search));

  // Again, and the viewer closes meanwhile: the scan, the search and the viewer end.
  events_.reads = 0;
  ResetEvent(events_.firstRead);
  ResetEvent(events_.go);
  Search(search, L"");
  ASSERT_TRUE(Wait(events_.firstRead));
  PostMessageW(viewer_, WM_CLOSE, 0, 0);
  SetEvent(events_.go);
  ASSERT_TRUE(Wait(events_.ended));
  EXPECT_TRUE(events_.stopped);
  EXPECT_EQ(1, events_.reads);
  EXPECT_NE(-1, run_->Finish(30000));
  run_.reset();
  EXPECT_FALSE(IsWindow(search));
}

// Twenty scans leave the heap sound and no handle behind.
TEST_F(MemViewer, RepeatedScansLeaveNothingBehind) {
  VmChild child;
  ASSERT_TRUE(child.Start());
  OpenViewer(child.Pid());
  HWND search = OpenSearch();
  ASSERT_NE(nullptr, search);
  auto scan = [&] {
    Search(search, L"VmMarkHigh");
    return Wait(events_.ended, 120000);
  };
  ASSERT_TRUE(scan());
  DWORD handlesBefore = 0, handlesAfter = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesBefore));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(scan()) << i;
  EXPECT_EQ(1u, events_.found);
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesAfter));
  EXPECT_EQ(handlesBefore, handlesAfter);
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
  EXPECT_EQ(21, events_.searches);
}

volatile LONG g_lookedUp;
__attribute__((noinline)) void VmLookedUpFunction() { InterlockedIncrement(&g_lookedUp); }

struct LOOKUP {
  wchar_t symbol[600];
  wchar_t source[300];
};

DWORD WINAPI LookUp(LPVOID param) {
  auto l = static_cast<LOOKUP*>(param);
  larkon::ViewerSymbolTexts(GetCurrentProcess(), DWORD64(ULONG_PTR(&VmLookedUpFunction)), L"Unknown", l->symbol, 600,
                            l->source, 300);
  return 0;
}

// The symbol engine is entered only under the program's debug-help lock: a
// lookup waits while another thread holds it.
TEST(MemViewerSymbols, TheLookupHoldsTheDebugHelpLock) {
  auto l = std::make_unique<LOOKUP>();
  quarl::EnterDbgHelpLock();
  HANDLE thread = CreateThread(nullptr, 0, LookUp, l.get(), 0, nullptr);
  ASSERT_NE(nullptr, thread);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 300));
  quarl::LeaveDbgHelpLock();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 60000));
  CloseHandle(thread);
  const std::wstring symbol = l->symbol;
  EXPECT_EQ(0u, symbol.find(testutil::BuildFileName(L"larkon_tests.exe") + L"!")) << symbol;
  EXPECT_NE(std::wstring::npos, symbol.find(L"VmLookedUpFunction")) << symbol;
}

// ---- the page -------------------------------------------------------------------------------

class VmPage : public MemViewer {
 protected:
  void OpenPage(DWORD pid) {
    host_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    props_ = {};
    props_.pid = pid;
    page_ = larkon::g_langModule.LoadDialogParam(IDD_PROP_VIRTUALMEMORY, host_, larkon::VirtualMemoryPageProc,
                                                 reinterpret_cast<LPARAM>(&props_));
    ASSERT_NE(nullptr, page_);
  }
  void Read(ULONGLONG address) {
    SetDlgItemTextW(page_, IDC_VM_ADDRESS, Hex(address).c_str());
    SendMessageW(page_, WM_COMMAND, IDOK, 0);
  }
  DWORD64 BoxAddress() {
    DWORD64 address = ~0ull;
    larkon::ParseAddress(ItemText(page_, IDC_VM_ADDRESS).c_str(), &address);
    return address;
  }
};

TEST_F(VmPage, PagesOfTheChildAndTheirSteps) {
  VmChild child;
  ASSERT_TRUE(child.Start());
  OpenPage(child.Pid());
  EXPECT_EQ(L"0x00400000", ItemText(page_, IDC_VM_ADDRESS));
  ShowWindow(page_, SW_SHOW);
  EXPECT_TRUE(Wait(events_.pageShown, 0));
  const VMCHILDINFO& info = child.Info();
  Read(info.image);
  EXPECT_EQ(info.image, BoxAddress());
  EXPECT_NE(std::wstring::npos, ItemText(page_, IDC_VM_ADDRESS).find(L" ("));
  EXPECT_EQ(0u, ItemText(page_, IDC_VM_DUMP).find(L":" + Hex(info.image).substr(2) + L" 4D5A"));
  // One page on, within the image.
  SendMessageW(page_, WM_COMMAND, IDC_VM_NEXT, 0);
  EXPECT_EQ(info.image + 4096, BoxAddress());
  EXPECT_EQ(0u, ItemText(page_, IDC_VM_DUMP).find(L":" + Hex(info.image + 4096).substr(2) + L" "));
  // A private block: the kind in the box; its string in the dump.
  Read(info.low);
  EXPECT_NE(std::wstring::npos, ItemText(page_, IDC_VM_ADDRESS).find(L"(MEM_PRIVATE)"));
  EXPECT_NE(std::wstring::npos, ItemText(page_, IDC_VM_DUMP).find(L"VmMarkLowBlock"));
  // Back from the block's start: before it, never the block itself.
  SendMessageW(page_, WM_COMMAND, IDC_VM_PREV, 0);
  EXPECT_LT(BoxAddress(), info.low);
}

TEST_F(VmPage, ReadErrorsInBothLanguages) {
  VmChild child;
  ASSERT_TRUE(child.Start());
  for (WORD language : {WORD(1033), WORD(1031)}) {
    SCOPED_TRACE(language);
    ReloadLanguage(language);
    OpenPage(child.Pid());
    // Above the user range: the query fails, the address stays as typed.
    Read(0xFFFFFFFFFFFF0000ull);
    const std::wstring text = ItemText(page_, IDC_VM_DUMP);
    EXPECT_EQ(0u, text.find(language == 1033 ? L"Unable to read memory from the specified address.\r\n\r\n"
                                             : L"Von der angegebenen Adresse konnte keine Daten gelesen werden.\r\n"))
        << text;
    EXPECT_EQ(Hex(0xFFFFFFFFFFFF0000ull), ItemText(page_, IDC_VM_ADDRESS));
    DestroyWindow(page_);
    DestroyWindow(host_);
    page_ = host_ = nullptr;
  }
  // The process ends while the page is open: the address cannot be read.
  ReloadLanguage(1033);
  OpenPage(child.Pid());
  child.Release();
  ASSERT_EQ(0u, child.WaitExit(30000));
  Read(child.Info().low);
  EXPECT_EQ(0u, ItemText(page_, IDC_VM_DUMP).find(L"Unable to read memory from the specified address.\r\n\r\n"));
  DestroyWindow(page_);
  DestroyWindow(host_);
  // A process that cannot be opened (no such ID): the process's read error.
  OpenPage(0x7FFFFFF0);
  Read(0x400000);
  EXPECT_EQ(0u, ItemText(page_, IDC_VM_DUMP).find(L"Unable to read memory from the process's virtual memory. "));
}

// Paints the window and its children now (they may belong to another thread)
// and saves its picture.
void Picture(HWND window, const std::wstring& path) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  // LK_SHOT_HOLD keeps each window up that many milliseconds (for a picture of
  // the whole display taken from outside).
  const char* hold = std::getenv("LK_SHOT_HOLD");
  testutil::PumpMessagesFor(hold ? DWORD(std::atoi(hold)) : 500);
  testutil::SaveWindowPicture(window, path);
}

// Pictures of the four windows for a person to look at (run by hand with the
// disabled tests; LK_SHOT_LANGUAGE picks 1031 or 1033, LK_SHOT_DIR the folder).
TEST_F(MemViewer, DISABLED_Pictures) {
  const char* language = std::getenv("LK_SHOT_LANGUAGE");
  const char* dir = std::getenv("LK_SHOT_DIR");
  const std::wstring lang = language && std::string(language) == "1031" ? L"1031" : L"1033";
  ReloadLanguage(lang == L"1031" ? 1031 : 1033);
  std::wstring folder = dir ? std::wstring(dir, dir + strlen(dir)) : L".";
  VmChild child;
  ASSERT_TRUE(child.Start());
  OpenViewer(child.Pid());
  Read(child.Info().image);
  Picture(viewer_, folder + L"\\vm261-" + lang + L".bmp");
  HWND search = OpenSearch();
  ASSERT_NE(nullptr, search);
  ResetEvent(events_.go);
  Search(search, L"VmMark");
  ASSERT_TRUE(Wait(events_.progress));
  Picture(events_.progressWindow, folder + L"\\vm265-" + lang + L".bmp");
  SetEvent(events_.go);
  ASSERT_TRUE(Wait(events_.ended));
  Picture(search, folder + L"\\vm264-" + lang + L".bmp");
  CloseViewer();
  host_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_BORDER | WS_CLIPCHILDREN, 100, 100, 600, 480,
                          nullptr, nullptr, nullptr, nullptr);
  props_ = {};
  props_.pid = child.Pid();
  page_ = larkon::g_langModule.LoadDialogParam(IDD_PROP_VIRTUALMEMORY, host_, larkon::VirtualMemoryPageProc,
                                               reinterpret_cast<LPARAM>(&props_));
  SetWindowPos(page_, nullptr, 10, 10, 580, 460, SWP_NOZORDER);
  ShowWindow(page_, SW_SHOW);
  SetDlgItemTextW(page_, IDC_VM_ADDRESS, Hex(child.Info().image).c_str());
  SendMessageW(page_, WM_COMMAND, IDOK, 0);
  Picture(host_, folder + L"\\vm7661-" + lang + L".bmp");
}

}  // namespace
