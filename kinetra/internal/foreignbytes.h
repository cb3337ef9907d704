// Buffers for bytes the library reads but did not write: taken from the process
// heap, or from the test seam's allocator when one is set, so that a harness can
// put each such buffer right before a no-access page.
#pragma once

#include <windows.h>

#include <cstring>

#include "kinetra/testseams.h"

namespace kinetra {

// Null when there is no memory. Cleared when asked (as HEAP_ZERO_MEMORY would).
inline void* AllocForeignBytes(SIZE_T bytes, bool zero = false) {
  auto alloc = GetTestSeams()->foreignAlloc;
  if (!alloc) return HeapAlloc(GetProcessHeap(), zero ? HEAP_ZERO_MEMORY : 0, bytes);
  void* block = alloc(bytes);
  if (block && zero) memset(block, 0, bytes);
  return block;
}

inline void FreeForeignBytes(void* block) {
  if (!block) return;
  auto release = GetTestSeams()->foreignFree;
  if (release)
    release(block);
  else
    HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace kinetra
