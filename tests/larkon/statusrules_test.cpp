// The window-free rules of the status bar, the tray icon and the performance
// windows: pane edges, load steps, memory texts and placement.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "larkon/shell/statusrules.h"
#include "resources/larkon_ids.h"

namespace {

using larkon::PLACEMENT;
using larkon::TASKBAREDGE;

TEST(StatusPanes, EdgesAtEachWidthStep) {
  struct {
    int width;
    int e0, e1, e2, e3;
  } cases[] = {
      {200, 50, 75, 100, 125},  {201, 100, 125, 150, 175}, {350, 100, 125, 150, 175},
      {351, 100, 250, 275, 300}, {500, 100, 250, 275, 300}, {501, 100, 250, 455, 480},
      {600, 100, 250, 455, 480}, {0, 50, 75, 100, 125},
  };
  for (const auto& c : cases) {
    const larkon::STATUSPANES p = larkon::ComputeStatusPanes(c.width);
    EXPECT_EQ(c.e0, p.edges[0]) << c.width;
    EXPECT_EQ(c.e1, p.edges[1]) << c.width;
    EXPECT_EQ(c.e2, p.edges[2]) << c.width;
    EXPECT_EQ(c.e3, p.edges[3]) << c.width;
    EXPECT_EQ(-1, p.edges[4]) << c.width;
  }
}

TEST(CpuLoadStep, StepsAndTheirIcons) {
  struct {
    DWORD percent;
    int step;
    UINT icon;
  } cases[] = {
      {0, 0, 163},  {9, 0, 163},   {10, 1, 164},  {59, 5, 168},  {60, 6, 172},
      {69, 6, 172}, {70, 7, 169},  {99, 9, 171},  {100, 10, 338}, {250, 10, 338},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.step, larkon::CpuLoadStep(c.percent)) << c.percent;
    EXPECT_EQ(c.icon, larkon::CpuLoadIcon(larkon::CpuLoadStep(c.percent))) << c.percent;
  }
  // Every step has an icon resource of its own.
  for (int step = 0; step < larkon::kCpuSteps; ++step)
    for (int other = step + 1; other < larkon::kCpuSteps; ++other)
      EXPECT_NE(larkon::CpuLoadIcon(step), larkon::CpuLoadIcon(other));
}

std::wstring Text(const larkon::MEMORYFIGURE& f) {
  wchar_t buf[64];
  larkon::FormatMemoryFigure(f, buf, 64);
  return buf;
}

TEST(MemoryFigures, PhysicalAndCommitTexts) {
  constexpr ULONGLONG kGiB = 1024ull * 1024;  // in KB
  struct {
    ULONGLONG total, available;
    const wchar_t* text;
  } physical[] = {
      {4 * kGiB, 3 * kGiB, L"(25 %) 1024 MB"},
      {2 * kGiB, 2 * kGiB, L"(0 %) 0 MB"},
      {2 * kGiB, 0, L"(100 %) 2048 MB"},
      // Figures not ready yet, or a failed status call: no division by zero.
      {0, 0, L"(0 %) 0 MB"},
      {9, 3, L"(0 %) 0 MB"},
      // 450 GiB free of 512 GiB: the share in 64 bits (32 bits wrap to 93 %).
      {512 * kGiB, 450 * kGiB, L"(13 %) 63488 MB"},
      // More free than there is (a torn read) counts as all free.
      {kGiB, 2 * kGiB, L"(0 %) 0 MB"},
  };
  for (const auto& c : physical)
    EXPECT_EQ(c.text, Text(larkon::PhysicalMemoryFigure(c.total, c.available))) << c.total << " " << c.available;

  struct {
    ULONGLONG commit, limit;
    const wchar_t* text;
  } commit[] = {
      {kGiB, 4 * kGiB, L"(25 %) 1024 MB"},
      {0, 0, L"(0 %) 0 MB"},
      {5000, 0, L"(0 %) 4 MB"},
      {450 * kGiB, 512 * kGiB, L"(87 %) 460800 MB"},
      {6 * kGiB, 4 * kGiB, L"(100 %) 6144 MB"},
  };
  for (const auto& c : commit)
    EXPECT_EQ(c.text, Text(larkon::CommitFigure(c.commit, c.limit))) << c.commit << " " << c.limit;
}

