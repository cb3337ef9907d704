#include "larkon/shell/mainthreads.h"

#include <objbase.h>

#include "larkon/inspect/propertieswindow.h"
#include "larkon/shell/listextras.h"
#include "larkon/shell/mainoptions.h"
#include "larkon/shell/programstate.h"
#include "larkon/shell/perfwindow.h"
#include "larkon/shell/shellseams.h"
#include "larkon/shell/statusbar.h"
#include "larkon/shell/systemdata.h"
#include "larkon/shell/taskpanel.h"
#include "larkon/shell/toolbar.h"
#include "quarl/appinfo.h"
#include "quarl/base/strfmt.h"
#include "quarl/fatalerror.h"
#include "quarl/language.h"
#include "resources/larkon_ids.h"

namespace larkon {

// How long the end of the program waits for open properties windows.
constexpr DWORD kPropertiesCloseMs = 5000;
namespace {

HANDLE g_workerStop;  // set when the program shuts down
HANDLE g_worker;
DWORD g_startFailure;  // the exit code when the window's set-up could not finish

// ---- the real system ------------------------------------------------------------

HANDLE RealCreateEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }
HANDLE RealCreateThread(LPTHREAD_START_ROUTINE proc, LPVOID param) {
  return CreateThread(nullptr, 0, proc, param, 0, nullptr);
}
void RealRefreshed() {}
SHORT RealAsyncKeyState(int key) { return GetAsyncKeyState(key); }

const MAINWINDOW_ENV kRealEnv = {quarl::CreateDialogParamW, RealCreateEvent,    RealCreateThread,
                                 RealRefreshed,             RealAsyncKeyState, quarl::IsOSVistaOrHigher};
const MAINWINDOW_ENV* g_env = &kRealEnv;

// A program without its window or its refresh would run on invisibly (or show a
// list that never changes): it says why it cannot run, and ends with the
// fatal-error code. Returns that code when the report returns (a test's hook).
DWORD FailStart(UINT textId, const wchar_t* english, DWORD error) {
  wchar_t text[256];
  const wchar_t* loaded = g_langModule.GetLangString(textId);
  quarl::CopyW(text, 256, loaded && *loaded ? loaded : english);
  quarl::ReportFatalError(text, quarl::GetCurrentEIP(), error);
  return quarl::kExitFatalError;
}

DWORD FailMainWindow(DWORD error) {
  return FailStart(IDS_MAIN_WINDOW_FAILED, L"The main window could not be created.", error);
}

// ---- the main window's thread -----------------------------------------------------

DWORD RunMainDialog(_MAINWINDOW* state) {
  g_startFailure = 0;
  HWND dlg = g_env->createDialog(quarl::GetStoredInstance(), MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDialogProc,
                                 reinterpret_cast<LPARAM>(state));
  if (!dlg) return FailMainWindow(GetLastError());
  if (g_startFailure) {
    DestroyWindow(dlg);
    return g_startFailure;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (IsWindow(dlg) && TakeListExtrasKey(dlg, msg)) continue;
    if (IsWindow(dlg) && IsDialogMessageW(dlg, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

DWORD WINAPI MainWindowThread(LPVOID param) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  // The shell's execution (help, web pages) and later its dialogs run on this
  // thread, and shell extensions expect an apartment of the thread that calls
  // them: the entry thread's multithreaded one is not this thread's.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  DWORD code = RunMainDialog(static_cast<_MAINWINDOW*>(param));
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}

}  // namespace

const MAINWINDOW_ENV& RealMainWindowEnv() { return kRealEnv; }
void SetMainWindowEnv(const MAINWINDOW_ENV* env) { g_env = env ? env : &kRealEnv; }
const MAINWINDOW_ENV& MainWindowEnv() { return *g_env; }

BOOL StartRefreshWorker(_MAINWINDOW* state) {
  g_worker = g_env->createThread(RefreshWorker, state);
  if (g_worker) return TRUE;
  g_startFailure = FailStart(IDS_REFRESH_FAILED, L"The refresh of the process list could not be started.",
                             GetLastError());
  return FALSE;
}

DWORD WINAPI RefreshWorker(LPVOID param) {
  auto state = static_cast<_MAINWINDOW*>(param);
  int postedStep = -1;
  while (IsWindow(state->window)) {
    DWORD start = GetTickCount();
    RefreshSystemData();
    // The tray and the status bar belong to the window's thread: it is told of
    // a new load step and sets their images itself.
    if (g_perfSource) {
      const int step = CpuLoadStep(g_perfSource->GetSystemProcessorUsage());
      if (step != postedStep && PostMessageW(state->window, WM_CPU_STEP, WPARAM(step), 0)) postedStep = step;
    }
    // Only a shown window draws; a hidden one is brought up to date as it opens.
    RefreshPerfWindow(state->cpuWindow);
    RefreshPerfWindow(state->memWindow);
    // The selected process's history: by the selection's ID, never from the
    // list view, and between this thread's own passes, so no item goes meanwhile.
    if (!state->selectionEnded)
      DrawPanelGraph(state->listView.processList, state->selectedProcess, state->selectedCreated);
    HWND wnd = state->window;
    // Always one message to the window's thread, never the views' control calls
    // from here: each of those would cross threads on its own (hundreds per
    // refresh), where this way they are plain calls on that thread.
    if (IsWindowVisible(wnd)) SendMessageW(wnd, WM_REFRESH, kRefreshMarker, 0);
    // Paced from the start of the cycle; the stop event ends the wait at shutdown.
    if (WaitForSingleObject(g_workerStop, RefreshWaitMs(state->refreshInterval, GetTickCount() - start)) ==
        WAIT_OBJECT_0)
      break;
  }
  return 0;
}

DWORD RefreshWaitMs(DWORD interval, DWORD elapsed) {
  const DWORD period = EffectiveInterval(interval);
  return elapsed < period ? period - elapsed : 0;
}

DWORD RunMainWindow(int showCommand) {
  g_mainWindow.window = nullptr;
  g_mainWindow.showCommand = showCommand;
  // Without its stop event the worker's waits would fail at once and its cycles
  // run back to back.
  g_workerStop = g_env->createEvent();
  if (!g_workerStop)
    return FailStart(IDS_REFRESH_FAILED, L"The refresh of the process list could not be started.", GetLastError());
  HANDLE thread = g_env->createThread(MainWindowThread, &g_mainWindow);
  if (!thread) {
    DWORD error = GetLastError();
    CloseHandle(g_workerStop);
    g_workerStop = nullptr;
    return FailMainWindow(error);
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
  DWORD code = quarl::kExitFatalError;
  GetExitCodeThread(thread, &code);
  // Properties windows still open keep their notes only when they close, and
  // read the process list until they do: they end before the list does.
  ClosePropertiesWindows(kPropertiesCloseMs);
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
  // The window's objects are released once nothing can use them any more.
  FreeToolbar(&g_mainWindow.toolbar);
  FreeStatusBar(&g_mainWindow.statusBar);
  FreePerfWindow(&g_mainWindow.cpuWindow);
  FreePerfWindow(&g_mainWindow.memWindow);
  FreeTrayImages(&g_tray);
  return code;
}

}  // namespace larkon
