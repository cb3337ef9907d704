// The main program's life after start-up: the main window's thread, the refresh
// worker that drives every refresh cycle, and the orderly end of both.
#pragma once

#include <windows.h>

namespace larkon {

struct _MAINWINDOW;

// Runs the main window on its own thread and pumps this thread's messages until
// that thread ends; then stops the refresh worker and waits for it. Returns the
// program's exit code: 0 after a normal end; the fatal-error code (713), after
// the report, when the window, its thread or the refresh worker could not be
// made (the report itself ends the process outside tests).
DWORD RunMainWindow(int showCommand);

// Starts the refresh worker for the main window (the last step of its set-up);
// when it cannot, reports it and has the window's thread end with the
// fatal-error code.
BOOL StartRefreshWorker(_MAINWINDOW* state);
DWORD WINAPI RefreshWorker(LPVOID state);
// How long the worker waits after a cycle that took `elapsed` ms: the rest of
// the interval (100 ms for 0) counted from the cycle's start, none when the cycle
// took longer.
DWORD RefreshWaitMs(DWORD interval, DWORD elapsed);

}  // namespace larkon
