#include "tests/common/guardpage.h"

namespace testutil {
namespace {

struct GuardBlock {
  void* user;
  BYTE* base;  // the reservation: no-access page, committed pages, no-access page
  BYTE* after;
};

// A fixed table, so that a fault handler can look blocks up without the heap.
constexpr int kMaxBlocks = 64;
GuardBlock g_blocks[kMaxBlocks];

SIZE_T PageSize() {
  static SIZE_T page = [] {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return SIZE_T(si.dwPageSize);
  }();
  return page;
}

}  // namespace

void* GuardAlloc(SIZE_T bytes) {
  const SIZE_T page = PageSize();
  const SIZE_T pages = bytes ? (bytes + page - 1) / page : 1;
  BYTE* base = static_cast<BYTE*>(VirtualAlloc(nullptr, (pages + 2) * page, MEM_RESERVE, PAGE_NOACCESS));
  if (!base) return nullptr;
  if (!VirtualAlloc(base + page, pages * page, MEM_COMMIT, PAGE_READWRITE)) {
    VirtualFree(base, 0, MEM_RELEASE);
    return nullptr;
  }
  for (GuardBlock& b : g_blocks) {
    if (b.user) continue;
    b.base = base;
    b.after = base + page + pages * page;
    b.user = b.after - bytes;
    return b.user;
  }
  VirtualFree(base, 0, MEM_RELEASE);
  return nullptr;
}

void GuardFree(void* block) {
  if (!block) return;
  for (GuardBlock& b : g_blocks) {
    if (b.user != block) continue;
    VirtualFree(b.base, 0, MEM_RELEASE);
    b = {};
    return;
  }
  HeapFree(GetProcessHeap(), 0, block);
}

int GuardPageOf(ULONG_PTR address) {
  const SIZE_T page = PageSize();
  for (const GuardBlock& b : g_blocks) {
    if (!b.user) continue;
    if (address - ULONG_PTR(b.after) < page) return 1;
    if (address - ULONG_PTR(b.base) < page) return -1;
  }
  return 0;
}

}  // namespace testutil
