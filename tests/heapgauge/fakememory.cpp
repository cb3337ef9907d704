#include "tests/heapgauge/fakememory.h"

namespace testutil {

MEMORYSTATUSEX g_fakeMemory;
bool g_fakeMemoryFails;

BOOL WINAPI FakeMemoryStatus(LPMEMORYSTATUSEX status) {
  if (g_fakeMemoryFails || !status || status->dwLength != sizeof *status) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *status = g_fakeMemory;
  return TRUE;
}

FakeMemory::FakeMemory(ULONGLONG totalGiB) {
  g_fakeMemory = MEMORYSTATUSEX();
  g_fakeMemory.dwLength = sizeof g_fakeMemory;
  g_fakeMemory.ullTotalPhys = totalGiB * kGiB;
  g_fakeMemory.ullAvailPhys = totalGiB * kGiB / 8 * 3;
  g_fakeMemory.ullTotalPageFile = totalGiB * kGiB / 2 * 3;
  g_fakeMemory.ullAvailPageFile = totalGiB * kGiB / 8 * 7;
  g_fakeMemoryFails = false;
}

FakeMemory::~FakeMemory() { g_fakeMemory = MEMORYSTATUSEX(); }

}  // namespace testutil
