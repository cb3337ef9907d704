#include "larkon/shell/mainthreads.h"

#include "larkon/shell/mainoptions.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/systemdata.h"
#include "quarl/appinfo.h"
#include "quarl/language.h"
#include "resources/larkon_ids.h"

namespace larkon {
namespace {

HANDLE g_workerStop;  // set when the program shuts down
HANDLE g_worker;

// ---- the real system ------------------------------------------------------------

HANDLE RealCreateEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }
HANDLE RealCreateThread(LPTHREAD_START_ROUTINE proc, LPVOID param) {
  return CreateThread(nullptr, 0, proc, param, 0, nullptr);
}
void RealRefreshed() {}

const MAINWINDOW_ENV kRealEnv = {quarl::CreateDialogParamW, RealCreateEvent, RealCreateThread, RealRefreshed};
const MAINWINDOW_ENV* g_env = &kRealEnv;

// ---- the main window's thread -----------------------------------------------------

DWORD WINAPI MainWindowThread(LPVOID param) {
  auto state = static_cast<_MAINWINDOW*>(param);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  HWND dlg = g_env->createDialog(quarl::GetStoredInstance(), MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDialogProc,
                                 reinterpret_cast<LPARAM>(state));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (IsWindow(dlg) && IsDialogMessageW(dlg, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 1;
}

}  // namespace

const MAINWINDOW_ENV& RealMainWindowEnv() { return kRealEnv; }
void SetMainWindowEnv(const MAINWINDOW_ENV* env) { g_env = env ? env : &kRealEnv; }
const MAINWINDOW_ENV& MainWindowEnv() { return *g_env; }

BOOL StartRefreshWorker(_MAINWINDOW* state) {
  g_worker = g_env->createThread(RefreshWorker, state);
  return g_worker != nullptr;
}

DWORD WINAPI RefreshWorker(LPVOID param) {
  auto state = static_cast<_MAINWINDOW*>(param);
  while (IsWindow(state->window)) {
    DWORD start = GetTickCount();
    RefreshSystemData();
    HWND wnd = state->window;
    // Always one message to the window's thread, never the views' control calls
    // from here: each of those would cross threads on its own (hundreds per
    // refresh), where this way they are plain calls on that thread.
    if (IsWindowVisible(wnd)) SendMessageW(wnd, WM_REFRESH, kRefreshMarker, 0);
    // Paced from the start of the cycle; the stop event ends the wait at shutdown.
    DWORD elapsed = GetTickCount() - start;
    DWORD interval = EffectiveInterval(state->refreshInterval);
    if (elapsed < interval && WaitForSingleObject(g_workerStop, interval - elapsed) == WAIT_OBJECT_0) break;
    if (WaitForSingleObject(g_workerStop, 0) == WAIT_OBJECT_0) break;
  }
  return 0;
}

DWORD RunMainWindow(int showCommand) {
  g_mainWindow.window = nullptr;
  g_mainWindow.showCommand = showCommand;
  g_workerStop = g_env->createEvent();
  HANDLE thread = g_env->createThread(MainWindowThread, &g_mainWindow);
  if (!thread) {
    CloseHandle(g_workerStop);
    g_workerStop = nullptr;
    return 0;
  }
  for (;;) {
    DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
    if (r != WAIT_OBJECT_0 + 1 || WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  // The worker may be mid-cycle; it must be gone before the program's static
  // objects are released. Its window is gone, so it cannot block on it.
  SetEvent(g_workerStop);
  if (g_worker) {
    WaitForSingleObject(g_worker, INFINITE);
    CloseHandle(g_worker);
    g_worker = nullptr;
  }
  CloseHandle(g_workerStop);
  g_workerStop = nullptr;
  CloseHandle(thread);
  return code;
}

}  // namespace larkon
