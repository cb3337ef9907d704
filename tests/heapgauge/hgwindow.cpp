#include "tests/heapgauge/hgwindow.h"

#include "heapgauge/heapgaugeseams.h"
#include "heapgauge/monitorseams.h"
#include "resources/heapgauge_ids.h"
#include "tests/common/testutil.h"

namespace testutil {

DWORD g_tick;
POINT g_cursor;
POINT g_miniCursor;

namespace {

DWORD WINAPI FakeTicks() { return g_tick; }
BOOL WINAPI FakeCursor(LPPOINT p) {
  *p = g_cursor;
  return TRUE;
}
BOOL WINAPI FakeMiniCursor(LPPOINT p) {
  *p = g_miniCursor;
  return TRUE;
}

const MONITORPROGRAM kProgram = {L"heapgauge.exe",    L"heapgauge_window_test", L"Quenby HeapSentry",
                                  L"HeapSentry",       L"2.1",                   L"heapgauge"};

}  // namespace

HeapGaugeWindow::HeapGaugeWindow() : MonitorWindowTest(kProgram) {}

void HeapGaugeWindow::SetUp() {
  SetUpProgram();
  if (HasFatalFailure()) return;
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
  if (graphIcon_) DestroyIcon(graphIcon_);
  counters_.reset();
  scope_.reset();
  machine_.reset();
  memory_.reset();
  heapgauge::SetMemoryStatusSource(nullptr);
  heapgauge::SetTickSource(nullptr);
  TearDownProgram();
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

}  // namespace testutil
