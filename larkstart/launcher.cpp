#include "larkstart/launcher.h"

#include <shlwapi.h>

namespace larkstart {

namespace {

// The launcher's folder with a backslash; empty when its path is unknown or
// does not fit.
wchar_t g_folder[MAX_PATH + 1];

BOOL FindOwnFolder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return FALSE;  // a cut path names another folder
  path[n] = 0;
  wchar_t* name = wcsrchr(path, L'\\');
  if (!name) return FALSE;
  name[1] = 0;
  lstrcpynW(g_folder, path, MAX_PATH + 1);
  return TRUE;
}

BOOL KeyDown(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

// Started on a key press: nothing when the main program runs (it reacts to the
// same keys itself and comes to the front).
void LaunchUnlessRunning() {
  if (!MainProgramRunning()) StartMainProgramAndWait();
}

int RunResident() {
  HANDLE resident = CreateMutexW(nullptr, TRUE, kResidentMutex);
  const DWORD error = GetLastError();
  if (CreateResultMeansRunning(resident, error)) return kExitAlreadyRunning;

  MSG msg;
  if (RegisterHotKey(nullptr, kHotKeyId, MOD_ALT | MOD_CONTROL, VK_F11)) {
    // No timer and no window: the thread sleeps in GetMessage until a key press.
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
      if (msg.message != WM_HOTKEY || msg.wParam != WPARAM(kHotKeyId)) continue;
      if (!ReadLaunchOption(HKEY_CURRENT_USER)) continue;
      LaunchUnlessRunning();
      // Presses made while the main program ran are dropped; a quit request is not.
      while (PeekMessageW(&msg, nullptr, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) {
      }
    }
    UnregisterHotKey(nullptr, kHotKeyId);
    return 0;
  }
  // Another program owns the combination: watch the keys themselves.
  for (;;) {
    if (KeyDown(VK_MENU) && KeyDown(VK_LCONTROL) && KeyDown(VK_F11) && ReadLaunchOption(HKEY_CURRENT_USER))
      LaunchUnlessRunning();
    Sleep(kPollInterval);
  }
}

}  // namespace

BOOL IsResidentCommandLine(const wchar_t* arguments) {
  return arguments && PathMatchSpecW(arguments, L"*spawn*");
}

BOOL ReadLaunchOption(HKEY currentUser) {
  HKEY key;
  if (RegOpenKeyExW(currentUser, kOptionKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return FALSE;
  DWORD value = 0, type = 0, size = sizeof value;
  const LONG r = RegQueryValueExW(key, kOptionValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value != 0;
}

BOOL OpenResultMeansRunning(HANDLE opened, DWORD error) { return opened != nullptr || error != ERROR_FILE_NOT_FOUND; }

BOOL CreateResultMeansRunning(HANDLE created, DWORD error) {
  return created == nullptr || error == ERROR_ALREADY_EXISTS;
}

BOOL MainProgramRunning() {
  HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, kMainProgramMutex);
  const DWORD error = GetLastError();
  if (h) CloseHandle(h);
  return OpenResultMeansRunning(h, error);
}

BOOL StartMainProgramAndWait() {
  // The launcher waits, possibly for hours: it gives its memory back first.
  SetProcessWorkingSetSize(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
  SetProcessWorkingSetSize(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
  wchar_t program[MAX_PATH + 1];
  if (!g_folder[0] || lstrlenW(g_folder) + lstrlenW(kMainProgramFile) > MAX_PATH) return FALSE;
  lstrcpyW(program, g_folder);
  lstrcatW(program, kMainProgramFile);
  wchar_t commandLine[2] = L"";  // the system may write into it
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return FALSE;
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return TRUE;
}

int LauncherMain(const wchar_t* arguments) {
  CreateMutexW(nullptr, TRUE, kLauncherMutex);  // held until the process ends
  if (FindOwnFolder()) SetCurrentDirectoryW(g_folder);
  if (IsResidentCommandLine(arguments)) return RunResident();
  StartMainProgramAndWait();
  return 0;
}

}  // namespace larkstart
