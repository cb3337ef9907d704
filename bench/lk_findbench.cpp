// The Find Handle or Module dialog over every process with 100 idle children of
// this bench running: the time from the search's start to its end, and how the
// main window (in this process, refreshing every 0.1 s meanwhile) answered
// throughout: the slowest reply to a message sent to it every 10 ms, and the
// refreshes it made while the search ran. Prints one "name: value" line per
// figure. Needs a display.
//
//   lk_findbench64.exe [runs]   (default 3; the text matches no object, so every
//                               process is searched through)
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "larkon/shell/finddialog.h"
#include "larkon/shell/mainthreads.h"
#include "larkon/shell/mainwindow.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/systemdata.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "quarl/regoptions.h"
#include "resources/larkon_ids.h"

namespace {

constexpr int kChildren = 100;
constexpr DWORD kRefreshMs = 100;
constexpr DWORD kWaitMs = 60000;
constexpr DWORD kPingMs = 10;

HANDLE g_refreshed, g_opened, g_ended;
volatile LONG g_refreshes;
HWND volatile g_dialog;

DWORD WINAPI MainThread(LPVOID) { return larkon::RunMainWindow(SW_SHOWNORMAL); }

// The main program's resources, loaded as data (as the churn bench does).
HMODULE LoadProgramResources() {
  wchar_t self[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self);
  dir.resize(dir.rfind(L'\\') + 1);
  const wchar_t* const names[] = {sizeof(void*) == 8 ? L"larkonmain64.dll" : L"larkonmain.dll",
                                  sizeof(void*) == 8 ? L"larkon64.exe" : L"Larkon.exe"};
  for (const wchar_t* name : names) {
    HMODULE module = LoadLibraryExW((dir + name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module && FindResourceW(module, MAKEINTRESOURCEW(IDD_FIND_OBJECT), RT_DIALOG)) return module;
    if (module) FreeLibrary(module);
  }
  return nullptr;
}

class Children {
 public:
  ~Children() {
    for (PROCESS_INFORMATION& p : procs_) {
      TerminateProcess(p.hProcess, 0);
      WaitForSingleObject(p.hProcess, 30000);
      CloseHandle(p.hProcess);
      CloseHandle(p.hThread);
    }
  }
  bool Start(int n) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (int i = 0; i < n; ++i) {
      std::wstring cmd = L"\"" + std::wstring(self) + L"\" --idle";
      STARTUPINFOW si = {};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi = {};
      if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
      procs_.push_back(pi);
    }
    return true;
  }

 private:
  std::vector<PROCESS_INFORMATION> procs_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && wcscmp(argv[1], L"--idle") == 0) {
    Sleep(INFINITE);
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 3;

  HMODULE module = LoadProgramResources();
  if (!module) {
    std::printf("error: the main program's resources were not found\n");
    return 1;
  }
  quarl::SetStoredInstance(module);
  const std::wstring code = sizeof(void*) == 8 ? L"lk_findbench64" : L"lk_findbench32";
  quarl::SetAppCode(code.c_str());
  const std::wstring key = L"Software\\Quenby Software\\" + code;
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  if (!regOptions.Init(HKEY_CURRENT_USER, key.c_str())) return 1;
  larkon::g_langModule.Init(module, L"Larkspan", code.c_str(), 1033);
  quarl::SetCurrentLangID(1033);
  regOptions.SetOptionDWORD(L"UpdateInterval", kRefreshMs);

  Children children;
  if (!children.Start(kChildren)) {
    std::printf("error: could not start %d children\n", kChildren);
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    return 1;
  }

  g_refreshed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_opened = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_ended = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  larkon::MAINWINDOW_ENV env = larkon::RealMainWindowEnv();
  env.refreshed = [] {
    InterlockedIncrement(&g_refreshes);
    SetEvent(g_refreshed);
  };
  larkon::FINDDIALOG_SEAMS seams = {};
  seams.opened = [](HWND dlg) {
    g_dialog = dlg;
    SetEvent(g_opened);
  };
  seams.searchEnded = [](HWND, BOOL) { SetEvent(g_ended); };
  larkon::SetFindDialogSeams(&seams);
  larkon::InitProcessList();
  if (!larkon::SetUpSystemGraphs(&larkon::g_sysPerf, &larkon::g_cpuGraph, &larkon::g_memGraph)) return 1;
  larkon::g_perfSource = kinetra::GetGlobalLoadGaugeSourcePtr();
  larkon::SetMainWindowEnv(&env);
  HANDLE thread = CreateThread(nullptr, 0, MainThread, nullptr, 0, nullptr);
  int status = 1;
  if (thread && WaitForSingleObject(g_refreshed, kWaitMs) == WAIT_OBJECT_0) {
    const HWND main = larkon::g_mainWindow.window;
    // Every child listed: a few refreshes after the last one started.
    for (int i = 0; i < 5; ++i) WaitForSingleObject(g_refreshed, kWaitMs);
    PostMessageW(main, WM_COMMAND, IDM_FIND_OBJECT, 0);
    if (WaitForSingleObject(g_opened, kWaitMs) == WAIT_OBJECT_0) {
      SetDlgItemTextW(g_dialog, IDC_FIND_TEXT, L"no object has this name at all");
      std::vector<double> spans, worst;
      std::vector<LONG> refreshes;
      for (int r = 0; r < runs; ++r) {
        ResetEvent(g_ended);
        const LONG before = g_refreshes;
        const double start = bench::NowMs();
        PostMessageW(g_dialog, WM_COMMAND, IDC_FIND_START, 0);
        double slowest = 0;
        while (WaitForSingleObject(g_ended, kPingMs) == WAIT_TIMEOUT) {
          const double sent = bench::NowMs();
          DWORD_PTR result;
          if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, kWaitMs, &result)) slowest = kWaitMs;
          slowest = std::max(slowest, bench::NowMs() - sent);
        }
        spans.push_back(bench::NowMs() - start);
        worst.push_back(slowest);
        refreshes.push_back(g_refreshes - before);
        // The dialog takes its last news before the next run.
        SendMessageW(g_dialog, WM_NULL, 0, 0);
      }
      wchar_t statusText[256] = L"";
      GetDlgItemTextW(g_dialog, IDC_FIND_STATUS, statusText, 256);
      std::sort(spans.begin(), spans.end());
      std::printf("children: %d\n", kChildren);
      std::printf("dialog status: %ls\n", statusText);
      std::printf("search ms (median of %d): %.0f\n", runs, spans[spans.size() / 2]);
      std::printf("search ms (slowest): %.0f\n", spans.back());
      std::printf("main window slowest reply ms: %.1f\n", *std::max_element(worst.begin(), worst.end()));
      std::printf("main window refreshes during the searches (at %lu ms): %ld in %.0f ms\n",
                  static_cast<unsigned long>(kRefreshMs),
                  [&] {
                    LONG n = 0;
                    for (LONG x : refreshes) n += x;
                    return n;
                  }(),
                  [&] {
                    double t = 0;
                    for (double x : spans) t += x;
                    return t;
                  }());
      SendMessageW(g_dialog, WM_COMMAND, IDCANCEL, 0);
      status = 0;
    }
    PostMessageW(main, WM_COMMAND, IDM_CLOSE, 0);
    WaitForSingleObject(thread, kWaitMs);
  }
  if (thread) CloseHandle(thread);
  larkon::SetMainWindowEnv(nullptr);
  larkon::SetFindDialogSeams(nullptr);
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  return status;
}
