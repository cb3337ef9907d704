// Processor time of the resident launcher while it waits: once with its hot key
// registered (it should sleep in its message loop: about 0 ms) and once in the
// key watch it falls back to when another program owns Ctrl + Alt + F11 (this
// bench holds it then). Prints one "name: value" line per figure.
//
//   lk_launchbench64.exe [seconds]   (default 20 s per run)
//
// The launcher runs from a folder of its own without a main program beside it,
// so a key press could start nothing; no key is pressed, the option and the Run
// key are not touched, and each launcher is ended by its handle afterwards.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "bench/benchutil.h"
#include "bench/cputally.h"

namespace {

constexpr double kDefaultSpanS = 20.0;
constexpr DWORD kSettleMs = 1000;
constexpr DWORD kSampleMs = 500;

std::wstring ModuleFolder() {
  wchar_t self[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring LauncherName() { return sizeof(void*) == 8 ? L"larkstart64.exe" : L"larkstart.exe"; }

// Runs one resident launcher for the span and prints its processor time.
bool Measure(const std::wstring& launcher, const std::wstring& folder, const char* label, double spanS) {
  std::wstring line = L"\"" + launcher + L"\" spawn";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(launcher.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
    std::printf("%s: launcher did not start (%lu)\n", label, GetLastError());
    return false;
  }
  // Registered: it waits in its message loop; the watch never waits for input.
  WaitForInputIdle(pi.hProcess, kSettleMs);
  Sleep(kSettleMs);
  bool ok = false;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(pi.hProcess, &code);
  if (code != STILL_ACTIVE) {
    std::printf("%s: launcher ended at once with exit code %lu\n", label, code);
  } else {
    bench::Snapshot snap;
    bench::CpuTally tally;
    if (snap.Take() && tally.Sample(snap, pi.dwProcessId, true)) {
      const double start = bench::NowMs();
      while (bench::NowMs() - start < spanS * 1000.0) {
        Sleep(kSampleMs);
        if (!snap.Take() || !tally.Sample(snap, pi.dwProcessId, false)) break;
      }
      const double seconds = (bench::NowMs() - start) / 1000.0;
      std::printf("%s: %.1f ms cpu in %.1f s (%.3f ms/s), %lu threads\n", label, tally.Ms(), seconds,
                  tally.Ms() / seconds, tally.Threads());
      ok = true;
    }
  }
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const double spanS = argc > 1 ? _wtof(argv[1]) : kDefaultSpanS;
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring folder = std::wstring(tmp) + L"lk-launchbench\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring launcher = folder + LauncherName();
  if (!CopyFileW((ModuleFolder() + LauncherName()).c_str(), launcher.c_str(), FALSE)) {
    std::printf("no %ls beside the bench\n", LauncherName().c_str());
    return 1;
  }
  bool ok = Measure(launcher, folder, "hot key registered", spanS);
  if (RegisterHotKey(nullptr, 1, MOD_ALT | MOD_CONTROL, VK_F11)) {
    ok = Measure(launcher, folder, "key watch (hot key taken)", spanS) && ok;
    UnregisterHotKey(nullptr, 1);
  } else {
    std::printf("key watch: Ctrl + Alt + F11 is taken by another program already\n");
  }
  DeleteFileW(launcher.c_str());
  RemoveDirectoryW(folder.c_str());
  return ok ? 0 : 1;
}
