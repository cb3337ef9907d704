// What tests of the memory monitor replace: the system calls of a trim, the
// memory status and the millisecond clock the windows read. Programs include
// the public headers only.
#pragma once

#include <windows.h>

#include "heapgauge/memfigures.h"
#include "heapgauge/trim.h"

namespace heapgauge {

// Each setter takes null for the system's own and applies to every later call.
void SetTrimEnv(const TRIM_ENV* env);
PFN_MemoryStatus SetMemoryStatusSource(PFN_MemoryStatus fn);
using PFN_Ticks = DWORD(WINAPI*)();
PFN_Ticks SetTickSource(PFN_Ticks fn);

}  // namespace heapgauge
