// Autostart: the value in the current user's Run key that starts this program
// file with "/autostart".
#include <windows.h>

#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"

namespace quarl {

static const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

static void BuildAutostartText(wchar_t* text, size_t cch) {
  wchar_t path[1025] = L"";
  GetModuleFileNameW(nullptr, path, 1024);
  path[1024] = 0;
  FormatW(text, cch, L"\"%s\" /autostart", path);
}

BOOL GetAutostartEntry(const wchar_t* valueName) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return FALSE;
  // Whatever type the value has, the buffer is zeroed and its last character is
  // never filled, so the comparison below always sees a terminated text.
  wchar_t stored[1024] = {};
  DWORD cb = sizeof stored - sizeof(wchar_t);
  LONG rc = RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &cb);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return FALSE;
  wchar_t expected[1100];
  BuildAutostartText(expected, 1100);
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, stored, -1, expected, -1) == CSTR_EQUAL;
}

BOOL SetAutostartEntry(const wchar_t* valueName, BOOL enable) {
  HKEY key;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr);
  if (rc == ERROR_SUCCESS) {
    if (enable) {
      wchar_t text[1100];
      BuildAutostartText(text, 1100);
      rc = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          DWORD((lstrlenW(text) + 1) * sizeof(wchar_t)));
    } else {
      rc = RegDeleteValueW(key, valueName);
      if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;  // already off
    }
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) {
    SetLastError(DWORD(rc));
    return FALSE;
  }
  return TRUE;
}

}  // namespace quarl
