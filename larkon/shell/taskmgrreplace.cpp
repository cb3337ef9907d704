#include "larkon/shell/taskmgrreplace.h"

#include <cwchar>

#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "resources/larkon_ids.h"

namespace larkon {

namespace {

DWORD RealModulePath(wchar_t* path, DWORD capacity) { return GetModuleFileNameW(nullptr, path, capacity); }

LONG RealOpenKey(HKEY root, const wchar_t* subKey, REGSAM access, HKEY* key) {
  return RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key, nullptr);
}

BOOL RealCreateProcess(const wchar_t* application, wchar_t* commandLine, PROCESS_INFORMATION* started) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  return CreateProcessW(application, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, started);
}

const REPLACEMENT_ENV kRealEnv = {RealModulePath, RealOpenKey, quarl::IsOSWindows2000, RealCreateProcess};
const REPLACEMENT_ENV* g_env = &kRealEnv;

// The longest quoted path Windows 2000 takes as the replacement value.
constexpr size_t kWindows2000QuotedLimit = 46;

BOOL ModulePath(wchar_t* path) {
  const DWORD n = g_env->modulePath(path, kModulePathChars + 1);
  if (n == 0 || n > kModulePathChars) {  // unknown, or cut at the capacity
    path[0] = 0;
    return FALSE;
  }
  path[n] = 0;
  return TRUE;
}

// A 32-bit copy on a 64-bit system writes the value the system reads, not its
// own redirected view (Windows 2000 does not know the flag).
REGSAM ReplacementAccess(REGSAM access) {
  if (quarl::IsProcessInWow64() && !g_env->isWindows2000()) access |= KEY_WOW64_64KEY;
  return access;
}

HKEY OpenReplacementKey(REGSAM access) {
  HKEY key = nullptr;
  if (g_env->openKey(HKEY_LOCAL_MACHINE, kReplacementKey, ReplacementAccess(access), &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

BOOL DeleteValue(HKEY key, const wchar_t* name) {
  const LONG r = RegDeleteValueW(key, name);
  if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) return TRUE;
  SetLastError(DWORD(r));
  return FALSE;
}

BOOL WriteString(HKEY key, const wchar_t* name, const wchar_t* text) {
  const LONG r = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                DWORD((lstrlenW(text) + 1) * sizeof(wchar_t)));
  if (r == ERROR_SUCCESS) return TRUE;
  SetLastError(DWORD(r));
  return FALSE;
}

void ShowStringWarning(UINT heading, UINT text) {
  // The language module's texts live in a ring shared by threads: copies.
  wchar_t headingText[256], bodyText[512];
  quarl::CopyW(headingText, 256, g_langModule.GetLangString(heading));
  quarl::CopyW(bodyText, 512, g_langModule.GetLangString(text));
  ShellUiEnv().showWarning(nullptr, headingText, bodyText, quarl::GetAppName());
}

}  // namespace

const REPLACEMENT_ENV& RealReplacementEnv() { return kRealEnv; }
void SetReplacementEnv(const REPLACEMENT_ENV* env) { g_env = env ? env : &kRealEnv; }

BOOL QuotedModulePath(wchar_t* quoted, size_t capacity) {
  wchar_t path[kModulePathChars + 1];
  const BOOL ok = ModulePath(path) &&
                  quarl::FormatW(quoted, capacity, wcschr(path, L' ') ? L"\"%s\"" : L"%s", path);
  if (!ok && capacity) quoted[0] = 0;
  return ok;
}

BOOL ProgramFolderFile(const wchar_t* file, wchar_t* path, size_t capacity) {
  wchar_t module[kModulePathChars + 1];
  BOOL ok = ModulePath(module);
  if (ok) {
    // Without a folder the name would be looked for in the current directory.
    wchar_t* name = wcsrchr(module, L'\\');
    if (name) name[1] = 0;
    ok = name && quarl::FormatW(path, capacity, L"%s%s", module, file);
  }
  if (!ok && capacity) path[0] = 0;
  return ok;
}

