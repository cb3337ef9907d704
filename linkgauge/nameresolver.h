// The process-wide store of host names by family and address. Lookups run on
// threads of their own (a few at a time) and write only into this store, so
// that no endpoint object or list is touched after it may have been freed.
#pragma once

#include <windows.h>

#include <cstddef>

namespace linkgauge {

enum NAMESTATE { kNameUnasked, kNamePending, kNameResolved, kNameFailed };

// At most this many lookups run at once.
constexpr LONG kMostLookups = 6;

// The state of the address's name; with `ask`, an address not asked yet is
// asked when a lookup slot is free (else it stays unasked for a later call).
// A resolved name is copied into `name` (cch characters, terminated).
NAMESTATE QueryHostName(int family, const BYTE* address, bool ask, wchar_t* name, size_t cch);

// Copies a looked-up name: at most 127 characters of the `cch` given, stopping
// at the first zero, always terminated. The number of characters copied.
size_t CopyHostName(wchar_t* out, const wchar_t* looked, size_t cch);

}  // namespace linkgauge
