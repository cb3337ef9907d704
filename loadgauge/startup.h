// The performance monitor's life from its entry point: twin, identity, second
// copy, language, counters, I/O graph and the window thread.
#pragma once

#include <windows.h>

namespace loadgauge {

// The whole program; returns its exit code.
int RunLoadGauge(HINSTANCE instance, const wchar_t* commandLine);

}  // namespace loadgauge
