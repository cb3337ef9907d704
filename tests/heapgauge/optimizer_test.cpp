// The memory optimizer's decisions over fake counters, and its pace on a fake
// clock.
#include <gtest/gtest.h>

#include <vector>

#include "heapgauge/optimizer.h"
#include "tests/monitors/fakemachine.h"

namespace {

using heapgauge::OPT_SETTINGS;
using testutil::FakeMachine;
using testutil::FakeMachineScope;

struct Row {
  const char* what;
  ULONG availablePages;  // of 1000
  double cpu;            // percent busy over the last second
  OPT_SETTINGS settings;
  ULONG physicalPages;
  bool basicFails;
  BOOL trim;
  double kernelShare = 0;  // of the busy time, in kernel mode
};

TEST(Optimizer, DecisionTableOverFakeCounters) {
  const OPT_SETTINGS on = {TRUE, 75, TRUE};
  const Row rows[] = {
      {"80 % available", 800, 3, on, 1000, false, FALSE},
      {"70 % available, CPU 3 %", 700, 3, on, 1000, false, TRUE},
      {"75 % available: at the trigger", 750, 3, on, 1000, false, FALSE},
      {"CPU exactly 5.0 %", 700, 5.0, on, 1000, false, FALSE},
      {"CPU 4.9 %", 700, 4.9, on, 1000, false, TRUE},
      {"busy, but idle not required", 700, 80, {TRUE, 75, FALSE}, 1000, false, TRUE},
      {"busy and idle required", 700, 80, on, 1000, false, FALSE},
      // The system's kernel figure counts idle time as kernel time; busy in
      // kernel mode it reads near 0 and must not pass for idle.
      {"busy in kernel mode", 700, 80, on, 1000, false, FALSE, 1.0},
      {"automatic optimization off", 100, 0, {FALSE, 75, FALSE}, 1000, false, FALSE},
      {"trigger 90", 850, 0, {TRUE, 90, TRUE}, 1000, false, TRUE},
      {"counters not ready", 100, 0, on, 1000, true, FALSE},
      {"total 0", 0, 0, on, 0, false, FALSE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FakeMachine m(2, r.physicalPages);
    m.basicFails = r.basicFails;
    m.perf.AvailablePages = r.availablePages;
    FakeMachineScope scope(&m);
    kinetra::_SYSPERFINFO counters;
    m.Advance(1000, r.cpu, r.kernelShare);
    counters.Update();
    EXPECT_EQ(r.trim, heapgauge::ShouldTrim(r.settings, heapgauge::ReadOptimizerCounters(counters)));
  }
}

// The optimizer's world on a fake clock: every wait moves the machine on (3 %
// busy) and is recorded; trims are recorded at the fake time they start.
struct FakeWorld {
  FakeMachine* machine;
  ULONGLONG now = 0;
  ULONGLONG end;
  std::vector<ULONGLONG> trims;
  OPT_SETTINGS settings = {TRUE, 75, TRUE};
};

BOOL FakeWait(void* c, DWORD ms) {
  auto w = static_cast<FakeWorld*>(c);
  w->now += ms;
  w->machine->Advance(ms, 3);
  return w->now < w->end;
}
OPT_SETTINGS FakeSettings(void* c) { return static_cast<FakeWorld*>(c)->settings; }
BOOL FakeStartTrim(void* c) {
  auto w = static_cast<FakeWorld*>(c);
  w->trims.push_back(w->now);
  return TRUE;
}

TEST(Optimizer, AutomaticTrimsAreTwoMinutesApart) {
  FakeMachine m(2);
  m.perf.AvailablePages = 700;
  FakeMachineScope scope(&m);
  kinetra::_SYSPERFINFO counters;
  FakeWorld world;
  world.machine = &m;
  world.end = 500000;
  const heapgauge::OPTIMIZER_ENV env = {FakeWait, FakeSettings, FakeStartTrim, &world};
  heapgauge::RunOptimizer(env, counters);
  ASSERT_GE(world.trims.size(), 3u);
  EXPECT_LE(world.trims[0], 3000u);  // the first soon after the start
  for (size_t i = 1; i < world.trims.size(); ++i)
    EXPECT_GE(world.trims[i] - world.trims[i - 1], ULONGLONG(heapgauge::kOptimizerPauseMs)) << i;
}

TEST(Optimizer, NoTrimWhileMemoryIsPlentifulOrTheOptionIsOff) {
  for (bool plentiful : {true, false}) {
    FakeMachine m(2);
    m.perf.AvailablePages = plentiful ? 900 : 100;
    FakeMachineScope scope(&m);
    kinetra::_SYSPERFINFO counters;
    FakeWorld world;
    world.machine = &m;
    world.end = 30000;
    if (!plentiful) world.settings.autoOn = FALSE;
    const heapgauge::OPTIMIZER_ENV env = {FakeWait, FakeSettings, FakeStartTrim, &world};
    heapgauge::RunOptimizer(env, counters);
    EXPECT_TRUE(world.trims.empty()) << plentiful;
  }
}

}  // namespace
