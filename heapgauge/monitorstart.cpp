#include "heapgauge/monitorstart.h"

#include <shellapi.h>
#include <shlwapi.h>

#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "heapgauge/monitorseams.h"

namespace monitor {

namespace {
volatile LONG g_vistaOverride = -1;
PFN_ShellOpen volatile g_shellOpen = ::ShellExecuteW;
}  // namespace

void SetVistaOverride(int state) { InterlockedExchange(&g_vistaOverride, state); }

PFN_ShellOpen SetShellOpenSource(PFN_ShellOpen fn) {
  PFN_ShellOpen old = g_shellOpen;
  g_shellOpen = fn ? fn : ::ShellExecuteW;
  return old;
}

BOOL ShellOpen(HWND owner, const wchar_t* target) {
  return reinterpret_cast<INT_PTR>(g_shellOpen(owner, nullptr, target, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

BOOL IsVistaOrLater() {
  LONG over = g_vistaOverride;
  return over >= 0 ? over != 0 : quarl::IsOSVistaOrHigher();
}

const wchar_t* ArgumentsOf(const wchar_t* commandLine) {
  if (!commandLine) return L"";
  const wchar_t* p = commandLine;
  // The program name ends at the closing quote, or at the first blank when it
  // is not quoted (the rule the system's own parser applies to it).
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

BOOL IsAutostartCommandLine(const wchar_t* commandLine) {
  return PathMatchSpecW(ArgumentsOf(commandLine), L"*autostart*");
}

static BOOL OwnFolder(wchar_t* folder, DWORD cch) {
  DWORD n = GetModuleFileNameW(nullptr, folder, cch);
  // A cut path names a file that does not exist; nothing is started from it.
  if (n == 0 || n >= cch) return FALSE;
  wchar_t* slash = wcsrchr(folder, L'\\');
  if (!slash) return FALSE;
  slash[1] = 0;
  return TRUE;
}

BOOL RunWow64Twin(const wchar_t* twinName, const wchar_t* arguments, BOOL emptyOwnWorkingSet, DWORD* exitCode) {
  wchar_t folder[MAX_PATH];
  if (!OwnFolder(folder, MAX_PATH)) return FALSE;
  wchar_t cmd[1024];
  if (!quarl::FormatW(cmd, 1024, L"\"%s%s\" %s", folder, twinName, arguments ? arguments : L"")) return FALSE;
  AllowSetForegroundWindow(ASFW_ANY);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return FALSE;
  CloseHandle(pi.hThread);
  if (emptyOwnWorkingSet) SetProcessWorkingSetSize(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  *exitCode = code;
  return TRUE;
}

int GiveWayToFirstCopy(DWORD holdMs) {
  AllowSetForegroundWindow(ASFW_ANY);
  // Kept until the process ends: its presence is the request.
  quarl::CreateOpenMutex();
  Sleep(holdMs);
  return kExitSecondCopy;
}

BOOL IsProcessElevated() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return ok && elevation.TokenIsElevated;
}

BOOL ShouldRestartElevated(BOOL vistaOrLater, BOOL haveDebugPrivilege, BOOL requestElevation, BOOL elevated) {
  return vistaOrLater && !haveDebugPrivilege && requestElevation && !elevated;
}

namespace {

struct UITHREAD {
  PFN_CreateMainWindow create;
  void* param;
};

DWORD WINAPI UserInterfaceThread(LPVOID p) {
  const UITHREAD* t = static_cast<const UITHREAD*>(p);
  HWND main = t->create(t->param);
  // Without its window nothing would ever end the loop below.
  if (!main) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (main && IsWindow(main) && IsDialogMessageW(main, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace

DWORD RunUserInterfaceThread(PFN_CreateMainWindow create, void* param) {
  UITHREAD t = {create, param};
  HANDLE thread = CreateThread(nullptr, 0, UserInterfaceThread, &t, 0, nullptr);
  if (!thread) return 0;
  for (;;) {
    DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
    if (r != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  return code;
}

void BringToFront(HWND window) {
  ShowWindow(window, SW_SHOW);
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
  BringWindowToTop(window);
}

void KeepOnWorkArea(HWND window) {
  RECT wr;
  if (!GetWindowRect(window, &wr)) return;
  HMONITOR mon = MonitorFromRect(&wr, MONITOR_DEFAULTTONULL);
  RECT work = {};
  MONITORINFO mi = {};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(MonitorFromRect(&wr, MONITOR_DEFAULTTONEAREST), &mi)) return;
  work = mi.rcWork;
  // The primary monitor's work area as the system keeps it (Wine leaves the
  // monitor record's work area at the full screen).
  if (mi.dwFlags & MONITORINFOF_PRIMARY) SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT inside;
  if (mon && IntersectRect(&inside, &wr, &work) && EqualRect(&inside, &wr)) return;
  const LONG w = wr.right - wr.left, h = wr.bottom - wr.top;
  LONG x = wr.left, y = wr.top;
  if (x + w > work.right) x = work.right - w;
  if (y + h > work.bottom) y = work.bottom - h;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  if (x != wr.left || y != wr.top)
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

DWORD PerSecond(DWORD count, double seconds) {
  if (!(seconds > 0.0)) return 0;
  double v = double(count) / seconds + 0.5;
  return v >= 4294967295.0 ? 0xFFFFFFFFu : DWORD(v);
}

void OpenHomePage(HWND owner) { ShellOpen(owner, L"https://www.quenby-software.example/"); }

void OpenUpdatePage(HWND owner, const wchar_t* product) {
  wchar_t url[256];
  quarl::FormatW(url, 256, L"https://www.quenby-software.example/%s/updates/", product);
  ShellOpen(owner, url);
}

}  // namespace monitor
