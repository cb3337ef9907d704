#include "larkon/shell/twin.h"

namespace larkon {

BOOL IsRunningUnderWow64() {
  // Bound by name: systems before XP SP2 have no such call, and those are 32-bit.
  using PFN_IsWow64Process = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto isWow64 = reinterpret_cast<PFN_IsWow64Process>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
  BOOL wow64 = FALSE;
  return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

BOOL StartTwinAndWait(const wchar_t* arguments, DWORD* exitCode, PFN_ExitCodeOf exitCodeOf) {
  // "larkon64.exe <arguments>", cut to 512 characters as the command line is.
  wchar_t cmd[512];
  size_t at = 0;
  auto put = [&](const wchar_t* text) {
    for (; text && *text && at + 1 < 512; ++text) cmd[at++] = *text;
  };
  put(kTwinFileName);
  put(L" ");
  put(arguments);
  cmd[at] = L'\0';
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return FALSE;
  // A twin whose end or exit code cannot be learnt did not succeed for all this
  // program knows: the failure's code goes on, never 0.
  DWORD code = 0;
  if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 || !exitCodeOf(pi.hProcess, &code)) {
    code = GetLastError();
    if (code == 0) code = ERROR_GEN_FAILURE;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  *exitCode = code;
  return TRUE;
}

}  // namespace larkon
