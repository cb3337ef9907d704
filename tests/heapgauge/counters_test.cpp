// The monitors' copy of the system counters: the busy shares without idle time
// and the measured interval that per-refresh changes are divided by.
#include <gtest/gtest.h>

#include "kinetra/sysperfinfo.h"
#include "tests/monitors/fakemachine.h"

namespace {

using testutil::FakeMachine;
using testutil::FakeMachineScope;

TEST(MonitorCounters, KernelAndUserSharesLeaveIdleTimeOut) {
  struct Case {
    const char* what;
    double busy, kernelShare;  // percent busy, share of that in kernel mode
    double kernel, user;       // expected busy shares
  } cases[] = {
      {"idle", 0, 0, 0, 0},
      {"pure user load", 60, 0, 0, 60},
      {"pure kernel load", 60, 1, 60, 0},
      {"mixed", 80, 0.25, 20, 60},
      {"fully busy in user mode", 100, 0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMachine m(2);
    FakeMachineScope scope(&m);
    kinetra::_SYSPERFINFO p;
    m.Advance(1000, c.busy, c.kernelShare);
    ASSERT_TRUE(p.Update());
    EXPECT_NEAR(c.kernel, p.GetKernelCPUUsage(), 1e-9);
    EXPECT_NEAR(c.user, p.GetUserCPUUsage(), 1e-9);
    for (BYTE core : {0, 1}) {
      EXPECT_NEAR(c.kernel, p.GetCoreKernelCPUUsage(core), 1e-9);
      EXPECT_NEAR(c.user, p.GetCoreUserCPUUsage(core), 1e-9);
    }
    // The older figures stay as they were: kernel-mode time counts idle time.
    EXPECT_NEAR(100.0 - (100.0 - c.busy) - c.kernel, p.GetCoreKERNELModePercent(0), 1e-9);
  }
}

TEST(MonitorCounters, SharesOfOneProcessorAndOfTheTotal) {
  FakeMachine m(2);
  FakeMachineScope scope(&m);
  kinetra::_SYSPERFINFO p;
  // Processor 0 busy 40 % in kernel mode, processor 1 idle.
  m.time.CurrentTime.QuadPart += LONGLONG(testutil::kSystemSecond);
  m.cpus[0].IdleTime.QuadPart += 6000000;
  m.cpus[0].KernelTime.QuadPart += 10000000;
  m.cpus[1].IdleTime.QuadPart += 10000000;
  m.cpus[1].KernelTime.QuadPart += 10000000;
  ASSERT_TRUE(p.Update());
  EXPECT_NEAR(40.0, p.GetCoreKernelCPUUsage(0), 1e-9);
  EXPECT_NEAR(0.0, p.GetCoreKernelCPUUsage(1), 1e-9);
  EXPECT_NEAR(20.0, p.GetKernelCPUUsage(), 1e-9);  // of both processors' time
  EXPECT_DOUBLE_EQ(0.0, p.GetCoreKernelCPUUsage(16));
}

TEST(MonitorCounters, SampleSecondsFollowTheSystemClock) {
  FakeMachine m(1);
  FakeMachineScope scope(&m);
  kinetra::_SYSPERFINFO p;
  EXPECT_DOUBLE_EQ(0.0, p.GetSampleSeconds());  // one sample: nothing measured yet
  for (DWORD ms : {100u, 3000u, 250u}) {
    m.Advance(ms);
    ASSERT_TRUE(p.Update());
    EXPECT_NEAR(ms / 1000.0, p.GetSampleSeconds(), 1e-12) << ms;
  }
}

}  // namespace
