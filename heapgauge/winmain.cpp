// Entry point of the memory monitor.
#include <windows.h>

#include "heapgauge/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  return heapgauge::RunHeapGauge(instance, GetCommandLineW());
}
