#include "heapgauge/optimizer.h"

#include "heapgauge/memfigures.h"
#include "heapgauge/trim.h"
#include "quarl/regoptions.h"

namespace heapgauge {

OPT_SETTINGS ReadOptimizerSettings() {
  OPT_SETTINGS s;
  s.autoOn = regOptions.GetOptionBOOL(L"OptAuto", TRUE);
  s.trigger = regOptions.GetOptionDWORD(L"OptTrigger", 75);
  s.idleOnly = regOptions.GetOptionBOOL(L"OptIdle", TRUE);
  return s;
}

void SaveOptimizerSettings(const OPT_SETTINGS& s) {
  regOptions.SetOptionBOOL(L"OptAuto", s.autoOn);
  regOptions.SetOptionDWORD(L"OptTrigger", s.trigger);
  regOptions.SetOptionBOOL(L"OptIdle", s.idleOnly);
}

OPT_READING ReadOptimizerCounters(kinetra::_SYSPERFINFO& c) {
  OPT_READING r;
  r.ready = c.IsReady();
  r.availKB = c.GetPhysicalMemoryAvailableKB();
  r.totalKB = c.GetPhysicalMemoryTotalKB();
  r.cpu = c.GetCPUUsage();
  return r;
}

BOOL ShouldTrim(const OPT_SETTINGS& s, const OPT_READING& r) {
  if (!s.autoOn || !r.ready) return FALSE;
  DWORD available;
  if (!AvailablePercent(r.availKB, r.totalKB, &available) || available >= s.trigger) return FALSE;
  return !s.idleOnly || r.cpu < kIdleCpuPercent;
}

void RunOptimizer(const OPTIMIZER_ENV& env, kinetra::_SYSPERFINFO& counters) {
  if (!env.wait(env.context, kOptimizerStepMs)) return;
  counters.Update();
  for (;;) {
    counters.Update();
    if (!env.wait(env.context, kOptimizerStepMs)) return;
    if (!ShouldTrim(env.settings(env.context), ReadOptimizerCounters(counters))) continue;
    // A pass the user started meanwhile counts as this one.
    env.startTrim(env.context);
    if (!env.wait(env.context, kOptimizerPauseMs)) return;
  }
}

namespace {

BOOL RealWait(void* stop, DWORD ms) { return WaitForSingleObject(static_cast<HANDLE>(stop), ms) == WAIT_TIMEOUT; }
OPT_SETTINGS RealSettings(void*) { return ReadOptimizerSettings(); }
BOOL RealStartTrim(void*) { return StartTrim(); }

DWORD WINAPI OptimizerThread(LPVOID stop) {
  kinetra::_SYSPERFINFO counters;
  const OPTIMIZER_ENV env = {RealWait, RealSettings, RealStartTrim, stop};
  RunOptimizer(env, counters);
  return 0;
}

}  // namespace

HANDLE StartOptimizerThread(HANDLE stop) { return CreateThread(nullptr, 0, OptimizerThread, stop, 0, nullptr); }

}  // namespace heapgauge
