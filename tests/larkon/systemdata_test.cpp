// The system counters and history graphs the refresh cycle feeds.
#include "larkon/shell/systemdata.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemGraphs, EverySeriesTakesItsFigureOnItsScale) {
  kinetra::_SYSPERFINFO counters;
  quarl::PERFGRAPH cpu, memory;
  ASSERT_TRUE(larkon::SetUpSystemGraphs(&counters, &cpu, &memory));
  EXPECT_TRUE(counters.IsReady());
  const DWORD total = counters.GetPhysicalMemoryTotalKB(), limit = counters.GetCommitChargeLimitKB();
  ASSERT_GT(total, 0u);
  ASSERT_GT(limit, 0u);

  const DWORD t = 1000000;
  EXPECT_EQ(0u, memory.GetDataPoint(t + 1, 0));  // no history before the first cycle
  larkon::AddSystemSample(&cpu, &memory, {50, 25, 1000, total / 4, limit / 2, total / 2}, t);
  struct Case {
    const char* what;
    quarl::PERFGRAPH* graph;
    DWORD series, value, scaled;
  } cases[] = {
      {"CPU usage", &cpu, 0, 50, 50},
      {"system CPU usage", &cpu, 1, 25, 25},
      {"context switches, on the graph's own scale", &cpu, 2, 1000, 80},
      {"physical memory of the total", &memory, 0, total / 4, DWORD(ULONGLONG(total / 4) * 100 / total)},
      {"commit charge of its limit", &memory, 1, limit / 2, DWORD(ULONGLONG(limit / 2) * 100 / limit)},
      {"system cache of the physical total", &memory, 2, total / 2, DWORD(ULONGLONG(total / 2) * 100 / total)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value, c.graph->GetDataPoint(t + 1, c.series)) << c.what;
    EXPECT_EQ(c.scaled, c.graph->GetScaledDataPoint(t + 1, c.series)) << c.what;
  }
  // The next cycle's sample is a point of its own; the first stays in the history.
  larkon::AddSystemSample(&cpu, &memory, {70, 5, 10, total / 8, limit / 4, total / 4}, t + 2 * larkon::kGraphIntervalMs);
  EXPECT_EQ(70u, cpu.GetDataPoint(t + 2 * larkon::kGraphIntervalMs + 1, 0));
  EXPECT_EQ(50u, cpu.GetDataPoint(t + larkon::kGraphIntervalMs, 0));
  EXPECT_EQ(total / 4, memory.GetDataPoint(t + larkon::kGraphIntervalMs, 0));
}

TEST(SystemGraphs, TheCountersReadingIsThisSystems) {
  kinetra::_SYSPERFINFO counters;
  quarl::PERFGRAPH cpu, memory;
  ASSERT_TRUE(larkon::SetUpSystemGraphs(&counters, &cpu, &memory));
  ASSERT_TRUE(counters.Update());
  larkon::SYSTEMSAMPLE s = larkon::ReadSystemSample(&counters);
  EXPECT_GT(s.physicalUsedKB, 0u);
  EXPECT_LT(s.physicalUsedKB, counters.GetPhysicalMemoryTotalKB());
  EXPECT_GT(s.commitKB, 0u);
  EXPECT_LE(s.commitKB, counters.GetCommitChargeLimitKB());
  EXPECT_LE(s.cpuUsage, 100u);
  EXPECT_LE(s.systemCpuUsage, 100u);
}

}  // namespace
