// Memory that ends right before a no-access page (with one before its first page
// too), for tests and the fuzzing harness: a read or write one byte past either
// end faults at once instead of touching a neighbour.
#pragma once

#include <windows.h>

namespace testutil {

// Null when there is no memory (or too many blocks are alive at once). A block
// GuardFree does not know goes back to the process heap, so GuardFree can stand
// in for HeapFree.
void* GuardAlloc(SIZE_T bytes);
void GuardFree(void* block);
// Which no-access page of a live block an address lies in: 1 the one after its
// bytes, -1 the one before, 0 neither.
int GuardPageOf(ULONG_PTR address);

}  // namespace testutil