BOOL IsTaskManagerReplaced() {
  wchar_t quoted[kQuotedPathCapacity];
  if (!QuotedModulePath(quoted, kQuotedPathCapacity)) return FALSE;
  HKEY key = OpenReplacementKey(KEY_READ | KEY_WRITE);
  if (!key) return FALSE;
  // Room for every value this program writes, and a terminator the registry
  // does not promise; anything longer is not this program's.
  wchar_t stored[kQuotedPathCapacity + 1] = {};
  DWORD type = 0, size = DWORD(kQuotedPathCapacity * sizeof(wchar_t));
  const LONG r = RegQueryValueExW(key, kReplacementValue, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return FALSE;
  return CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, stored, -1, quoted, -1) == CSTR_EQUAL;
}

BOOL CanReadReplacementKey() {
  HKEY key = OpenReplacementKey(KEY_READ);
  if (!key) return FALSE;
  RegCloseKey(key);
  return TRUE;
}

BOOL CanWriteReplacementKey() {
  HKEY key = OpenReplacementKey(KEY_READ | KEY_WRITE);
  if (!key) return FALSE;
  RegCloseKey(key);
  return TRUE;
}

BOOL SetTaskManagerReplacement(BOOL enable) {
  wchar_t quoted[kQuotedPathCapacity];
  // A cut or unknown path would break every start of Task Manager: nothing is written.
  if (enable && !QuotedModulePath(quoted, kQuotedPathCapacity)) return FALSE;
  HKEY key = OpenReplacementKey(KEY_READ | KEY_WRITE);
  if (!key) return FALSE;
  BOOL ok;
  if (!enable) {
    ok = DeleteValue(key, kReplacementValue);
  } else if (g_env->isWindows2000() && wcslen(quoted) > kWindows2000QuotedLimit) {
    // Already said to the user; the value stays as it was.
    ShowStringWarning(IDS_REPLACE_WIN2000_HEADING, IDS_REPLACE_WIN2000_TEXT);
    ok = TRUE;
  } else {
    ok = WriteString(key, kReplacementValue, quoted);
  }
  const DWORD error = GetLastError();
  RegCloseKey(key);
  SetLastError(error);
  return ok;
}

BOOL RegisterLauncher(BOOL enable) {
  // Quoted: under a folder with spaces the logon start would otherwise run
  // whatever program the first word names.
  wchar_t launcher[kModulePathChars + 1];
  wchar_t line[kModulePathChars + 16];
  if (enable) {
    if (!ProgramFolderFile(kLauncherFile, launcher, kModulePathChars + 1) ||
        !quarl::FormatW(line, kModulePathChars + 16, L"\"%s\" spawn", launcher))
      return FALSE;
    // A launcher that runs already gives way to this one by itself.
    wchar_t startLine[kModulePathChars + 16];
    quarl::CopyW(startLine, kModulePathChars + 16, line);
    PROCESS_INFORMATION pi{};
    if (!g_env->createProcess(launcher, startLine, &pi)) return FALSE;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  HKEY key = nullptr;
  const LONG r = g_env->openKey(HKEY_CURRENT_USER, kRunKey, KEY_READ | KEY_WRITE, &key);
  if (r != ERROR_SUCCESS) {
    SetLastError(DWORD(r));
    return FALSE;
  }
  const BOOL ok = enable ? WriteString(key, kLauncherValue, line) : DeleteValue(key, kLauncherValue);
  const DWORD error = GetLastError();
  RegCloseKey(key);
  SetLastError(error);
  return ok;
}

void StartCompanion(const wchar_t* file) {
  // By full path: the search order would look in the current directory (the
  // system folder when started in Task Manager's place) and the PATH as well.
  wchar_t path[kModulePathChars + 1], line[kModulePathChars + 3];
  if (!ProgramFolderFile(file, path, kModulePathChars + 1) ||
      !quarl::FormatW(line, kModulePathChars + 3, L"\"%s\"", path))
    return;
  PROCESS_INFORMATION pi{};
  if (!g_env->createProcess(path, line, &pi)) return;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace larkon
