#include "tests/loadgauge/lgwindow.h"

#include <commctrl.h>


#include "heapgauge/monitorseams.h"
#include "loadgauge/loadgaugeseams.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/quarl_seams.h"
#include "quarl/regoptions.h"
#include "tests/common/testutil.h"

namespace testutil {

DWORD g_lgTick;
POINT g_lgCursor;

namespace {

std::vector<DWORD> g_sent;

BOOL WINAPI RecordNotify(DWORD message, PNOTIFYICONDATAW) {
  g_sent.push_back(message);
  return TRUE;
}
DWORD WINAPI FakeTicks() { return g_lgTick; }
BOOL WINAPI FakeCursor(LPPOINT p) {
  *p = g_lgCursor;
  return TRUE;
}

void Drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message != WM_QUIT) DispatchMessageW(&msg);
}

}  // namespace

void LoadGaugeWindow::SetUp() {
  INITCOMMONCONTROLSEX icc = {sizeof icc, 0xFFFF};
  InitCommonControlsEx(&icc);
  module_ = LoadLibraryExW(BuildFilePath(L"loadgauge.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, module_);
  previousInstance_ = quarl::GetStoredInstance();
  quarl::SetStoredInstance(module_);
  code_ = BitnessName(L"loadgauge_window_test");
  quarl::SetAppInfo(L"Quenby LoadSentry", L"LoadSentry", L"2.01", 2011, code_.c_str());
  key_ = L"Software\\Quenby Software\\" + code_;
  RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
  ASSERT_TRUE(regOptions.Init(HKEY_CURRENT_USER, key_.c_str()));
  quarl::SetCurrentLangID(1033);
  g_sent.clear();
  quarl::SetNotifyIconHook(RecordNotify);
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
  if (quarl::GetAutostartEntry(L"loadgauge")) quarl::SetAutostartEntry(L"loadgauge", FALSE);
  io_.reset();
  counters_.reset();
  scope_.reset();
  machine_.reset();
  monitor::SetVistaOverride(-1);
  quarl::SetThemeActiveOverride(-1);
  loadgauge::SetTickSource(nullptr);
  quarl::SetNotifyIconHook(nullptr);
  quarl::SetCurrentLangID(0);
  if (HKEY k = regOptions.GetKey()) RegCloseKey(k);
  regOptions = REGOPTIONS();
  RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
  quarl::SetStoredInstance(previousInstance_);
  if (module_) FreeLibrary(module_);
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

int LoadGaugeWindow::Count(DWORD message) const {
  int n = 0;
  for (DWORD m : g_sent) n += m == message;
  return n;
}

DWORD LoadGaugeWindow::LastMessage() const { return g_sent.empty() ? 0xFFFFFFFF : g_sent.back(); }

}  // namespace testutil
