// Entry point of the performance monitor.
#include <windows.h>

#include "loadgauge/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  return loadgauge::RunLoadGauge(instance, GetCommandLineW());
}
