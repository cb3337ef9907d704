#include "quarl/base/errornames.h"

namespace quarl::base {
namespace {

const ERRORNAME kNames[] = {
#include "quarl/base/errornames_table.inc"
};

constexpr size_t kCount = sizeof kNames / sizeof kNames[0];

}  // namespace

const wchar_t* FindErrorName(DWORD code) {
  size_t lo = 0, hi = kCount;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (kNames[mid].code < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < kCount && kNames[lo].code == code ? kNames[lo].name : nullptr;
}

const ERRORNAME* ErrorNameTable(size_t* count) {
  if (count) *count = kCount;
  return kNames;
}

}  // namespace quarl::base
