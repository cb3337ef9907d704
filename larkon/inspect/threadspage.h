// The Threads page of the properties window: the process's threads with their
// CPU usage and start address, three panels on the selected thread (its
// figures and times, where it started and its last error, its top-level
// windows), and the actions on a thread and on its windows.
#pragma once

#include <windows.h>

#include <vector>

#include "larkon/inspect/propertieswindow.h"
#include "larkon/inspect/threadsrules.h"

namespace larkon {

// Rebuilds the rows and panels from the last reading of the thread list.
constexpr UINT WM_THREADS_REFRESH = WM_USER + 257;
// Reads the thread list and refreshes: 250 ms after the start, then at the main
// window's refresh interval while the page is shown.
constexpr UINT_PTR kThreadsTimer = 4000;
constexpr UINT kThreadsFirstTickMs = 250;

INT_PTR CALLBACK ThreadsPageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Reads the thread list and refreshes at once (what a tick of the shown page
// does).
void RefreshThreadsPage(HWND dlg);
// How many refreshes have run on the page so far.
int ThreadsPageRefreshes(HWND dlg);

// What tests replace; every member may be null (the real behaviour).
struct THREADSPAGE_SEAMS {
  // The threads of the process in place of the system's thread list: false
  // when they cannot be read.
  BOOL (*threadSource)(DWORD pid, std::vector<THREADVIEW>* threads);
  // The choice from a context menu in place of the user's: the command, 0 for
  // none. The menu is the caller's.
  UINT (*trackMenu)(HWND page, HMENU menu);
};
// Null restores the real behaviour.
void SetThreadsPageSeams(const THREADSPAGE_SEAMS* seams);

}  // namespace larkon
