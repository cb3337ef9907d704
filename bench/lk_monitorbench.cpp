// Processor time per second of the monitors at their fastest refresh (0.1 s),
// once with the main window shown and once started hidden ("/autostart"), each
// for the given span; then, with the hidden copy running, how soon a second
// start brings its window forward. Prints one "name: value" line per figure.
//
//   lk_monitorbench64.exe [seconds] [program ...]   (default 15 s; heapgauge and
//                                                   loadgauge, those that are built)
//
// Each monitor stores its options when it closes. The bench sets what it needs
// before the start and afterwards puts every value of the option key back as
// it found it (a key that did not exist is removed again). It never touches the
// Run key.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "bench/cputally.h"

namespace {

constexpr double kDefaultSpanS = 15.0;
constexpr double kWarmUpMs = 3000.0;
constexpr DWORD kSampleMs = 250;
constexpr DWORD kWindowWaitMs = 60000;
constexpr DWORD kCloseWaitMs = 10000;
constexpr DWORD kFastestRateMs = 100;
constexpr int kSecondStarts = 5;

struct MONITOR {
  const wchar_t* code;      // option key and file name
  const wchar_t* fullName;  // main window title
};
const MONITOR kMonitors[] = {{L"heapgauge", L"Quenby HeapSentry"}, {L"loadgauge", L"Quenby LoadSentry"}};

using bench::NowMs;

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? char(c) : '?';
  return out;
}

