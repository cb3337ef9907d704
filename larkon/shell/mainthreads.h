// The main program's life after start-up: the main window's thread, the refresh
// worker that drives every refresh cycle, and the orderly end of both.
#pragma once

#include <windows.h>

namespace larkon {

struct _MAINWINDOW;

// Runs the main window on its own thread and pumps this thread's messages until
// that thread ends; then stops the refresh worker and waits for it. Returns the
// main window thread's exit code.
DWORD RunMainWindow(int showCommand);

// Starts the refresh worker for the main window (the last step of its set-up).
BOOL StartRefreshWorker(_MAINWINDOW* state);
DWORD WINAPI RefreshWorker(LPVOID state);

}  // namespace larkon
