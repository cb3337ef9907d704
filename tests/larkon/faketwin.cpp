// Stands in for another program of the suite in tests.
// As the 64-bit twin (relaunch tests): writes its command line to the file named
// by LK_TWIN_LOG and exits with the code in LK_TWIN_EXIT.
// As the main program a launcher starts (LK_FAKE_MAIN_LOG set): appends one line
// with its command line to that file, signals the named event LK_FAKE_MAIN_STARTED
// and runs until the named event LK_FAKE_MAIN_RELEASE is set (two minutes at most,
// so a failed test leaves nothing running).
#include <windows.h>

#include <cwchar>

namespace {

void WriteText(HANDLE f, const wchar_t* text) {
  DWORD written;
  WriteFile(f, text, DWORD(wcslen(text) * sizeof(wchar_t)), &written, nullptr);
}

int FakeMain(const wchar_t* log) {
  HANDLE f = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    WriteText(f, GetCommandLineW());
    WriteText(f, L"\n");
    CloseHandle(f);
  }
  wchar_t name[MAX_PATH];
  if (GetEnvironmentVariableW(L"LK_FAKE_MAIN_STARTED", name, MAX_PATH)) {
    if (HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, name)) {
      SetEvent(started);
      CloseHandle(started);
    }
  }
  if (GetEnvironmentVariableW(L"LK_FAKE_MAIN_RELEASE", name, MAX_PATH)) {
    if (HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, name)) {
      WaitForSingleObject(release, 120000);
      CloseHandle(release);
    }
  }
  return 0;
}

}  // namespace

int wmain() {
  wchar_t path[MAX_PATH], code[16] = L"0";
  if (GetEnvironmentVariableW(L"LK_FAKE_MAIN_LOG", path, MAX_PATH)) return FakeMain(path);
  if (GetEnvironmentVariableW(L"LK_TWIN_LOG", path, MAX_PATH)) {
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      WriteText(f, GetCommandLineW());
      CloseHandle(f);
    }
  }
  GetEnvironmentVariableW(L"LK_TWIN_EXIT", code, 16);
  return int(wcstoul(code, nullptr, 10));
}
