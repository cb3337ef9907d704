// The memory monitor's main window run on the test's own thread, over a fake
// machine of 64 GB with four processors, a fake memory status, a fake clock
// and a recording notification area; options live under a key of the test's
// own and the program's resources come from the built program file.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "heapgauge/mainwindow.h"
#include "tests/heapgauge/fakememory.h"
#include "tests/monitors/fakemachine.h"
#include "tests/monitors/monitorwindowtest.h"
#include "tests/monitors/windowcheck.h"

namespace testutil {

extern DWORD g_tick;        // the fake millisecond clock of the window and the graph
extern POINT g_cursor;      // where the graph sees the mouse
extern POINT g_miniCursor;  // where the mini window sees the mouse

class HeapGaugeWindow : public MonitorWindowTest {
 protected:
  HeapGaugeWindow();
  void SetUp() override;
  void TearDown() override;

  // Creates the main window (hidden with autostart) with a fresh state.
  void Open(bool autostart);
  // Destroys it and takes the end-of-loop message it leaves on this thread.
  void Close();
  void CloseMini();
  // A left press on the mini window's client area (which acts as its caption).
  void PressOnMini();
  // The machine, the memory status and the clock move on by ms.
  void Advance(DWORD ms);

  std::unique_ptr<FakeMemory> memory_;
  std::unique_ptr<FakeMachine> machine_;
  std::unique_ptr<FakeMachineScope> scope_;
  std::unique_ptr<kinetra::_SYSPERFINFO> counters_;
  quarl::PERFGRAPH graph_;
  HICON graphIcon_ = nullptr;
  heapgauge::HG_MAINWINDOW state_{};
  HWND dlg_ = nullptr;
};

}  // namespace testutil
