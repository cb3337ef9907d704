// The memory monitor's life from its entry point: twin, identity, second copy,
// elevation, language, counters, graph, optimizer and the window thread.
#pragma once

#include <windows.h>

namespace heapgauge {

// What the elevation step asks of the system, replaceable for tests.
struct ELEVATION_ENV {
  BOOL (*isVistaOrLater)();
  BOOL (*enableDebugPrivilege)();
  BOOL (*isElevated)();
  BOOL (*requestElevation)();  // the stored "RequestElevation"
  BOOL (*launchElevated)();
};
const ELEVATION_ENV& RealElevationEnv();

// Enables the debug privilege and, when it is missing on Vista and later and
// elevation is asked for, starts an elevated copy, unless this copy is elevated
// already. TRUE when a copy was started (this one then ends with 0).
// *limitedAccess: Vista or later without the privilege.
BOOL RestartElevatedIfAsked(const ELEVATION_ENV& env, BOOL* limitedAccess);

// The whole program; returns its exit code.
int RunHeapGauge(HINSTANCE instance, const wchar_t* commandLine);

}  // namespace heapgauge
