// The main program's process-wide objects: one of each, created before or during
// start-up and alive until the process ends.
#pragma once

#include <windows.h>

#include "dovrak/langmodule.h"
#include "kinetra/perfsource.h"
#include "kinetra/processlist.h"
#include "kinetra/sysperfinfo.h"
#include "larkon/shell/mainwindow.h"
#include "quarl/perfgraph.h"

namespace larkon {

// Every string, dialog and menu of the program, in the language of this run.
extern UIL_LANGMODULE g_langModule;

// The live process list behind the main window's list. Its own collector thread
// stays unstarted: the refresh worker takes every pass.
extern TL_PROCESSLIST g_processList;

// The system counters and the CPU and memory history graphs they feed, one data
// point per series every refresh cycle, so that the windows that show them start
// with history; and the black text background of the performance windows.
extern kinetra::_SYSPERFINFO g_sysPerf;
extern quarl::PERFGRAPH g_cpuGraph;
extern quarl::PERFGRAPH g_memGraph;
extern HBRUSH g_perfWindowBrush;

// The library's performance source, taken (and so initialised) at start-up
// rather than by the first refresh.
extern kinetra::KN_LOADGAUGESOURCE* g_perfSource;

// Whether SeDebugPrivilege could be enabled at start-up.
extern BOOL g_fullAccess;

// The main window's state and its window.
extern _MAINWINDOW g_mainWindow;
extern HWND g_hMainWnd;

}  // namespace larkon
