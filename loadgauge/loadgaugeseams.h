// What tests of the performance monitor replace: the millisecond clock the
// graphs are fed by. Programs include the public headers only.
#pragma once

#include <windows.h>

namespace loadgauge {

// Null restores the system's clock; returns the clock in use before.
using PFN_Ticks = DWORD(WINAPI*)();
PFN_Ticks SetTickSource(PFN_Ticks fn);

}  // namespace loadgauge
