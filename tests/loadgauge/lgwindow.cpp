#include "tests/loadgauge/lgwindow.h"

#include "loadgauge/loadgaugeseams.h"

namespace testutil {

DWORD g_lgTick;
POINT g_lgCursor;

namespace {

DWORD WINAPI FakeTicks() { return g_lgTick; }
BOOL WINAPI FakeCursor(LPPOINT p) {
  *p = g_lgCursor;
  return TRUE;
}

const MONITORPROGRAM kProgram = {L"loadgauge.exe", L"loadgauge_window_test", L"Quenby LoadSentry",
                                  L"LoadSentry",    L"2.01",                  L"loadgauge"};

}  // namespace

LoadGaugeWindow::LoadGaugeWindow() : MonitorWindowTest(kProgram) {}

void LoadGaugeWindow::SetUp() {
  SetUpProgram();
  if (HasFatalFailure()) return;
  loadgauge::SetTickSource(FakeTicks);
  g_lgTick = 2000000;
  g_lgCursor = {-1000, -1000};
  Machine(2);
}

void LoadGaugeWindow::Machine(BYTE processors) {
  Close();
  io_.reset();
  counters_.reset();
  scope_.reset();
  machine_ = std::make_unique<FakeMachine>(processors);
  scope_ = std::make_unique<FakeMachineScope>(machine_.get());
  counters_ = std::make_unique<kinetra::_SYSPERFINFO>();
  ASSERT_TRUE(counters_->IsReady());
  io_ = std::make_unique<quarl::PERFGRAPH>();
  ASSERT_TRUE(loadgauge::InitIoGraph(io_.get()));
  io_->SetClock(FakeTicks, nullptr);
  io_->SetCursorSource(FakeCursor);
}

void LoadGaugeWindow::TearDown() {
  Close();
  io_.reset();
  counters_.reset();
  scope_.reset();
  machine_.reset();
  loadgauge::SetTickSource(nullptr);
  TearDownProgram();
}

void LoadGaugeWindow::Open(bool autostart) {
  Close();
  state_ = std::make_unique<loadgauge::LG_MAINWINDOW>();
  state_->autostart = autostart;
  state_->counters = counters_.get();
  state_->ioGraph = io_.get();
  dlg_ = loadgauge::CreateMainWindow(state_.get());
  ASSERT_NE(nullptr, dlg_);
  for (int i = 0; i < state_->slotCount; ++i) {
    state_->cpuGraphs[i].SetClock(FakeTicks, nullptr);
    state_->cpuGraphs[i].SetCursorSource(FakeCursor);
  }
}

void LoadGaugeWindow::Close() {
  if (dlg_ && IsWindow(dlg_)) DestroyWindow(dlg_);
  dlg_ = nullptr;
  Drain();
}

void LoadGaugeWindow::Advance(DWORD ms, double busy) {
  machine_->Advance(ms, busy);
  g_lgTick += ms;
}

RECT LoadGaugeWindow::PanelRect(HWND panel) const {
  RECT r = {};
  GetWindowRect(panel, &r);
  MapWindowPoints(nullptr, dlg_, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace testutil
