// The memory optimizer: a thread that samples its own system counters every
// second and starts a trim when little physical memory is available and (if
// so set) the system is idle, then pauses for two minutes.
#pragma once

#include <windows.h>

#include "kinetra/sysperfinfo.h"

namespace heapgauge {

constexpr DWORD kOptimizerStepMs = 1000;
constexpr DWORD kOptimizerPauseMs = 120000;
// "Idle": the total CPU usage below this share.
constexpr double kIdleCpuPercent = 5.0;
constexpr DWORD kTriggerMin = 50, kTriggerMax = 90;

struct OPT_SETTINGS {
  BOOL autoOn;    // "OptAuto"
  DWORD trigger;  // "OptTrigger": trim when less than this percentage is available
  BOOL idleOnly;  // "OptIdle"
};
OPT_SETTINGS ReadOptimizerSettings();
void SaveOptimizerSettings(const OPT_SETTINGS& settings);

struct OPT_READING {
  BOOL ready;  // the counters object works
  ULONGLONG availKB, totalKB;
  double cpu;  // total CPU usage, percent (idle time counts as idle)
};
OPT_READING ReadOptimizerCounters(kinetra::_SYSPERFINFO& counters);

// Whether the settings and the reading call for a trim. Counters that do not
// work, or a total too small to take a percentage of, never do.
BOOL ShouldTrim(const OPT_SETTINGS& settings, const OPT_READING& reading);

// What the optimizer's loop does to the world, replaceable for tests.
struct OPTIMIZER_ENV {
  BOOL (*wait)(void* context, DWORD ms);  // FALSE: the optimizer is to stop
  OPT_SETTINGS (*settings)(void* context);
  BOOL (*startTrim)(void* context);
  void* context;
};

// The loop over a counters object the caller owns; returns when a wait says stop.
void RunOptimizer(const OPTIMIZER_ENV& env, kinetra::_SYSPERFINFO& counters);

// The program's optimizer thread; it ends soon after `stop` is signalled. Its
// counters object lives on its own stack, so the end of the program cannot
// destroy it while the loop still uses it.
HANDLE StartOptimizerThread(HANDLE stop);

}  // namespace heapgauge
