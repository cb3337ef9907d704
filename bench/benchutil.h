// Small pieces the benchmarks share.
#pragma once

#include <windows.h>

namespace bench {

// Milliseconds of the high-resolution counter.
inline double NowMs() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    return v;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Committed private memory of this process, from its address map: Wine's process
// counters (private usage, page-file usage) do not show heap growth.
inline ULONGLONG CommittedPrivate() {
  ULONGLONG total = 0;
  MEMORY_BASIC_INFORMATION m;
  BYTE* p = nullptr;
  while (VirtualQuery(p, &m, sizeof m) == sizeof m) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += m.RegionSize;
    BYTE* next = static_cast<BYTE*>(m.BaseAddress) + m.RegionSize;
    if (next <= p) break;
    p = next;
  }
  return total;
}

}  // namespace bench
