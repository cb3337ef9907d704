// The memory monitor's figures without a window: one reading of the system's
// memory, the percentages and rates made from it, and the texts of every
// figure the windows and menus show.
//
// Sizes are kept in 64 bits: machines with more than 4 GB, and differences of
// two readings that may go either way, must neither wrap nor divide by zero.
#pragma once

#include <windows.h>

#include <cstddef>

#include "heapgauge/monitorfigures.h"
#include "kinetra/sysperfinfo.h"

namespace heapgauge {

struct MEMSAMPLE {
  // From the extended memory status (all 0 when it could not be read).
  ULONGLONG totalPhysKB, availPhysKB;
  ULONGLONG commitLimitKB, commitChargeKB;  // page file total, total less available
  // From the counters object.
  DWORD pageCount, pageSize;
  DWORD kernelNonPagedKB, kernelPagedKB, systemCacheKB, commitPeakKB;
  DWORD pageFaults, poolAllocs, poolFrees;  // changes since the counters' previous sample
  double sampleSeconds;                     // the time those changes cover
  DWORD tick;                               // the caller's millisecond clock at the reading
};

using PFN_MemoryStatus = BOOL(WINAPI*)(LPMEMORYSTATUSEX);

// Reads the memory status through `status` and the counters' current figures
// (the caller updates the counters first; without counters those read 0).
void ReadMemSample(kinetra::_SYSPERFINFO* counters, PFN_MemoryStatus status, DWORD tick, MEMSAMPLE* out);

ULONGLONG UsedPhysKB(const MEMSAMPLE& s);
// Commit limit less commit charge, 0 when the charge is the larger.
ULONGLONG CommitAvailableKB(const MEMSAMPLE& s);

// 100 - available / (total / 100) in integers, limited to 0..100; 0 when the
// total is too small to divide by.
DWORD PhysicalLoadPercent(ULONGLONG availKB, ULONGLONG totalKB);
// charge / (limit / 100), limited to 0..100; 0 when the limit is too small.
DWORD CommitPercent(ULONGLONG chargeKB, ULONGLONG limitKB);
// available / (total / 100); FALSE when the total is too small to divide by.
BOOL AvailablePercent(ULONGLONG availKB, ULONGLONG totalKB, DWORD* percent);

// The rate at which available memory shrinks between two readings, in KB per
// second (negative when memory was freed); FALSE when no time passed.
BOOL AvailableDelta(const MEMSAMPLE& previous, const MEMSAMPLE& now, double* kbPerSecond);

// A size for a graph register: KB saturated at the top of 32 bits.
DWORD RegisterKB(ULONGLONG kb);

using monitor::FIGURETEXT;
// The text of every figure control of the main window, in the order of the
// window's two columns. The delta needs a previous reading and is left out
// without one. Returns how many were written (at most capacity).
int FormatMainFigures(const MEMSAMPLE& now, const MEMSAMPLE* previous, FIGURETEXT* out, int capacity);

// "%d%% (%d MB)": a percentage and a size.
void FormatUsage(wchar_t* buf, size_t cch, DWORD percent, ULONGLONG kb);
// The optimizer trigger's label: the percentage and that share of the total.
void FormatTriggerText(wchar_t* buf, size_t cch, DWORD percent, ULONGLONG totalPhysKB);

}  // namespace heapgauge
