// The memory monitor's figures without a window: percentages, the delta, the
// per-second rates and the texts, over a fake machine larger than 32 bits hold.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "heapgauge/memfigures.h"
#include "heapgauge/monitorstart.h"
#include "resources/heapgauge_ids.h"
#include "tests/heapgauge/fakememory.h"
#include "tests/monitors/fakemachine.h"

namespace {

using heapgauge::MEMSAMPLE;
using testutil::FakeMachine;
using testutil::FakeMachineScope;

std::map<int, std::wstring> Texts(const MEMSAMPLE& now, const MEMSAMPLE* previous) {
  heapgauge::FIGURETEXT t[32];
  const int n = heapgauge::FormatMainFigures(now, previous, t, 32);
  std::map<int, std::wstring> out;
  for (int i = 0; i < n; ++i) out[t[i].id] = t[i].text;
  return out;
}

TEST(MemFigures, PercentagesNeverDivideByZeroNorLeaveZeroToHundred) {
  struct Case {
    ULONGLONG part, total;
    DWORD load, commit;
    BOOL availableOk;
    DWORD available;
  } cases[] = {
      {0, 0, 0, 0, FALSE, 0},                 // counters not ready: all zero
      {50, 99, 0, 0, FALSE, 0},               // a total under 100 KB has no hundredth
      {25, 100, 75, 25, TRUE, 25},
      {150, 100, 0, 100, TRUE, 100},          // more than the total (two readings apart)
      {25165824, 67108864, 63, 37, TRUE, 37}, // 24 of 64 GB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.part << " of " << c.total);
    EXPECT_EQ(c.load, heapgauge::PhysicalLoadPercent(c.part, c.total));
    EXPECT_EQ(c.commit, heapgauge::CommitPercent(c.part, c.total));
    DWORD available = 12345;
    EXPECT_EQ(c.availableOk, heapgauge::AvailablePercent(c.part, c.total, &available));
    if (c.availableOk) {
      EXPECT_EQ(c.available, available);
    }
  }
}

TEST(MemFigures, DeltaIsSignedAndSkippedWithoutTime) {
  MEMSAMPLE a{}, b{};
  a.availPhysKB = 1000000;
  a.tick = 0xFFFFFF00;  // the millisecond clock wraps between the readings
  b.availPhysKB = 1010240;
  b.tick = 0xFFFFFF00 + 200;
  double rate = 0;
  ASSERT_TRUE(heapgauge::AvailableDelta(a, b, &rate));
  EXPECT_DOUBLE_EQ(-51200.0, rate);  // memory freed: the available amount grew
  MEMSAMPLE c = b;
  c.tick = b.tick + 200;
  c.availPhysKB = b.availPhysKB - 10240;  // taken again
  ASSERT_TRUE(heapgauge::AvailableDelta(b, c, &rate));
  EXPECT_DOUBLE_EQ(51200.0, rate);
  b.tick = a.tick;
  EXPECT_FALSE(heapgauge::AvailableDelta(a, b, &rate));  // a timer restarted at once
  EXPECT_EQ(0u, Texts(b, &a).count(IDC_HG_PHYS_DELTA));
  EXPECT_EQ(0u, Texts(b, nullptr).count(IDC_HG_PHYS_DELTA));
}

TEST(MemFigures, RatesPerSecondAtAnyRefreshPace) {
  struct Case {
    DWORD ms, faults;
    const wchar_t* text;
  } cases[] = {{100, 500, L"5000  /s"}, {3000, 15000, L"5000  /s"}, {250, 1250, L"5000  /s"}, {1000, 0, L"0  /s"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    FakeMachine m(2);
    FakeMachineScope scope(&m);
    kinetra::_SYSPERFINFO counters;
    m.Advance(c.ms);
    m.perf.PageFaultCount += c.faults;
    ASSERT_TRUE(counters.Update());
    MEMSAMPLE s;
    heapgauge::ReadMemSample(&counters, testutil::FakeMemoryStatus, 0, &s);
    EXPECT_EQ(c.text, Texts(s, nullptr)[IDC_HG_PAGED_FAULTS]);
  }
  EXPECT_EQ(0u, monitor::PerSecond(500, 0.0));  // nothing measured yet
  EXPECT_EQ(0xFFFFFFFFu, monitor::PerSecond(0xFFFFFFFF, 0.5));
}

TEST(MemFigures, TriggerTextIsTheShareOfTotalMemoryInMegabytes) {
  struct Case {
    DWORD percent;
    ULONGLONG totalKB;
    const wchar_t* text;
  } cases[] = {
      {90, 67108864, L"90% (58982 MB)"},  // 64 GB: 32-bit products would wrap here
      {50, 26214400, L"50% (12800 MB)"},  // 25 GB, the size of the Wine host
      {75, 0, L"75% (0 MB)"},
  };
  for (const Case& c : cases) {
    wchar_t text[64];
    heapgauge::FormatTriggerText(text, 64, c.percent, c.totalKB);
    EXPECT_STREQ(c.text, text);
  }
}

TEST(MemFigures, MemoryStatusWithoutItsLengthIsNotTrusted) {
  MEMSAMPLE s;
  testutil::FakeMemory fake(64);
  // The reader must set the record's length, or the system refuses (and leaves
  // zeros that the percentages would divide by).
  heapgauge::ReadMemSample(nullptr, testutil::FakeMemoryStatus, 7, &s);
  EXPECT_EQ(67108864u, s.totalPhysKB);
  EXPECT_EQ(7u, s.tick);
  testutil::g_fakeMemoryFails = true;
  heapgauge::ReadMemSample(nullptr, testutil::FakeMemoryStatus, 7, &s);
  testutil::g_fakeMemoryFails = false;
  EXPECT_EQ(0u, s.totalPhysKB);
  EXPECT_EQ(L"0%", Texts(s, nullptr)[IDC_HG_PHYS_PERCENT]);
  EXPECT_EQ(L"0%", Texts(s, nullptr)[IDC_HG_PAGED_PERCENT]);
  EXPECT_EQ(L"0 KB", Texts(s, nullptr)[IDC_HG_PAGED_AVAILABLE]);
}

}  // namespace
