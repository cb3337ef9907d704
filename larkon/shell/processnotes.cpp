#include "larkon/shell/processnotes.h"

#include <vector>

#include "larkon/shell/panelrules.h"
#include "quarl/base/strfmt.h"

namespace larkon {

BOOL ReadNote(const wchar_t* imageName, wchar_t* buf, size_t cch) {
  if (!buf || !cch) return FALSE;
  buf[0] = 0;
  if (!imageName || !*imageName) return FALSE;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kNotesKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return FALSE;
  DWORD type = 0, bytes = 0;
  LONG status = RegQueryValueExW(key, imageName, nullptr, &type, nullptr, &bytes);
  BOOL found = FALSE;
  if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // The whole value, however long, with room for a terminator it may lack.
    std::vector<wchar_t> value(bytes / sizeof(wchar_t) + 2, 0);
    DWORD got = DWORD((value.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key, imageName, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) ==
        ERROR_SUCCESS) {
      value[got / sizeof(wchar_t)] = 0;
      quarl::CopyW(buf, cch, value.data());
      found = TRUE;
    }
  }
  RegCloseKey(key);
  return found;
}

LONG WriteNote(const wchar_t* imageName, const wchar_t* text) {
  if (!imageName || !*imageName) return ERROR_INVALID_PARAMETER;
  HKEY key;
  LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, kNotesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  if (!text || !*text) {
    status = RegDeleteValueW(key, imageName);
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  } else {
    const DWORD bytes = DWORD((wcslen(text) + 1) * sizeof(wchar_t));  // with its terminator
    status = RegSetValueExW(key, imageName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
  }
  RegCloseKey(key);
  return status;
}

void LoadNoteIntoEdit(HWND edit, const wchar_t* imageName) {
  if (!edit) return;
  wchar_t note[kNoteChars + 1];
  ReadNote(imageName, note, kNoteChars + 1);
  SetWindowTextW(edit, note);
  SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
}

BOOL SaveEditedNote(HWND edit, const wchar_t* imageName) {
  if (!edit || !SendMessageW(edit, EM_GETMODIFY, 0, 0)) return FALSE;
  wchar_t note[kNoteChars + 1] = L"";
  GetWindowTextW(edit, note, kNoteChars + 1);
  const BOOL stored = WriteNote(imageName, note) == ERROR_SUCCESS;
  if (stored || !imageName || !*imageName) SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
  return stored;
}

void TakeStoredNote(HWND edit, const wchar_t* shownName, const wchar_t* storedName, const wchar_t* text) {
  if (!edit || !shownName || !*shownName || !storedName) return;
  if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, shownName, -1, storedName, -1) != CSTR_EQUAL) return;
  SetWindowTextW(edit, text ? text : L"");
  SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
}

}  // namespace larkon
