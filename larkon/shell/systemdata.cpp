#include "larkon/shell/systemdata.h"

#include "larkon/shell/programstate.h"
#include "quarl/language.h"

namespace larkon {

void InitProcessList() {
  // The list view draws from the list's image list on the window thread: the
  // icons are added there (RefreshList), never by the refresh worker meanwhile.
  g_processList.SetDeferredIcons(TRUE);
  g_processList.Init();
}

namespace {

struct SERIES {
  const wchar_t* english;
  const wchar_t* german;
  const wchar_t* unit;
  DWORD divisor;
  COLORREF colour;
};
const SERIES kCpuSeries[3] = {
    {L"CPU Usage", L"CPU Auslastung", L"%", 1, 0x00FF00},
    {L"System CPU Usage", L"System CPU Auslastung", L"%", 1, 0x0000FF},
    {L"Context Switches", L"Kontextwechsel", L"/s", 1, 0x00FFFF},
};
const SERIES kMemorySeries[3] = {
    {L"Physical Memory", L"Physikalischer Speicher", L"MB", 1024, 0x00FF00},
    {L"Paged Memory", L"Ausgelagerter Speicher", L"MB", 1024, 0x00FFFF},
    {L"System Cache", L"System Cache", L"MB", 1024, 0x0000FF},
};

BOOL SetUpGraph(quarl::PERFGRAPH* graph, const SERIES (&series)[3]) {
  if (!graph->Init(kGraphHistoryMs, kGraphIntervalMs, 3)) return FALSE;
  for (DWORD i = 0; i < 3; ++i) {
    const SERIES& s = series[i];
    graph->SetRegisterDisplayInfo(quarl::HardcodeLangString(s.english, s.german), s.unit, s.divisor, s.colour, i);
  }
  return TRUE;
}

}  // namespace

BOOL SetUpSystemGraphs(kinetra::_SYSPERFINFO* counters, quarl::PERFGRAPH* cpu, quarl::PERFGRAPH* memory) {
  BOOL ok = counters->Init();
  if (!SetUpGraph(cpu, kCpuSeries) || !SetUpGraph(memory, kMemorySeries)) return FALSE;
  // The context switches keep the graph's own scale, which grows with them.
  cpu->SetScaleMax(100, 0);
  cpu->SetScaleMax(100, 1);
  memory->SetScaleMax(counters->GetPhysicalMemoryTotalKB(), 0);
  memory->SetScaleMax(counters->GetCommitChargeLimitKB(), 1);
  memory->SetScaleMax(counters->GetPhysicalMemoryTotalKB(), 2);
  return ok;
}

SYSTEMSAMPLE ReadSystemSample(kinetra::_SYSPERFINFO* counters) {
  SYSTEMSAMPLE s = {};
  s.cpuUsage = DWORD(counters->GetCPUUsage());
  s.systemCpuUsage = DWORD(counters->GetSystemCPUUsage());
  s.contextSwitches = counters->GetContextSwitchDelta();
  s.physicalUsedKB = counters->GetPhysicalMemoryTotalKB() - counters->GetPhysicalMemoryAvailableKB();
  s.commitKB = counters->GetCommitChargeTotalKB();
  s.cacheKB = counters->GetPhysicalMemorySystemCacheKB();
  return s;
}

void AddSystemSample(quarl::PERFGRAPH* cpu, quarl::PERFGRAPH* memory, const SYSTEMSAMPLE& s, DWORD time) {
  cpu->SetDataPoint(s.cpuUsage, time, 0);
  cpu->SetDataPoint(s.systemCpuUsage, time, 1);
  cpu->SetDataPoint(s.contextSwitches, time, 2);
  memory->SetDataPoint(s.physicalUsedKB, time, 0);
  memory->SetDataPoint(s.commitKB, time, 1);
  memory->SetDataPoint(s.cacheKB, time, 2);
}

void RefreshSystemData() {
  g_processList.Update();
  g_sysPerf.Update();
  AddSystemSample(&g_cpuGraph, &g_memGraph, ReadSystemSample(&g_sysPerf), GetTickCount());
}

}  // namespace larkon
