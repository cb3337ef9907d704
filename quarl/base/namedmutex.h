// Named mutexes that tell whether another copy holds them: the one place that
// decides this for every instance mutex of both runtimes.
#pragma once

#include <windows.h>

namespace quarl::base {

// Creates or opens a named mutex. *existed (when given) tells whether another
// holder had it already: ERROR_ALREADY_EXISTS, or a mutex that exists but that
// this process may not open (ERROR_ACCESS_DENIED: a copy running elevated, or
// under another user's rights), in which case the handle is null. The last error
// is 0 when a handle was obtained, else the creation's error.
HANDLE CreateNamedMutex(const wchar_t* name, BOOL initiallyOwned, BOOL* existed);

// Whether a mutex of that name exists at the moment, counting one this process
// may not open; leaves nothing behind when it did not exist.
BOOL NamedMutexExists(const wchar_t* name);

}  // namespace quarl::base
