// The call-stack window: the calls one thread is in, as walked by the stack
// dump, with the details of the selected call. It runs modally on a thread of
// its own while the page's thread goes on dispatching its messages.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "kinetra/stackdump.h"

namespace larkon {

// One call-stack window; allocated zeroed by the page, freed once its thread
// has ended.
struct _CALLSTACKWINDOW {
  HWND owner;  // the page
  _SI_STACKDUMP dump;
  DWORD tid;
  // The thread as the page chose it: its process and creation time (zero:
  // not known). An ID that names another thread by now shows nothing.
  DWORD pid;
  FILETIME created;
  HWND volatile dialog;
  volatile LONG closeRequested;
  HIMAGELIST images;
  std::vector<BYTE> systemRows;  // per frame: its module lies in the Windows folder
  wchar_t windowsDir[MAX_PATH];
};

// Shows the call stack of that thread over the page and returns when the
// window has closed, dispatching the page thread's messages meanwhile. The
// window closes as well when the page's frame is asked to close. FALSE when
// its thread could not be started.
BOOL RunCallStackWindow(HWND page, DWORD tid, DWORD pid, const FILETIME& created);

// What tests replace; every member may be null (the real behaviour).
struct CALLSTACK_SEAMS {
  // The process of a thread; 0 when no thread snapshot lists it.
  DWORD (*threadProcess)(DWORD tid);
  // Opens the process and the thread; false when either is refused.
  BOOL (*open)(DWORD pid, DWORD tid, HANDLE* process, HANDLE* thread);
  // Walks the stack; false when it fails.
  BOOL (*dump)(_SI_STACKDUMP* dump, HANDLE process, HANDLE thread);
  // The warning dialog.
  void (*warning)(HWND owner, const wchar_t* heading, const wchar_t* text, const wchar_t* caption);
  // On the window's thread once the window is filled (not after a warning).
  void (*ready)(HWND dialog);
};
// Null restores the real behaviour.
void SetCallStackSeams(const CALLSTACK_SEAMS* seams);

}  // namespace larkon
