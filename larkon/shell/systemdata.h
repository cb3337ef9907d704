// The system-wide data the refresh worker renews every cycle: the process list,
// the system counters and the two system history graphs.
#pragma once

#include <windows.h>

#include "kinetra/sysperfinfo.h"
#include "quarl/perfgraph.h"

namespace larkon {

// The process list's first pass.
void InitProcessList();

// The history of both graphs and the spacing of their points.
constexpr DWORD kGraphHistoryMs = 180000;
constexpr DWORD kGraphIntervalMs = 500;

// Initialises the counters (which take their first reading) and sets up the CPU
// graph (usage, system usage, context switches) and the memory graph (physical,
// paged, system cache): names, units, divisors, colours and scales. FALSE when
// the counters or a graph could not be initialised.
BOOL SetUpSystemGraphs(kinetra::_SYSPERFINFO* counters, quarl::PERFGRAPH* cpu, quarl::PERFGRAPH* memory);

// One reading of the figures the graphs show.
struct SYSTEMSAMPLE {
  DWORD cpuUsage;        // percent, truncated
  DWORD systemCpuUsage;  // percent, truncated
  DWORD contextSwitches; // per second
  DWORD physicalUsedKB;  // total minus available physical memory
  DWORD commitKB;
  DWORD cacheKB;
};
SYSTEMSAMPLE ReadSystemSample(kinetra::_SYSPERFINFO* counters);
// One data point in each series of both graphs, stamped with that time.
void AddSystemSample(quarl::PERFGRAPH* cpu, quarl::PERFGRAPH* memory, const SYSTEMSAMPLE& sample, DWORD time);

// One cycle of the system-wide data: a pass of the process list, a reading of
// the counters and a point in every graph series.
void RefreshSystemData();

}  // namespace larkon
