// Start-up steps whose subsystems are not part of the program yet. Each keeps
// its place in the start-up order and is replaced when its subsystem lands.
#pragma once

#include <windows.h>

namespace larkon {

// The launcher's registration (resident hot-key starter).
void RegisterLauncher(BOOL launchOnCtrlAltF11);

}  // namespace larkon
