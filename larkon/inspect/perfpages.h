// The Performance and Memory pages of the properties window: the process's
// live figures and history graphs, refreshed on a timer of their own.
#pragma once

#include <windows.h>

#include "larkon/inspect/perfrules.h"
#include "larkon/inspect/propertieswindow.h"

namespace larkon {

constexpr UINT_PTR kPerfPageTimer = 6051;
constexpr UINT kPerfPageIntervalMs = 100;

// What one tick found of the process.
enum class PERFREAD { Busy, Gone, Read };

// Reads the figures of the process with that ID and creation time (0: any)
// and, when `graph` is set, draws its history into that control (an empty grid
// when the process is gone or has no history yet). All of it happens in one
// hold of the list's passes, taken only if no pass runs: the graph belongs to
// the list's item, which a pass may retire. Busy: a pass ran, nothing was done.
PERFREAD ReadPerformance(TL_PROCESSLIST* list, DWORD pid, ULONGLONG created, HWND graph, PERFFIGURES* f);
PERFREAD ReadMemory(TL_PROCESSLIST* list, DWORD pid, ULONGLONG created, HWND graph, MEMFIGURES* f);

INT_PTR CALLBACK PerformancePageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK MemoryPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace larkon
