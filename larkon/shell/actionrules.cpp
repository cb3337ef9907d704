#include "larkon/shell/actionrules.h"

#include <cwchar>

#include "quarl/base/strfmt.h"
#include "resources/larkon_ids.h"

namespace larkon {

const SYSTEMCOMMAND* FindSystemCommand(UINT command) {
  static const SYSTEMCOMMAND kCommands[] = {
      {IDM_POWEROFF, IDS_ASK_POWEROFF, EWX_SHUTDOWN | EWX_POWEROFF},
      {IDM_REBOOT, IDS_ASK_REBOOT, EWX_SHUTDOWN | EWX_REBOOT},
      {IDM_LOGOFF, IDS_ASK_LOGOFF, EWX_LOGOFF},
  };
  for (const SYSTEMCOMMAND& c : kCommands)
    if (c.command == command) return &c;
  return nullptr;
}

RESTARTLINE CheckRestartLine(const wchar_t* line, size_t capacity, DWORD pid, DWORD self) {
  if (pid == self) return RESTARTLINE::Self;
  const size_t n = line ? wcsnlen(line, capacity) : 0;
  // Only blanks is no command either.
  size_t first = 0;
  while (first < n && (line[first] == L' ' || line[first] == L'\t')) ++first;
  if (first == n) return RESTARTLINE::Empty;
  if (n + 1 >= capacity) return RESTARTLINE::Cut;
  return RESTARTLINE::Usable;
}

BOOL ContainingFolder(const wchar_t* path, wchar_t* buf, size_t cch) {
  if (!path || !buf || !cch) return FALSE;
  const wchar_t* last = wcsrchr(path, L'\\');
  const wchar_t* slash = wcsrchr(path, L'/');
  if (slash && (!last || slash > last)) last = slash;
  if (!last || last == path) return FALSE;
  size_t length = size_t(last - path);
  // "C:\x.exe" lies in "C:\", not in the drive-relative "C:".
  if (length == 2 && path[1] == L':') length = 3;
  return quarl::CopyNW(buf, cch, path, length) ? TRUE : FALSE;
}

}  // namespace larkon
