// Small handle and clock helpers shared inside the library.
#pragma once

#include <windows.h>

#include "kinetra/testseams.h"

namespace kinetra {

// Closes a handle and leaves the last error as it was, so that the reason of a
// failure survives the clean-up that follows it.
inline void CloseKeepingError(HANDLE h) {
  DWORD err = GetLastError();
  CloseHandle(h);
  SetLastError(err);
}

// Opens a process to query it; protected processes still give their times,
// token and counters to the limited right, so that is the fallback.
inline HANDLE OpenProcessForQuery(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!h) h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  return h;
}

// The millisecond clock of the library: the test seam's when one is set.
inline DWORD Ticks() {
  auto ticks = GetTestSeams()->ticks;
  return ticks ? ticks() : GetTickCount();
}

}  // namespace kinetra
