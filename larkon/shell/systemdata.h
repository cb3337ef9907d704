// The system-wide data the refresh worker renews every cycle.
#pragma once

namespace larkon {

// The process list's first pass.
void InitProcessList();
// One pass of the system-wide data (the process list first).
void RefreshSystemData();

}  // namespace larkon
