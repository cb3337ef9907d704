#include "larkon/shell/runrules.h"

#include "quarl/base/strfmt.h"

namespace larkon {

namespace {

constexpr DWORD kHistoryNameChars = 56;
constexpr DWORD kHistoryDataBytes = 1024;

BOOL IsSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

BOOL HistoryEntryText(const wchar_t* name, DWORD nameChars, DWORD type, const BYTE* data, DWORD bytes, wchar_t* out,
                      size_t cch) {
  if (!out || cch == 0) return FALSE;
  out[0] = 0;
  if (cch < 2) return FALSE;  // no room for one character: nothing to offer
  // Only the single-letter entries: "MRUList" gives the order, not a command.
  if (type != REG_SZ || !name || nameChars >= 2 || !data) return FALSE;
  size_t length = 0;
  const size_t chars = bytes / sizeof(wchar_t);
  // Unaligned reads: the bytes come as the registry gave them.
  for (; length < chars; ++length) {
    wchar_t c;
    CopyMemory(&c, data + length * sizeof(wchar_t), sizeof(c));
    if (!c) break;
  }
  if (length >= 2) {
    wchar_t c;
    CopyMemory(&c, data + (length - 2) * sizeof(wchar_t), sizeof(c));
    if (c == L'\\') length -= 2;
  }
  if (length == 0) return FALSE;
  if (length > cch - 1) length = cch - 1;
  CopyMemory(out, data, length * sizeof(wchar_t));
  out[length] = 0;
  return TRUE;
}

int ReadRunHistory(HKEY key, void (*add)(void* context, const wchar_t* text), void* context, int* mostRecent) {
  if (mostRecent) *mostRecent = -1;
  wchar_t names[26] = {};  // the single-letter names of the texts handed over, in order
  int count = 0;
  wchar_t order[32] = {};
  for (DWORD index = 0;; ++index) {
    wchar_t name[kHistoryNameChars + 1] = {};
    BYTE data[kHistoryDataBytes + 2] = {};
    // Room for a terminator the registry may add to a full-length text.
    DWORD nameChars = kHistoryNameChars, bytes = kHistoryDataBytes + 2, type = 0;
    const LONG r = RegEnumValueW(key, index, name, &nameChars, nullptr, &type, data, &bytes);
    if (r == ERROR_MORE_DATA) continue;  // one long value does not hide the rest
    if (r != ERROR_SUCCESS) break;
    if (bytes > kHistoryDataBytes) bytes = kHistoryDataBytes;
    if (type == REG_SZ && lstrcmpiW(name, L"MRUList") == 0) {
      HistoryEntryText(L"o", 1, type, data, bytes, order, 32);
      continue;
    }
    wchar_t text[kHistoryDataBytes / sizeof(wchar_t) + 1];
    if (!HistoryEntryText(name, nameChars, type, data, bytes, text, kHistoryDataBytes / sizeof(wchar_t) + 1))
      continue;
    add(context, text);
    if (count < 26) names[count] = name[0];
    ++count;
  }
  if (mostRecent && order[0])
    for (int i = 0; i < count && i < 26; ++i)
      if (names[i] == order[0]) *mostRecent = i;
  return count;
}

BOOL SplitRunCommand(const wchar_t* text, BOOL (*foundOnPath)(const wchar_t* file), wchar_t* file, size_t fileCch,
                     const wchar_t** parameters) {
  if (!file || fileCch == 0 || !parameters) return FALSE;
  file[0] = 0;
  *parameters = nullptr;
  if (!text) return FALSE;
  while (IsSpace(*text)) ++text;
  const wchar_t* end = nullptr;  // one past the program's part
  const wchar_t* from = text;
  size_t skipFront = 0, skipBack = 0;
  if (*text == L'"') {
    const wchar_t* close = text + 1;
    while (*close && *close != L'"') ++close;
    if (!*close) return FALSE;
    end = close + 1;
    skipFront = skipBack = 1;
  } else {
    for (const wchar_t* p = text; *p; ++p) {
      if (!IsSpace(*p)) continue;
      if (p - text < 1) continue;
      if (size_t(p - text) + 1 > fileCch) break;
      wchar_t candidate[MAX_PATH * 2];
      if (size_t(p - text) >= MAX_PATH * 2) break;
      quarl::CopyNW(candidate, MAX_PATH * 2, text, size_t(p - text));
      if (foundOnPath && foundOnPath(candidate)) {
        end = p;
        break;
      }
    }
    if (!end) {
      end = text;
      while (*end && !IsSpace(*end)) ++end;
    }
  }
  const wchar_t* rest = end;
  while (IsSpace(*rest)) ++rest;
  if (!*rest) return FALSE;
  const size_t length = size_t(end - from) - skipFront - skipBack;
  if (length == 0 || length + 1 > fileCch) return FALSE;
  quarl::CopyNW(file, fileCch, from + skipFront, length);
  *parameters = rest;
  return TRUE;
}

}  // namespace larkon
