// The performance monitor's main window run on the test's own thread over a
// fake machine with a chosen number of processors, a fake clock and a
// recording notification area; options live under a key of the test's own and
// the program's resources come from the built program file.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "loadgauge/mainwindow.h"
#include "tests/monitors/fakemachine.h"
#include "tests/monitors/monitorwindowtest.h"
#include "tests/monitors/windowcheck.h"

namespace testutil {

extern DWORD g_lgTick;
extern POINT g_lgCursor;

class LoadGaugeWindow : public MonitorWindowTest {
 protected:
  LoadGaugeWindow();
  void SetUp() override;
  void TearDown() override;

  // A machine of `processors`, with its counters and the I/O graph.
  void Machine(BYTE processors);
  // Creates the main window (hidden with autostart) with a fresh state.
  void Open(bool autostart);
  void Close();
  // The machine and the clock move on by ms, all processors busy `busy` %.
  void Advance(DWORD ms, double busy = 3);
  // The panels' positions in the main window's client area.
  RECT PanelRect(HWND panel) const;

  std::unique_ptr<FakeMachine> machine_;
  std::unique_ptr<FakeMachineScope> scope_;
  std::unique_ptr<kinetra::_SYSPERFINFO> counters_;
  std::unique_ptr<quarl::PERFGRAPH> io_;
  std::unique_ptr<loadgauge::LG_MAINWINDOW> state_;
  HWND dlg_ = nullptr;
};

}  // namespace testutil
