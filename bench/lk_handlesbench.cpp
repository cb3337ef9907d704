// The Handles page of the properties window over a child holding 100 and then
// 10,000 handles: the page thread's processor time and the wall time of one
// steady refresh (nothing changed since the last), averaged over many ticks,
// first with the named handles only (the default) and then with the unnamed
// ones shown too. A refresh linear in the handles costs the larger child about
// its share over the fixed cost of reading the system's table, and no more.
//
//   lk_handlesbench64.exe [ticks]   (default 40)
//
// The child is this program again ("--hold <count> <event name>"): a quarter of
// its handles each unnamed events, named mutexes, named events and handles of
// one temporary file. Needs a display. Uses an option key of its own and
// deletes it at the end.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "larkon/inspect/handleviews.h"
#include "larkon/inspect/propertieswindow.h"
#include "larkon/shell/programstate.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"

namespace {

constexpr UINT kPageTimer = 4000;  // the page's refresh timer

std::wstring SelfPath() {
  wchar_t self[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return self;
}

std::wstring SelfDir() {
  std::wstring dir = SelfPath();
  dir.resize(dir.rfind(L'\\') + 1);
  return dir;
}

int Hold(int count, const std::wstring& name) {
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, (name + L"-release").c_str());
  if (!ready || !release) return 2;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  HANDLE file = CreateFileW((std::wstring(temp) + name + L".tmp").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  for (int i = 1; i < count; ++i) {
    const std::wstring object = name + L"-" + std::to_wstring(i);
    HANDLE h = nullptr;
    switch (i % 4) {
      case 0:
        h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        break;
      case 1:
        h = CreateMutexW(nullptr, FALSE, object.c_str());
        break;
      case 2:
        h = CreateEventW(nullptr, TRUE, FALSE, object.c_str());
        break;
      default:
        DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &h, 0, FALSE, DUPLICATE_SAME_ACCESS);
        break;
    }
    if (!h) return 4;
  }
  SetEvent(ready);
  WaitForSingleObject(release, 30 * 60 * 1000);
  return 0;
}

struct CHILD {
  PROCESS_INFORMATION pi = {};
  HANDLE release = nullptr;
  bool Start(int count) {
    const std::wstring name = L"lk-handlesbench-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(count);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    release = CreateEventW(nullptr, TRUE, FALSE, (name + L"-release").c_str());
    std::wstring cmd = L"\"" + SelfPath() + L"\" --hold " + std::to_wstring(count) + L" " + name;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    HANDLE both[2] = {ready, pi.hProcess};
    const bool ok = WaitForMultipleObjects(2, both, FALSE, 120000) == WAIT_OBJECT_0;
    CloseHandle(ready);
    return ok;
  }
  void End() {
    SetEvent(release);
    if (pi.hProcess) {
      // Ended by its own handle should it not leave by itself.
      if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
    CloseHandle(release);
  }
};

double ThreadCpuMs() {
  FILETIME c, e, k, u;
  GetThreadTimes(GetCurrentThread(), &c, &e, &k, &u);
  const ULONGLONG t = ((ULONGLONG(k.dwHighDateTime) << 32) | k.dwLowDateTime) +
                      ((ULONGLONG(u.dwHighDateTime) << 32) | u.dwLowDateTime);
  return double(t) / 10000.0;
}

struct FIGURE {
  double cpuMs, wallMs;
  int rows;
};

// The page shown once (its first, full listing), a few ticks to settle, then
// the ticks measured, each as the page's timer gives it.
FIGURE Measure(HWND parent, DWORD pid, int ticks) {
  larkon::_PROPERTIESWINDOW record = {};
  record.module = quarl::GetStoredInstance();
  record.pid = pid;
  HWND page = larkon::g_langModule.LoadDialogParam(IDD_PROP_HANDLES, parent, larkon::HandlesPageProc,
                                                   reinterpret_cast<LPARAM>(&record));
  FIGURE f = {};
  if (!page) return f;
  ShowWindow(page, SW_SHOW);
  KillTimer(page, kPageTimer);  // the ticks below are the only ones
  for (int i = 0; i < 3; ++i) SendMessageW(page, WM_TIMER, kPageTimer, 0);
  const double cpu0 = ThreadCpuMs(), wall0 = bench::NowMs();
  for (int i = 0; i < ticks; ++i) SendMessageW(page, WM_TIMER, kPageTimer, 0);
  f.cpuMs = (ThreadCpuMs() - cpu0) / ticks;
  f.wallMs = (bench::NowMs() - wall0) / ticks;
  f.rows = ListView_GetItemCount(GetDlgItem(page, IDC_HV_LIST));
  DestroyWindow(page);
  delete record.handles;
  return f;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 3 && wcscmp(argv[1], L"--hold") == 0) return Hold(_wtoi(argv[2]), argv[3]);
  const int ticks = argc > 1 && _wtoi(argv[1]) > 0 ? _wtoi(argv[1]) : 40;
  const std::wstring dir = SelfDir();
  HMODULE module = LoadLibraryExW(
      (dir + (sizeof(void*) == 8 ? L"larkonmain64.dll" : L"larkonmain.dll")).c_str(), nullptr,
      LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    std::printf("no program library beside the bench\n");
    return 1;
  }
  InitCommonControls();
  quarl::SetStoredInstance(module);
  const std::wstring code = sizeof(void*) == 8 ? L"lk_handlesbench64" : L"lk_handlesbench32";
  quarl::SetAppCode(code.c_str());
  const std::wstring key = L"Software\\Quenby Software\\" + code;
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  if (!regOptions.Init(HKEY_CURRENT_USER, key.c_str())) return 1;
  larkon::g_langModule.Init(module, L"Larkspan", code.c_str(), 1033);
  quarl::SetCurrentLangID(1033);
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 500, nullptr, nullptr, nullptr,
                                nullptr);

  std::printf("%d-bit, %d ticks each, page thread per tick (processor / wall):\n", int(sizeof(void*) * 8), ticks);
  const int counts[] = {100, 10000};
  FIGURE named[2] = {}, all[2] = {};
  int result = 0;
  for (int c = 0; c < 2; ++c) {
    CHILD child;
    if (!child.Start(counts[c])) {
      std::printf("%d handles: the child did not start\n", counts[c]);
      child.End();
      result = 1;
      continue;
    }
    regOptions.SetOptionBOOL(L"ShowUnnamedHandles", FALSE);
    named[c] = Measure(parent, child.pi.dwProcessId, ticks);
    regOptions.SetOptionBOOL(L"ShowUnnamedHandles", TRUE);
    all[c] = Measure(parent, child.pi.dwProcessId, ticks);
    child.End();
    std::printf("%6d handles: named only %6d rows %7.2f / %7.2f ms; unnamed shown %6d rows %7.2f / %7.2f ms\n",
                counts[c], named[c].rows, named[c].cpuMs, named[c].wallMs, all[c].rows, all[c].cpuMs, all[c].wallMs);
  }
  if (named[0].wallMs > 0 && all[0].wallMs > 0)
    std::printf("10,000 against 100 (wall): named only %.1fx, unnamed shown %.1fx\n", named[1].wallMs / named[0].wallMs,
                all[1].wallMs / all[0].wallMs);
  DestroyWindow(parent);
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  return result;
}
