#include "quarl/base/namedmutex.h"

namespace quarl::base {

HANDLE CreateNamedMutex(const wchar_t* name, BOOL initiallyOwned, BOOL* existed) {
  HANDLE h = CreateMutexW(nullptr, initiallyOwned, name);
  const DWORD error = GetLastError();
  // A copy started elevated creates its mutex with rights that a normal start
  // cannot open: the open is refused, yet the copy runs.
  if (existed) *existed = h ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
  SetLastError(h ? 0 : error);
  return h;
}

BOOL NamedMutexExists(const wchar_t* name) {
  BOOL existed = FALSE;
  HANDLE h = CreateNamedMutex(name, TRUE, &existed);
  if (h) CloseHandle(h);
  return existed;
}

}  // namespace quarl::base