// A 1024 x 768 screen, a 200 x 150 window.
PLACEMENT Screen(TASKBAREDGE edge) {
  PLACEMENT p = {};
  p.screen = {0, 0, 1024, 768};
  p.workArea = p.screen;
  switch (edge) {
    case TASKBAREDGE::Bottom: p.workArea.bottom = 738; break;
    case TASKBAREDGE::Top: p.workArea.top = 30; break;
    case TASKBAREDGE::Left: p.workArea.left = 60; break;
    case TASKBAREDGE::Right: p.workArea.right = 964; break;
  }
  p.taskbar = edge;
  p.window = {200, 150};
  p.vista = TRUE;
  p.themed = TRUE;
  return p;
}

TEST(PerfWindowPlacement, ByTheTaskbarOnEachEdge) {
  struct {
    TASKBAREDGE edge;
    BOOL vista, themed;
    LONG x, y;
  } cases[] = {
      {TASKBAREDGE::Bottom, TRUE, TRUE, 1024 - 200 - 16, 738 - 150 - 16},
      {TASKBAREDGE::Bottom, TRUE, FALSE, 1024 - 200 - 8, 738 - 150 - 6},
      {TASKBAREDGE::Bottom, FALSE, TRUE, 1024 - 200 - 8, 738 - 150 - 6},
      {TASKBAREDGE::Top, TRUE, TRUE, 1024 - 200 - 16, 30 + 16},
      {TASKBAREDGE::Top, FALSE, FALSE, 1024 - 200 - 8, 30 + 6},
      // A screen-high taskbar at the side: the window stays on the screen, at
      // the bottom beside it.
      {TASKBAREDGE::Left, TRUE, TRUE, 60 + 16, 768 - 150 - 16},
      {TASKBAREDGE::Right, TRUE, TRUE, 964 - 200 - 16, 768 - 150 - 16},
      {TASKBAREDGE::Right, FALSE, FALSE, 964 - 200 - 8, 768 - 150 - 6},
  };
  for (const auto& c : cases) {
    PLACEMENT p = Screen(c.edge);
    p.vista = c.vista;
    p.themed = c.themed;
    const POINT at = larkon::PlacePerfWindow(p);
    EXPECT_EQ(c.x, at.x) << int(c.edge) << c.vista << c.themed;
    EXPECT_EQ(c.y, at.y) << int(c.edge) << c.vista << c.themed;
  }
}

TEST(PerfWindowPlacement, AgainstAnAnchorFlippedAndClamped) {
  struct {
    RECT anchor;
    BOOL vista;
    LONG x, y;
  } cases[] = {
      // Below the anchor, 15 pixels lower on Vista and later.
      {{300, 200, 450, 220}, TRUE, 300, 235},
      {{300, 200, 450, 220}, FALSE, 300, 220},
      // No room below: above it, 15 pixels higher on Vista and later.
      {{300, 700, 450, 720}, TRUE, 300, 700 - 150 - 15},
      {{300, 700, 450, 720}, FALSE, 300, 700 - 150},
      // Pushed in from the right and from the left.
      {{950, 200, 1000, 220}, TRUE, 1024 - 200, 235},
      {{-80, 200, 20, 220}, TRUE, 0, 235},
      // No room below nor above: pushed in from the top.
      {{300, 120, 450, 700}, TRUE, 300, 0},
      // Below the screen altogether: the flip still leaves it, so up to the
      // screen's bottom edge.
      {{300, 900, 450, 920}, TRUE, 300, 768 - 150},
  };
  for (const auto& c : cases) {
    PLACEMENT p = Screen(TASKBAREDGE::Bottom);
    p.hasAnchor = TRUE;
    p.anchor = c.anchor;
    p.vista = c.vista;
    const POINT at = larkon::PlacePerfWindow(p);
    EXPECT_EQ(c.x, at.x) << c.anchor.left << "," << c.anchor.top << " vista " << c.vista;
    EXPECT_EQ(c.y, at.y) << c.anchor.left << "," << c.anchor.top << " vista " << c.vista;
  }
  // A screen smaller than the window: its top-left corner stays visible.
  PLACEMENT p = Screen(TASKBAREDGE::Bottom);
  p.hasAnchor = TRUE;
  p.screen = {0, 0, 100, 100};
  p.workArea = p.screen;
  p.anchor = {20, 20, 40, 40};
  const POINT small = larkon::PlacePerfWindow(p);
  EXPECT_EQ(0, small.x);
  EXPECT_EQ(0, small.y);
}

}  // namespace