std::wstring ModuleFolder() {
  wchar_t self[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// ---- the option key ------------------------------------------------------------

// The values of one key as they were, put back by Restore or the destructor; a
// key that did not exist is deleted again (subkeys of an option key are not
// expected, and left alone).
class KeySnapshot {
 public:
  explicit KeySnapshot(const std::wstring& path) : path_(path) {
    HKEY key;
    existed_ = RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (!existed_) return;
    for (DWORD i = 0;; ++i) {
      wchar_t name[512];
      BYTE data[4096];
      DWORD nameLen = 512, dataLen = sizeof data, type = 0;
      if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data, &dataLen) != ERROR_SUCCESS) break;
      values_.push_back({std::wstring(name, nameLen), type, std::vector<BYTE>(data, data + dataLen)});
    }
    RegCloseKey(key);
  }
  ~KeySnapshot() { Restore(); }
  KeySnapshot(const KeySnapshot&) = delete;
  KeySnapshot& operator=(const KeySnapshot&) = delete;

  bool Restore() {
    if (restored_) return true;
    restored_ = true;
    if (!existed_) {
      LONG rc = RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
      if (rc == ERROR_SUCCESS) rc = RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
      return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return false;
    std::vector<std::wstring> now;
    for (DWORD i = 0;; ++i) {
      wchar_t name[512];
      DWORD nameLen = 512;
      if (RegEnumValueW(key, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      now.emplace_back(name, nameLen);
    }
    bool ok = true;
    for (const std::wstring& name : now) {
      bool kept = false;
      for (const Value& v : values_) kept = kept || _wcsicmp(v.name.c_str(), name.c_str()) == 0;
      if (!kept) ok = RegDeleteValueW(key, name.c_str()) == ERROR_SUCCESS && ok;
    }
    for (const Value& v : values_)
      ok = RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(), DWORD(v.data.size())) == ERROR_SUCCESS && ok;
    RegCloseKey(key);
    return ok;
  }

 private:
  struct Value {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::wstring path_;
  bool existed_ = false;
  bool restored_ = false;
  std::vector<Value> values_;
};

void SetDword(const std::wstring& path, const wchar_t* name, DWORD value) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

using bench::CpuTally;
using bench::Snapshot;

// ---- one run ---------------------------------------------------------------------

struct FOUND {
  const wchar_t* title;
  DWORD pid;
  HWND window;
};

BOOL CALLBACK FindMain(HWND w, LPARAM lp) {
  auto f = reinterpret_cast<FOUND*>(lp);
  wchar_t title[128] = L"", cls[16] = L"";
  GetWindowTextW(w, title, 128);
  GetClassNameW(w, cls, 16);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  // The mini window has the same title; only the main window has a menu.
  if (pid == f->pid && wcscmp(title, f->title) == 0 && wcscmp(cls, L"#32770") == 0 && GetMenu(w)) {
    f->window = w;
    return FALSE;
  }
  return TRUE;
}

// A second start while the first copy runs hidden: the time from starting it to
// the first copy's window showing, and from the second copy's open request (its
// mutex) to that. The second copy must end with 183.
bool MeasureSecondStarts(const MONITOR& m, const std::wstring& exe, HWND main, const std::string& label) {
  const std::wstring mutexName = std::wstring(L"Quenby ") + m.code + L"/open";
  bool ok = true;
  for (int i = 0; i < kSecondStarts && ok; ++i) {
    ShowWindow(main, SW_HIDE);
    for (double t0 = NowMs(); IsWindowVisible(main) && NowMs() - t0 < 5000;) Sleep(1);
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    const double started = NowMs();
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, ModuleFolder().c_str(), &si, &pi)) {
      std::printf("%s second start: error: could not start\n", label.c_str());
      return false;
    }
    CloseHandle(pi.hThread);
    double requested = -1, shown = -1;
    while (shown < 0 && NowMs() - started < kWindowWaitMs) {
      if (requested < 0) {
        if (HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str())) {
          requested = NowMs();
          CloseHandle(h);
        }
      }
      if (IsWindowVisible(main)) shown = NowMs();
      else if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0 && !IsWindowVisible(main)) break;
    }
    DWORD code = 0;
    if (WaitForSingleObject(pi.hProcess, kWindowWaitMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    ok = shown >= 0 && code == 183;
    std::printf("%s second start %d: exit code %lu, shown after %.0f ms, %.0f ms after its request\n", label.c_str(),
                i + 1, code, shown >= 0 ? shown - started : -1.0,
                shown >= 0 && requested >= 0 ? shown - requested : -1.0);
  }
  return ok;
}

bool RunOne(const MONITOR& m, bool hidden, double spanS) {
  const std::wstring name = std::wstring(m.code) + L"64";
  const std::string label = Narrow(name) + (hidden ? " hidden" : " visible");
  const std::wstring exe = ModuleFolder() + name + L".exe";
  const std::wstring keyPath = std::wstring(L"Software\\Quenby Software\\") + m.code;
  KeySnapshot key(keyPath);
  DWORD lang = 0, size = sizeof lang;
  if (RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), L"LangID", RRF_RT_REG_DWORD, nullptr, &lang, &size) !=
          ERROR_SUCCESS ||
      lang == 0)
    SetDword(keyPath, L"LangID", 1033);  // no first-run language dialog
  SetDword(keyPath, L"RefreshRate", kFastestRateMs);
  SetDword(keyPath, L"OptAuto", 0);  // the memory optimizer samples, but never trims here

  std::wstring cmd = L"\"" + exe + L"\"" + (hidden ? L" /autostart" : L"");
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, ModuleFolder().c_str(), &si, &pi)) {
    std::printf("%s: error: could not start %s\n", label.c_str(), Narrow(exe).c_str());
    return false;
  }
  CloseHandle(pi.hThread);
  FOUND found = {m.fullName, pi.dwProcessId, nullptr};
  for (double t0 = NowMs(); !found.window && NowMs() - t0 < kWindowWaitMs;) {
    EnumWindows(FindMain, reinterpret_cast<LPARAM>(&found));
    if (!found.window && WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
  }
  bool ok = found.window != nullptr;
  if (!ok) std::printf("%s: error: no main window (exit code or still starting)\n", label.c_str());
  double t0 = NowMs();
  while (ok && NowMs() - t0 < kWarmUpMs) Sleep(100);
  Snapshot snap;
  CpuTally cpu;
  ok = ok && snap.Take() && cpu.Sample(snap, pi.dwProcessId, true);
  const double w0 = NowMs();
  double wallMs = 0;
  while (ok && wallMs < spanS * 1000.0) {
    Sleep(kSampleMs);
    ok = snap.Take() && cpu.Sample(snap, pi.dwProcessId, false);
    wallMs = NowMs() - w0;
  }
  if (ok) {
    std::printf("%s window shown: %s\n", label.c_str(), IsWindowVisible(found.window) ? "yes" : "no");
    std::printf("%s refresh ms: %lu\n", label.c_str(), kFastestRateMs);
    std::printf("%s threads: %lu\n", label.c_str(), cpu.Threads());
    std::printf("%s span s: %.1f\n", label.c_str(), wallMs / 1000.0);
    std::printf("%s cpu ms/s: %.2f\n", label.c_str(), cpu.Ms() * 1000.0 / wallMs);
  } else if (found.window) {
    std::printf("%s: error: the program left the process snapshot\n", label.c_str());
  }
  if (ok && hidden) ok = MeasureSecondStarts(m, exe, found.window, label);
  std::fflush(stdout);
  if (found.window) PostMessageW(found.window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(pi.hProcess, kCloseWaitMs) != WAIT_OBJECT_0) {
    std::printf("%s: did not close by itself; ended\n", label.c_str());
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, kCloseWaitMs);
    ok = false;
  }
  CloseHandle(pi.hProcess);
  if (!key.Restore()) {
    std::printf("%s: error: option key not restored\n", label.c_str());
    ok = false;
  }
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  double spanS = argc > 1 ? _wtof(argv[1]) : kDefaultSpanS;
  if (!(spanS > 0)) {
    std::printf("usage: lk_monitorbench64.exe [seconds] [program ...]\n");
    return 2;
  }
  std::vector<MONITOR> chosen;
  for (const MONITOR& m : kMonitors) {
    bool asked = argc <= 2;
    for (int i = 2; i < argc; ++i) asked = asked || _wcsicmp(argv[i], m.code) == 0;
    const std::wstring exe = ModuleFolder() + m.code + L"64.exe";
    if (asked && GetFileAttributesW(exe.c_str()) != INVALID_FILE_ATTRIBUTES) chosen.push_back(m);
  }
  if (chosen.empty()) {
    std::printf("error: no monitor found beside the bench\n");
    return 1;
  }
  std::printf("cpu source: thread times of the system process snapshot, sampled every %lu ms\n", kSampleMs);
  bool ok = true;
  for (const MONITOR& m : chosen)
    for (bool hidden : {false, true}) ok = RunOne(m, hidden, spanS) && ok;
  return ok ? 0 : 1;
}
