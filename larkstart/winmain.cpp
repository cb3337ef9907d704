#include <windows.h>

#include "larkstart/launcher.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) { return larkstart::LauncherMain(commandLine); }
