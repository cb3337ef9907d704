// The performance monitor's figures over a fake machine: clock, kernel and
// user shares, per-second rates and transfer sums.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "loadgauge/cpufigures.h"
#include "resources/loadgauge_ids.h"
#include "tests/monitors/fakemachine.h"

namespace {

using testutil::FakeMachine;
using testutil::FakeMachineScope;
constexpr ULONGLONG kGiB = 1ull << 30;

std::map<int, std::wstring> ProcessorTexts(const loadgauge::CPUSAMPLE& c) {
  loadgauge::FIGURETEXT t[16];
  const int n = loadgauge::FormatProcessorFigures(c, t, 16);
  std::map<int, std::wstring> out;
  for (int i = 0; i < n; ++i) out[t[i].id] = t[i].text;
  return out;
}

std::map<int, std::wstring> SystemTexts(const loadgauge::SYSSAMPLE& s) {
  loadgauge::FIGURETEXT t[16];
  const int n = loadgauge::FormatSystemFigures(s, t, 16);
  std::map<int, std::wstring> out;
  for (int i = 0; i < n; ++i) out[t[i].id] = t[i].text;
  return out;
}

TEST(LoadFigures, ProcessorTable) {
  struct Case {
    const char* what;
    double busy, kernelShare;
    ULONG mhz, maxMhz;
    const wchar_t *usage, *user, *kernel, *clock, *throttle, *effective;
    DWORD regUsage, regKernel;
  } cases[] = {
      {"40 % at half clock", 40, 0, 1500, 3000, L"40.00 %", L"40.00 %", L"0.00 %", L"1500 MHz", L"50.00 %", L"20.00 %",
       4000, 0},
      {"no clock data", 40, 0, 0, 0, L"40.00 %", L"40.00 %", L"0.00 %", L"0 MHz", L"0.00 %", L"40.00 %", 4000, 0},
      {"pure user load", 75, 0, 3000, 3000, L"75.00 %", L"75.00 %", L"0.00 %", L"3000 MHz", L"100.00 %", L"75.00 %",
       7500, 0},
      {"pure kernel load", 75, 1, 3000, 3000, L"75.00 %", L"0.00 %", L"75.00 %", L"3000 MHz", L"100.00 %", L"75.00 %",
       7500, 7500},
      {"a quarter of the load in kernel mode", 80, 0.25, 3000, 3000, L"80.00 %", L"60.00 %", L"20.00 %", L"3000 MHz",
       L"100.00 %", L"80.00 %", 8000, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMachine m(2);
    for (auto& p : m.power) {
      p.CurrentMhz = c.mhz;
      p.MaxMhz = c.maxMhz;
    }
    FakeMachineScope scope(&m);
    kinetra::_SYSPERFINFO counters;
    m.Advance(1000, c.busy, c.kernelShare);
    ASSERT_TRUE(counters.Update());
    loadgauge::CPUSAMPLE s;
    loadgauge::ReadProcessor(counters, 1, &s);
    std::map<int, std::wstring> t = ProcessorTexts(s);
    EXPECT_EQ(c.usage, t[IDC_LG_CPU_USAGE]);
    EXPECT_EQ(c.user, t[IDC_LG_CPU_USER]);
    EXPECT_EQ(c.kernel, t[IDC_LG_CPU_KERNEL]);
    EXPECT_EQ(L"0.00 %", t[IDC_LG_CPU_DPC]);
    EXPECT_EQ(c.clock, t[IDC_LG_CPU_CLOCK]);
    EXPECT_EQ(c.throttle, t[IDC_LG_CPU_THROTTLE]);
    EXPECT_EQ(c.effective, t[IDC_LG_CPU_EFFECTIVE]);
    EXPECT_TRUE(std::isfinite(loadgauge::EffectiveUsage(s)));
    const loadgauge::CPUREGS r = loadgauge::ProcessorRegisters(s);
    EXPECT_EQ(c.regUsage, r.usage);
    EXPECT_EQ(c.regKernel, r.kernel);
    EXPECT_EQ(c.mhz, r.mhz);
  }
}

TEST(LoadFigures, RatesPerSecondAtAnyRefreshPace) {
  for (DWORD ms : {100u, 3000u}) {
    SCOPED_TRACE(ms);
    FakeMachine m(2);
    FakeMachineScope scope(&m);
    kinetra::_SYSPERFINFO counters;
    m.Advance(ms, 30, 0.5);
    m.perf.PageFaultCount += 5 * ms;  // 5000 per second
    m.perf.SystemCalls += 20 * ms;
    m.perf.DemandZeroCount += ms;
    m.perf.TransitionCount += 2 * ms;
    m.perf.ContextSwitches += 3 * ms;
    ASSERT_TRUE(counters.Update());
    loadgauge::SYSSAMPLE s;
    loadgauge::ReadSystem(counters, &s);
    std::map<int, std::wstring> t = SystemTexts(s);
    EXPECT_EQ(L"5000 /s", t[IDC_LG_SYS_FAULTS]);
    EXPECT_EQ(L"20000 /s", t[IDC_LG_SYS_CALLS]);
    EXPECT_EQ(L"1000 /s", t[IDC_LG_SYS_DEMANDZERO]);
    EXPECT_EQ(L"2000 /s", t[IDC_LG_SYS_TRANSITION]);
    EXPECT_EQ(L"3000 /s", t[IDC_LG_SYS_SWITCHES]);
    EXPECT_EQ(L"30.00 %", t[IDC_LG_SYS_CPU]);
    EXPECT_EQ(L"15.00 %", t[IDC_LG_SYS_KERNEL]);  // half of the load in kernel mode, idle left out
  }
}

TEST(LoadFigures, TransferSumsDoNotWrap) {
  FakeMachine m(2);
  FakeMachineScope scope(&m);
  kinetra::_SYSPERFINFO counters;
  m.Advance(1000);
  m.perf.IoReadTransferCount.QuadPart += LONGLONG(3 * kGiB);
  m.perf.IoWriteTransferCount.QuadPart += LONGLONG(2 * kGiB);
  m.perf.IoOtherTransferCount.QuadPart += 1024;
  m.perf.IoReadOperationCount += 100;
  ASSERT_TRUE(counters.Update());
  loadgauge::SYSSAMPLE s;
  loadgauge::ReadSystem(counters, &s);
  EXPECT_EQ(5 * kGiB + 1024, loadgauge::TransferSum(s));
  wchar_t text[64];
  loadgauge::FormatMiniTransfer(text, 64, s);
  EXPECT_STREQ(L"5242881 KB/s", text);
  std::map<int, std::wstring> t = SystemTexts(s);
  EXPECT_EQ(L"3145728 KB/s", t[IDC_LG_IO_READ_KB]);
  EXPECT_EQ(L"2097152 KB/s", t[IDC_LG_IO_WRITE_KB]);
  EXPECT_EQ(L"1 KB/s", t[IDC_LG_IO_OTHER_KB]);
  EXPECT_EQ(L"100 /s", t[IDC_LG_IO_READS]);
  const loadgauge::IOREGS r = loadgauge::IoRegisters(s);
  EXPECT_EQ(0xFFFFFFFFu, r.sum);  // saturated at the top of the register, not wrapped
  EXPECT_EQ(DWORD(3 * kGiB), r.read);
}

TEST(LoadFigures, SlotsNeverExceedEight) {
  EXPECT_EQ(0, loadgauge::SlotsInUse(0));
  EXPECT_EQ(2, loadgauge::SlotsInUse(2));
  EXPECT_EQ(8, loadgauge::SlotsInUse(8));
  EXPECT_EQ(8, loadgauge::SlotsInUse(12));
  EXPECT_EQ(8, loadgauge::SlotsInUse(255));
}

}  // namespace
