#include "larkon/shell/inspectopener.h"

#include "larkon/shell/programstate.h"

namespace larkon {
namespace {

struct INSPECTION {
  UINT dialog;
  DLGPROC proc;
  LPARAM record;
};

DWORD WINAPI InspectionThread(LPVOID param) {
  auto run = static_cast<const INSPECTION*>(param);
  g_langModule.ShowDialogParam(run->dialog, nullptr, run->proc, run->record);
  return 0;
}

BOOL CALLBACK CloseThreadWindow(HWND window, LPARAM) {
  PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

BOOL RunInspectionWindow(UINT dialog, DLGPROC proc, LPARAM record) {
  INSPECTION run = {dialog, proc, record};
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, InspectionThread, &run, 0, &threadId);
  if (!thread) return FALSE;
  BOOL quit = FALSE;
  WPARAM quitCode = 0;
  for (;;) {
    // Input already queued counts too (the plain wait would sleep on it). While
    // the program ends, the close is asked again now and then: the window may
    // not have existed yet when it was asked first.
    const DWORD r = MsgWaitForMultipleObjectsEx(1, &thread, quit ? 100 : INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) break;
    if (r == WAIT_TIMEOUT) {
      EnumThreadWindows(threadId, CloseThreadWindow, 0);
      continue;
    }
    if (r != WAIT_OBJECT_0 + 1) {
      WaitForSingleObject(thread, INFINITE);
      break;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The program ends: the window is asked to close, and the quit waits for it.
        if (!quit) EnumThreadWindows(threadId, CloseThreadWindow, 0);
        quit = TRUE;
        quitCode = msg.wParam;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  CloseHandle(thread);
  if (quit) PostQuitMessage(int(quitCode));
  return TRUE;
}

}  // namespace larkon
