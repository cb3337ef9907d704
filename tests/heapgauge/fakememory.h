// A memory status for the memory monitor's tests, in place of the system's.
#pragma once

#include <windows.h>

namespace testutil {

constexpr ULONGLONG kGiB = 1ull << 30;

extern MEMORYSTATUSEX g_fakeMemory;
extern bool g_fakeMemoryFails;

// Answers like GlobalMemoryStatusEx from g_fakeMemory: only a record whose
// length is set is filled.
BOOL WINAPI FakeMemoryStatus(LPMEMORYSTATUSEX status);

// Sets g_fakeMemory for its life: totalGiB of physical memory with three
// eighths available, a page file half as large again with 56/96 of it free.
struct FakeMemory {
  explicit FakeMemory(ULONGLONG totalGiB);
  ~FakeMemory();
};

}  // namespace testutil
