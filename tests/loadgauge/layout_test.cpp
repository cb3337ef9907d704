// Where the performance monitor's panels go, for 2, 3 and 12 processors.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "loadgauge/layout.h"
#include "resources/loadgauge_ids.h"
#include "tests/loadgauge/lgwindow.h"

namespace {

using testutil::LoadGaugeWindow;

TEST(LoadLayout, PanelsTopToBottomWithInfoPanelsInRowsOfTwo) {
  const loadgauge::PANELSIZES sizes = {{300, 100}, {300, 90}, {150, 140}, {300, 150}};
  struct Case {
    int processors, slots;
    LONG io, system, bottom;
  } cases[] = {{2, 2, 200, 430, 580}, {3, 3, 300, 670, 820}, {12, 8, 800, 1450, 1600}, {1, 1, 100, 330, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.processors);
    const loadgauge::PANELLAYOUT l = loadgauge::LayoutPanels(c.processors, sizes);
    EXPECT_EQ(c.slots, l.slots);
    for (int i = 0; i < l.slots; ++i) {
      EXPECT_EQ(0, l.cpuGraph[i].x);
      EXPECT_EQ(100 * i, l.cpuGraph[i].y);
      // Rows of two: the first at the left edge, the second beside it.
      EXPECT_EQ(i % 2 ? 150 : 0, l.cpuInfo[i].x);
      EXPECT_EQ(c.io + 90 + 140 * (i / 2), l.cpuInfo[i].y);
    }
    EXPECT_EQ(c.io, l.ioGraph.y);
    EXPECT_EQ(c.system, l.system.y);
    EXPECT_EQ(c.bottom, l.bottom);
  }
}

int ChildPanels(HWND dlg) {
  int n = 0;
  for (HWND w = GetWindow(dlg, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    wchar_t cls[16] = L"";
    GetClassNameW(w, cls, 16);
    n += wcscmp(cls, L"#32770") == 0;
  }
  return n;
}

std::wstring TextOf(HWND dlg, int id) {
  wchar_t text[128] = L"";
  GetDlgItemTextW(dlg, id, text, 128);
  return text;
}

TEST_F(LoadGaugeWindow, TwoProcessors) {
  Machine(2);
  Open(true);
  ASSERT_EQ(2, state_->slotCount);
  EXPECT_EQ(6, ChildPanels(dlg_));  // two graph panels, I/O, two info panels, system
  const RECT g0 = PanelRect(state_->slots[0].graphPanel), g1 = PanelRect(state_->slots[1].graphPanel);
  const RECT io = PanelRect(state_->ioPanel), i0 = PanelRect(state_->slots[0].infoPanel),
             i1 = PanelRect(state_->slots[1].infoPanel), sys = PanelRect(state_->systemPanel);
  EXPECT_EQ(0, g0.left);
  EXPECT_EQ(0, g0.top);
  EXPECT_EQ(g0.bottom, g1.top);
  EXPECT_EQ(g1.bottom, io.top);
  EXPECT_EQ(io.bottom, i0.top);
  EXPECT_EQ(i0.top, i1.top);  // one row
  EXPECT_EQ(i0.right, i1.left);
  EXPECT_EQ(0, sys.left);
  EXPECT_EQ(i0.bottom, sys.top);
  RECT client;
  GetClientRect(dlg_, &client);
  EXPECT_EQ(sys.bottom, client.bottom);
  EXPECT_EQ(L"Processor 1", TextOf(state_->slots[0].infoPanel, IDC_LG_CPU_TITLE));
  EXPECT_EQ(L"Processor 2", TextOf(state_->slots[1].infoPanel, IDC_LG_CPU_TITLE));
}

TEST_F(LoadGaugeWindow, ThreeProcessorsGiveASecondRowOfOne) {
  Machine(3);
  Open(true);
  ASSERT_EQ(3, state_->slotCount);
  EXPECT_EQ(8, ChildPanels(dlg_));
  const RECT i0 = PanelRect(state_->slots[0].infoPanel), i2 = PanelRect(state_->slots[2].infoPanel),
             sys = PanelRect(state_->systemPanel);
  EXPECT_EQ(i0.bottom, i2.top);
  EXPECT_EQ(0, i2.left);
  EXPECT_EQ(i2.bottom, sys.top);
  RECT client;
  GetClientRect(dlg_, &client);
  EXPECT_EQ(sys.bottom, client.bottom);
}

TEST_F(LoadGaugeWindow, TwelveProcessorsFillEightSlotsAndTheTotalsCountAll) {
  Machine(12);
  Open(true);
  EXPECT_EQ(8, state_->slotCount);
  EXPECT_EQ(18, ChildPanels(dlg_));  // eight graph and eight info panels, I/O and system
  EXPECT_EQ(L"Processor 8", TextOf(state_->slots[7].infoPanel, IDC_LG_CPU_TITLE));
  // Only the four processors beyond the slots are busy: the window's totals
  // still show their load.
  machine_->time.CurrentTime.QuadPart += LONGLONG(testutil::kSystemSecond);
  for (int i = 0; i < 12; ++i) {
    auto& c = machine_->cpus[i];
    const LONGLONG idle = i < 8 ? LONGLONG(testutil::kSystemSecond) : 0;
    c.IdleTime.QuadPart += idle;
    c.KernelTime.QuadPart += idle;
    c.UserTime.QuadPart += LONGLONG(testutil::kSystemSecond) - idle;
    machine_->perf.IdleProcessTime.QuadPart += idle;
  }
  loadgauge::RefreshMainWindow(state_.get());
  EXPECT_EQ(L"33.33 %", TextOf(state_->systemPanel, IDC_LG_SYS_CPU));
  EXPECT_EQ(L"0.00 %", TextOf(state_->slots[7].infoPanel, IDC_LG_CPU_USAGE));
}

}  // namespace
