// Replacements for the system calls of the system counters, for tests only: no
// header a program includes pulls this one in. A program that compiles its own
// copy of the counters has its own copy of these seams.
//
// The same rule as the library's other seams: null means the system's call, and
// the counters read the seam at every call, so setting or clearing it applies to
// objects that already exist.
#pragma once

#include "kinetra/sysperfinfo.h"

namespace kinetra {

// Each returns the previous replacement (null: none).
KN_SYSPERF_API SYSPERF_QUERY_FN SetSysPerfQueryOverride(SYSPERF_QUERY_FN fn);
KN_SYSPERF_API SYSPERF_POWER_FN SetSysPerfPowerOverride(SYSPERF_POWER_FN fn);

}  // namespace kinetra
