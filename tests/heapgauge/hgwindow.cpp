#include "tests/heapgauge/hgwindow.h"

#include <commctrl.h>


#include "heapgauge/heapgaugeseams.h"
#include "heapgauge/monitorseams.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/quarl_seams.h"
#include "quarl/regoptions.h"
#include "resources/heapgauge_ids.h"
#include "tests/common/testutil.h"

namespace testutil {

DWORD g_tick;
POINT g_cursor;
POINT g_miniCursor;

namespace {

struct SENT {
  DWORD message;
  NOTIFYICONDATAW data;
};
std::vector<SENT> g_sent;

BOOL WINAPI RecordNotify(DWORD message, PNOTIFYICONDATAW data) {
  g_sent.push_back({message, *data});
  return TRUE;
}
DWORD WINAPI FakeTicks() { return g_tick; }
BOOL WINAPI FakeCursor(LPPOINT p) {
  *p = g_cursor;
  return TRUE;
}
BOOL WINAPI FakeMiniCursor(LPPOINT p) {
  *p = g_miniCursor;
  return TRUE;
}

void Drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message != WM_QUIT) DispatchMessageW(&msg);
}

}  // namespace

void HeapGaugeWindow::SetUp() {
  // What the program's start does through PostInit: every common control class.
  INITCOMMONCONTROLSEX icc = {sizeof icc, 0xFFFF};
  InitCommonControlsEx(&icc);
  module_ = LoadLibraryExW(BuildFilePath(L"heapgauge.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, module_);
  previousInstance_ = quarl::GetStoredInstance();
  quarl::SetStoredInstance(module_);
  // A code of the test's own: its option key, mutexes and the other bitness's
  // run stay apart.
  code_ = BitnessName(L"heapgauge_window_test");
  quarl::SetAppInfo(L"Quenby HeapSentry", L"HeapSentry", L"2.1", 2011, code_.c_str());
  key_ = L"Software\\Quenby Software\\" + code_;
  RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
  ASSERT_TRUE(regOptions.Init(HKEY_CURRENT_USER, key_.c_str()));
  quarl::SetCurrentLangID(1033);
  g_sent.clear();
  quarl::SetNotifyIconHook(RecordNotify);
  heapgauge::SetMemoryStatusSource(FakeMemoryStatus);
  heapgauge::SetTickSource(FakeTicks);
  monitor::SetMiniCursorSource(FakeMiniCursor);
  g_tick = 1000000;
  g_cursor = {-1000, -1000};
  g_miniCursor = {-1000, -1000};

  memory_ = std::make_unique<FakeMemory>(64);
  machine_ = std::make_unique<FakeMachine>(4, 16777216);  // 64 GB in pages of 4 KB
  machine_->perf.NonPagedPoolPages = 50000;
  machine_->perf.PagedPoolPages = 100000;
  machine_->perf.PeakCommitment = 12000000;
  machine_->perf.AvailablePages = 6291456;
  machine_->cache.CurrentSize = 2 * kGiB;
  scope_ = std::make_unique<FakeMachineScope>(machine_.get());
  counters_ = std::make_unique<kinetra::_SYSPERFINFO>();
  ASSERT_TRUE(counters_->IsReady());
  ASSERT_TRUE(heapgauge::InitMemoryGraph(&graph_));
  graph_.SetClock(FakeTicks, nullptr);
  graph_.SetCursorSource(FakeCursor);
  graphIcon_ = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(IDI_HEAPGAUGE), IMAGE_ICON, 16, 16, 0));
}

void HeapGaugeWindow::TearDown() {
  Close();
  // A Run entry a failed test may have left pointing at this program.
  if (quarl::GetAutostartEntry(L"heapgauge")) quarl::SetAutostartEntry(L"heapgauge", FALSE);
  if (graphIcon_) DestroyIcon(graphIcon_);
  counters_.reset();
  scope_.reset();
  machine_.reset();
  memory_.reset();
  monitor::SetMiniCursorSource(nullptr);
  monitor::SetShellOpenSource(nullptr);
  monitor::SetVistaOverride(-1);
  quarl::SetThemeActiveOverride(-1);
  heapgauge::SetMemoryStatusSource(nullptr);
  heapgauge::SetTickSource(nullptr);
  quarl::SetNotifyIconHook(nullptr);
  quarl::SetCurrentLangID(0);
  if (HKEY k = regOptions.GetKey()) RegCloseKey(k);
  regOptions = REGOPTIONS();
  RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
  quarl::SetStoredInstance(previousInstance_);
  if (module_) FreeLibrary(module_);
}

void HeapGaugeWindow::Open(bool autostart) {
  state_ = heapgauge::HG_MAINWINDOW{};
  state_.autostart = autostart;
  state_.counters = counters_.get();
  state_.graph = &graph_;
  state_.graphIcon = graphIcon_;
  dlg_ = heapgauge::CreateMainWindow(&state_);
  ASSERT_NE(nullptr, dlg_);
}

void HeapGaugeWindow::Close() {
  if (dlg_ && IsWindow(dlg_)) DestroyWindow(dlg_);
  dlg_ = nullptr;
  Drain();
}

void HeapGaugeWindow::CloseMini() {
  if (state_.mini.window) SendMessageW(state_.mini.window, WM_CLOSE, 0, 0);
}

void HeapGaugeWindow::PressOnMini() {
  HWND mini = state_.mini.window;
  RECT wr;
  GetWindowRect(mini, &wr);
  const LPARAM at = MAKELPARAM(wr.left + 20, wr.top + 40);
  // The press starts the system's move loop, which runs until a button
  // release or Escape: a queued Escape ends it at once.
  PostMessageW(mini, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  SendMessageW(mini, WM_NCLBUTTONDOWN, SendMessageW(mini, WM_NCHITTEST, 0, at), at);
  MSG msg;
  PeekMessageW(&msg, mini, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);  // if no loop took it
}

void HeapGaugeWindow::Advance(DWORD ms) {
  machine_->Advance(ms, 3);
  g_tick += ms;
}

int HeapGaugeWindow::Count(DWORD message) const {
  int n = 0;
  for (const SENT& s : g_sent) n += s.message == message;
  return n;
}

const NOTIFYICONDATAW& HeapGaugeWindow::FirstAdded() const {
  for (const SENT& s : g_sent)
    if (s.message == NIM_ADD) return s.data;
  static NOTIFYICONDATAW none;
  return none;
}

DWORD HeapGaugeWindow::LastMessage() const { return g_sent.empty() ? 0xFFFFFFFF : g_sent.back().message; }

bool HeapGaugeWindow::QuitPosted() {
  MSG msg;
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

}  // namespace testutil
