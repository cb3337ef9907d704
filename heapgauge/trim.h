// Emptying the working sets of all processes: one pass over a process
// snapshot, run on a thread of its own, at most one at a time.
#pragma once

#include <windows.h>

namespace heapgauge {

// The system calls of a trim, replaceable for tests.
struct TRIM_ENV {
  // Calls `each` for every process of a fresh snapshot; FALSE when no snapshot
  // could be taken.
  BOOL (*forEachProcess)(void (*each)(DWORD pid, void* context), void* context);
  HANDLE(WINAPI* openProcess)(DWORD access, BOOL inherit, DWORD pid);
  BOOL(WINAPI* setWorkingSetSize)(HANDLE process, SIZE_T minimum, SIZE_T maximum);
  BOOL(WINAPI* closeHandle)(HANDLE object);
};
const TRIM_ENV& RealTrimEnv();

// One pass: every process but the idle process (PID 0, told by its PID: under
// Wine the snapshot has none and its first entry is a real process) is opened
// to set quotas and its working set emptied; one that cannot be opened is
// skipped. Every handle opened is closed. Returns how many were emptied.
DWORD TrimWorkingSets(const TRIM_ENV& env);

// Starts a pass on a thread of its own unless one is running. The starter
// claims the running flag before the thread exists, so two requests at the
// same moment start one pass. FALSE when one was running or the thread could
// not be started (the flag is given back then).
BOOL StartTrim();
BOOL IsTrimRunning();
// Waits up to timeoutMs for a running pass to end (at exit); TRUE when none runs.
BOOL WaitForTrim(DWORD timeoutMs);

}  // namespace heapgauge
